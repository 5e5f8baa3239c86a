/*
 * Turns the environment into one PlatformSettings value in two steps. Both ReadPlatformSettings
 * overloads first fill a table of raw value pointers, one slot per variable, null where it is
 * unset; FromValues then checks, converts and copies them. Names and slots are tied together by
 * the order of one enum, on which the environment scan also relies. The colour rules work on a
 * TerminalIdentity built from the same table, so they can be called without an environment. A
 * value that cannot be used ends the reading with a HostError, and no partly filled settings are
 * returned.
 */
#include "platform/host/platform_settings.h"

#include <unistd.h>

#include <charconv>

namespace vek {
namespace {

// The variables, those of one first letter side by side (see ReadPlatformSettings).
enum Variable : std::size_t {
  // The order is part of the scan: ReadPlatformSettings names the first and last enumerator of
  // each letter's group. A variable added at either end of a group needs its case there changed
  // too, or it is never found.
  kDisplay,
  kPollRate,
  kGraphics,
  kOutput,
  kPlainMachine,
  kAnswerWait,  // V
  kColourTerm,  // C
  kRuntime,
  kXtermVersion,  // X
  kTerm,
  kTmux,
  kTmuxPane,
  kTermProgram,  // T
  kMlterm,       // M
  kKittyWindow,  // K
  kAccessible,   // A
  kNoColour,     // N
  kScreen,       // S
  kCount
};
// Indexed by Variable, so both lists must keep the same order. Swapping two names here would
// silently store one variable's value as another's.
constexpr const char* kNames[kCount] = {"VEK_DISPLAY",
                                        "VEK_POLL_RATE",
                                        "VEK_GRAPHICS",
                                        "VEK_OUTPUT",
                                        "VEK_PLAIN_MACHINE",
                                        "VEK_ANSWER_WAIT",
                                        "COLORTERM",
                                        "XDG_RUNTIME_DIR",
                                        "XTERM_VERSION",
                                        "TERM",
                                        "TMUX",
                                        "TMUX_PANE",
                                        "TERM_PROGRAM",
                                        "MLTERM",
                                        "KITTY_WINDOW_ID",
                                        "ACCESSIBLE",
                                        "NO_COLOR",
                                        "STY"};

using Values = const char* [kCount];

// The value of `entry` ("NAME=value") when it begins with `name` and '='; null otherwise. It reads
// no further than the first byte that differs, so a short entry ends the comparison at its end.
const char* ValueOf(const char* entry, const char* name) {
  while (*name != '\0') {
    if (*entry++ != *name++) return nullptr;
  }
  // The '=' test keeps a longer name from matching its own beginning: "TERM_PROGRAM=x" agrees with
  // "TERM" for four characters, then has '_' here and gives null.
  return *entry == '=' ? entry + 1 : nullptr;
}

// Keeps unset (nullopt) apart from set but empty, and copies the text, so the result does not
// depend on the environment's storage.
std::optional<std::string> Text(const char* value) {
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

PlatformSettings FromValues(const Values& values) {
  PlatformSettings settings;
  if (values[kDisplay] != nullptr && *values[kDisplay] != '\0') {
    settings.display = values[kDisplay];
  }
  settings.pollRatePerSecond = PollRateFromSetting(values[kPollRate]);
  // Unlike VEK_DISPLAY, an empty value does not count as unset here: it names no protocol and
  // throws. VEK_OUTPUT and VEK_ANSWER_WAIT refuse an empty value as well.
  if (values[kGraphics] != nullptr) {
    settings.graphics = ParseGraphicsProtocol(values[kGraphics]);
    if (!settings.graphics) {
      throw HostError("VEK_GRAPHICS: \"" + PrintableText(values[kGraphics]) +
                      "\" is not sixel, kitty or symbols");
    }
  }
  if (values[kOutput] != nullptr) {
    const std::string_view output = values[kOutput];
    if (output == "utf8") {
      settings.outputText = OutputText::Utf8;
    } else if (output != "dos") {
      throw HostError("VEK_OUTPUT: \"" + PrintableText(output) +
                      "\" is not dos or utf8; set utf8 for redirected text as UTF-8 with line "
                      "feeds, or unset it");
    }
  }
  if (values[kAnswerWait] != nullptr) {
    const std::string_view wait = values[kAnswerWait];
    int ms = 0;
    const auto [end, error] = std::from_chars(wait.data(), wait.data() + wait.size(), ms);
    // The whole text must be the number: "250ms" parses as 250 but stops at the 'm', so `end`
    // falls short and it is refused. "0" and "60001" parse in full and fail the range.
    if (error != std::errc() || end != wait.data() + wait.size() || ms < 1 || ms > 60000) {
      throw HostError("VEK_ANSWER_WAIT: \"" + PrintableText(wait) +
                      "\" is not a number of milliseconds from 1 to 60000");
    }
    settings.answerWaitMs = ms;
  }
  TerminalIdentity identity;
  identity.term = Text(values[kTerm]);
  identity.colorTerm = Text(values[kColourTerm]);
  identity.tmux = Text(values[kTmux]);
  settings.tmuxPane = values[kTmuxPane] != nullptr ? values[kTmuxPane] : "";
  identity.termProgram = Text(values[kTermProgram]);
  identity.xtermVersion = Text(values[kXtermVersion]);
  identity.mlterm = Text(values[kMlterm]);
  identity.kittyWindow = Text(values[kKittyWindow]);
  settings.trueColour = HasTrueColour(identity);
  settings.eightColours = HasOnlyEightColours(identity);
  // Must come before inKitty, which reads it.
  settings.insideTmux = identity.tmux && !identity.tmux->empty();
  settings.insideScreen = values[kScreen] != nullptr && *values[kScreen] != '\0';
  settings.inKitty = identity.kittyWindow && !identity.kittyWindow->empty() && !settings.insideTmux;
  settings.runtimeDirectory = Text(values[kRuntime]);
  // Moves the string out of `identity`, so it has to follow HasTrueColour and HasOnlyEightColours,
  // which both read the term.
  settings.term = std::move(identity.term);
  settings.accessible = AccessibleFromSetting(values[kAccessible]);
  if (values[kPlainMachine] != nullptr && *values[kPlainMachine] != '\0') {
    settings.plainMachine = values[kPlainMachine];
  }
  // As the convention has it: set and not empty, whatever the value.
  settings.noColour = values[kNoColour] != nullptr && *values[kNoColour] != '\0';
  return settings;
}

}  // namespace

std::optional<GraphicsProtocol> ParseGraphicsProtocol(std::string_view name) {
  if (name == "sixel") return GraphicsProtocol::Sixel;
  if (name == "kitty") return GraphicsProtocol::Kitty;
  if (name == "symbols") return GraphicsProtocol::Symbols;
  return std::nullopt;
}

bool HasTrueColour(const TerminalIdentity& identity) {
  const auto set = [](const std::optional<std::string>& value) { return value && !value->empty(); };
  if (identity.colorTerm == "truecolor" || identity.colorTerm == "24bit") return true;
  const std::string_view term = set(identity.term) ? std::string_view(*identity.term) : "";
  if (term.find("direct") != std::string_view::npos ||
      term.find("truecolor") != std::string_view::npos) {
    return true;
  }
  // Comes before the screen test because TERM may also start with "screen" inside tmux: with TMUX
  // set, "screen-256color" gives true here.
  if (set(identity.tmux)) return true;
  // GNU screen before 5 shows 24-bit colour sequences as garbage; a terminal under it says so
  // only by its TERM, and outside tmux TERM=screen* is screen.
  if (term.starts_with("screen")) return false;
  // Only after the screen test: a screen started from one of these terminals can inherit its
  // variables, which then say nothing about screen itself.
  if (set(identity.xtermVersion) || set(identity.mlterm) || set(identity.kittyWindow)) return true;
  return identity.termProgram == "iTerm.app" || identity.termProgram == "WezTerm" ||
         identity.termProgram == "vscode";
}

// The comparison is exact, so "no" or "False" still turns it on.
bool AccessibleFromSetting(const char* accessible) {
  if (accessible == nullptr) return false;
  const std::string_view value = accessible;
  return !value.empty() && value != "0" && value != "false";
}

bool HasOnlyEightColours(const TerminalIdentity& identity) {
  // Ruling out true colour first also rules out tmux. What remains is decided by name: "screen"
  // gives true, "screen-256color" false, an unset TERM false.
  if (HasTrueColour(identity) || !identity.term) return false;
  const std::string_view term = *identity.term;
  return term.starts_with("screen") && term.find("256") == std::string_view::npos;
}

std::uint32_t PollRateFromSetting(const char* vekPollRate) {
  if (vekPollRate == nullptr) return kDefaultPollRate;
  const std::string_view text = vekPollRate;
  std::uint32_t rate = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), rate);
  // An empty value throws, whereas an unset one gives the default. The unsigned parse also refuses
  // "-1", and 4294967296 is out of range for 32 bits.
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
    throw HostError("VEK_POLL_RATE: \"" + PrintableText(text) +
                    "\" is not a number of keyboard requests per second");
  }
  return rate;
}

// A run starts with this, so the environment is looked through once, and most of its entries
// only at their first byte, rather than once for each variable.
PlatformSettings ReadPlatformSettings() {
  Values values = {};
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const char* text = *entry;
    std::size_t first = kCount, last = kCount;
    switch (text[0]) {
      case 'V':
        first = kDisplay, last = kAnswerWait;
        break;
      case 'C':
        first = last = kColourTerm;
        break;
      case 'X':
        first = kRuntime, last = kXtermVersion;
        break;
      case 'T':
        first = kTerm, last = kTermProgram;
        break;
      case 'M':
        first = last = kMlterm;
        break;
      case 'K':
        first = last = kKittyWindow;
        break;
      case 'A':
        first = last = kAccessible;
        break;
      case 'N':
        first = last = kNoColour;
        break;
      case 'S':
        first = last = kScreen;
        break;
      default:
        continue;
    }
    // `last` is included. The second character is compared first to skip most of a group cheaply;
    // text[1] can be read because text[0] matched a letter, so at least the terminator follows.
    for (std::size_t i = first; i <= last; ++i) {
      // The first entry of a name counts, as for getenv.
      if (values[i] == nullptr && text[1] == kNames[i][1]) values[i] = ValueOf(text, kNames[i]);
    }
  }
  return FromValues(values);
}

// The pointers are kept until FromValues has copied them, so `variable` must not reuse one buffer
// for successive answers.
PlatformSettings ReadPlatformSettings(const std::function<const char*(const char*)>& variable) {
  Values values = {};
  for (std::size_t i = 0; i < kCount; ++i) values[i] = variable(kNames[i]);
  return FromValues(values);
}

}  // namespace vek
