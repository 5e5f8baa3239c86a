// How many colours the terminal's symbols may use: 24-bit colour where the terminal has it,
// else the 256-colour palette.
#pragma once

#include "platform/terminal/symbols_helper.h"  // SymbolColours

namespace vek {

// What the environment says about the terminal (each value null when unset).
struct TerminalIdentity {
  const char* term = nullptr;         // TERM
  const char* colorTerm = nullptr;    // COLORTERM: "truecolor" or "24bit" where the terminal says
  const char* tmux = nullptr;         // TMUX: inside tmux
  const char* termProgram = nullptr;  // TERM_PROGRAM
  const char* xtermVersion = nullptr; // XTERM_VERSION: xterm itself
  const char* mlterm = nullptr;       // MLTERM
  const char* kittyWindow = nullptr;  // KITTY_WINDOW_ID
};

// The environment of this process.
TerminalIdentity IdentityFromEnvironment();

// 24-bit colour where the terminal says so (COLORTERM, a TERM of the "direct" kind), inside tmux
// (which passes 24-bit colour on to a terminal that has it and turns it into the nearest of 256
// colours for one that has not), and in the terminals known to take it (xterm, mlterm, kitty,
// iTerm2, WezTerm, VS Code). Otherwise the 256 colours every colour terminal has.
SymbolColours SymbolColourDepth(const TerminalIdentity& identity);

}  // namespace vek
