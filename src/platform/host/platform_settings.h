// The platform settings of one run, read from the environment once, at the start, into one value
// that whichever back end opens is given. The program itself has no configuration; only the
// platform layer has these.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/host/host_error.h"
#include "platform/host/standard_handles.h"

namespace vek {

// How the terminal shows the 256-colour screen.
enum class GraphicsProtocol : std::uint8_t { Sixel, Kitty, Symbols };
std::optional<GraphicsProtocol> ParseGraphicsProtocol(std::string_view name);

inline constexpr std::uint32_t kDefaultPollRate = 50000;

struct PlatformSettings {
  std::optional<std::string> display;  // VEK_DISPLAY: "tty" or a machine file; empty counts unset
  std::uint32_t pollRatePerSecond =
      kDefaultPollRate;                          // VEK_POLL_RATE: keyboard requests; 0 = unpaced
  std::optional<GraphicsProtocol> graphics;      // VEK_GRAPHICS; unset: the terminal is asked
  OutputText outputText = OutputText::DosBytes;  // VEK_OUTPUT: "dos" (unset) or "utf8"
  // VEK_ANSWER_WAIT: the first wait for the terminal's answer, in milliseconds, for a link known
  // to be slow; unset: the terminal back end's own.
  std::optional<int> answerWaitMs;
  bool trueColour = false;    // the terminal takes 24-bit colour (HasTrueColour)
  bool eightColours = false;  // the terminal shows 8 colours only (HasOnlyEightColours)
  // TMUX set: tmux passes no kitty picture on and takes the kitty query (an APC) for a title.
  bool insideTmux = false;
  std::string tmuxPane;  // TMUX_PANE: the pane the run is in ("%3"); empty: not told
  // STY set: inside GNU screen, which takes an APC (the kitty query) for its window's title and
  // shows that in the outer terminal's title.
  bool insideScreen = false;
  // KITTY_WINDOW_ID set outside tmux: the terminal is kitty itself, which scales a picture to a
  // whole multiple exactly, so pictures may go at 1x for it to scale.
  bool inKitty = false;
  std::optional<std::string> runtimeDirectory;  // XDG_RUNTIME_DIR, for the private directory
  std::optional<std::string> term;              // TERM
  // ACCESSIBLE set to anything but "", "0" or "false": the plain presentation where VEK_DISPLAY
  // is not given.
  bool accessible = false;
  std::optional<std::string> plainMachine;  // VEK_PLAIN_MACHINE: the plain runs' machine file
  bool noColour = false;                    // NO_COLOR set and not empty: text without colours
};

// What the environment says about the terminal (each value empty when unset).
struct TerminalIdentity {
  std::optional<std::string> term;          // TERM
  std::optional<std::string> colorTerm;     // COLORTERM: "truecolor" or "24bit" where it says so
  std::optional<std::string> tmux;          // TMUX: inside tmux
  std::optional<std::string> termProgram;   // TERM_PROGRAM
  std::optional<std::string> xtermVersion;  // XTERM_VERSION: xterm itself
  std::optional<std::string> mlterm;        // MLTERM
  std::optional<std::string> kittyWindow;   // KITTY_WINDOW_ID
};

// Whether pictures of symbols may use 24-bit colour: where the terminal says so (COLORTERM, a
// TERM of the "direct" kind), inside tmux (which passes 24-bit colour on to a terminal that has it
// and turns it into the nearest of 256 colours for one that has not), and in the terminals known
// to take it (xterm, mlterm, kitty, iTerm2, WezTerm, VS Code). Otherwise the 256 colours every
// colour terminal has.
bool HasTrueColour(const TerminalIdentity& identity);

// Whether the symbols must keep to the 8 colours of SGR 30-37 and 40-47: inside GNU screen with
// TERM=screen (or another screen TERM without 256 colours, outside tmux), which turns any other
// colour into one of those 8 by a rule of its own (yellow comes out red). screen-256color passes
// 256 colours on.
bool HasOnlyEightColours(const TerminalIdentity& identity);

// Keyboard status requests per second from `vekPollRate` (the value of VEK_POLL_RATE, or null):
// kDefaultPollRate when unset, 0 for unpaced. Throws HostError for a value that is not a
// whole number.
std::uint32_t PollRateFromSetting(const char* vekPollRate);

// Whether ACCESSIBLE's value (null: unset) asks for the plain presentation: anything but empty,
// "0" and "false".
bool AccessibleFromSetting(const char* accessible);

// Reads the settings from the environment. Throws HostError, one line that names the
// variable, for a value that makes no sense: VEK_POLL_RATE that is not a whole number,
// VEK_ANSWER_WAIT that is not a number of milliseconds from 1 to 60000,
// VEK_GRAPHICS other than sixel, kitty or symbols, VEK_OUTPUT other than dos or utf8.
PlatformSettings ReadPlatformSettings();
// The same through `variable`, which gives a variable's value or null (for tests).
PlatformSettings ReadPlatformSettings(const std::function<const char*(const char*)>& variable);

}  // namespace vek
