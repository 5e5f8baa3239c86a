/*
 * Collects the environment variables that identify the terminal and picks a colour depth from
 * them; the first test that matches decides, so their order matters.
 */
#include "platform/terminal/colour_depth.h"

#include <cstdlib>
#include <string_view>

namespace vek {
namespace {

// A variable set to the empty string counts as unset.
bool Set(const char* value) { return value != nullptr && *value != '\0'; }

}  // namespace

TerminalIdentity IdentityFromEnvironment() {
  TerminalIdentity identity;
  // These pointers refer to the environment's own strings, so a later change to the environment
  // can invalidate them.
  identity.term = std::getenv("TERM");
  identity.colorTerm = std::getenv("COLORTERM");
  identity.tmux = std::getenv("TMUX");
  identity.termProgram = std::getenv("TERM_PROGRAM");
  identity.xtermVersion = std::getenv("XTERM_VERSION");
  identity.mlterm = std::getenv("MLTERM");
  identity.kittyWindow = std::getenv("KITTY_WINDOW_ID");
  return identity;
}

SymbolColours SymbolColourDepth(const TerminalIdentity& identity) {
  if (Set(identity.colorTerm)) {
    const std::string_view colorTerm = identity.colorTerm;
    if (colorTerm == "truecolor" || colorTerm == "24bit") return SymbolColours::TrueColour;
  }
  // A string_view must not be built from a null pointer, hence the empty string.
  const std::string_view term = Set(identity.term) ? identity.term : "";
  if (term.find("direct") != std::string_view::npos ||
      term.find("truecolor") != std::string_view::npos) {
    return SymbolColours::TrueColour;
  }
  // Has to precede the screen test, since TERM inside tmux is often screen-256color too.
  if (Set(identity.tmux)) return SymbolColours::TrueColour;
  // GNU screen before 5 shows 24-bit colour sequences as garbage; a terminal under it says so
  // only by its TERM, and outside tmux TERM=screen* is screen.
  if (term.starts_with("screen")) return SymbolColours::Indexed256;
  // Programs under screen can inherit these variables from the outer terminal, so they count only
  // once screen is ruled out.
  if (Set(identity.xtermVersion) || Set(identity.mlterm) || Set(identity.kittyWindow)) {
    return SymbolColours::TrueColour;
  }
  if (Set(identity.termProgram)) {
    const std::string_view program = identity.termProgram;
    if (program == "iTerm.app" || program == "WezTerm" || program == "vscode") {
      return SymbolColours::TrueColour;
    }
  }
  return SymbolColours::Indexed256;
}

}  // namespace vek
