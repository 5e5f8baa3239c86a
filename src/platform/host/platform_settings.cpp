#include "platform/host/platform_settings.h"

#include "platform/host/display_choice.h"

namespace vek {

std::optional<GraphicsProtocol> ParseGraphicsProtocol(std::string_view name) {
  if (name == "sixel") return GraphicsProtocol::Sixel;
  if (name == "kitty") return GraphicsProtocol::Kitty;
  if (name == "symbols") return GraphicsProtocol::Symbols;
  return std::nullopt;
}

bool HasTrueColour(const TerminalIdentity& identity) {
  const auto set = [](const std::optional<std::string>& value) {
    return value && !value->empty();
  };
  if (identity.colorTerm == "truecolor" || identity.colorTerm == "24bit") return true;
  const std::string_view term = set(identity.term) ? std::string_view(*identity.term) : "";
  if (term.find("direct") != std::string_view::npos ||
      term.find("truecolor") != std::string_view::npos) {
    return true;
  }
  if (set(identity.tmux)) return true;
  // GNU screen before 5 shows 24-bit colour sequences as garbage; a terminal under it says so
  // only by its TERM, and outside tmux TERM=screen* is screen.
  if (term.starts_with("screen")) return false;
  if (set(identity.xtermVersion) || set(identity.mlterm) || set(identity.kittyWindow)) return true;
  return identity.termProgram == "iTerm.app" || identity.termProgram == "WezTerm" ||
         identity.termProgram == "vscode";
}

PlatformSettings ReadPlatformSettings(const std::function<const char*(const char*)>& variable) {
  const auto text = [&](const char* name) -> std::optional<std::string> {
    const char* value = variable(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  };
  PlatformSettings settings;
  settings.display = text("VEK_DISPLAY");
  if (settings.display && settings.display->empty()) settings.display.reset();
  settings.pollRatePerSecond = PollRateFromSetting(variable("VEK_POLL_RATE"));
  if (const auto graphics = text("VEK_GRAPHICS")) {
    settings.graphics = ParseGraphicsProtocol(*graphics);
    if (!settings.graphics) {
      throw MachineFileError("VEK_GRAPHICS: \"" + PrintableText(*graphics) +
                             "\" is not sixel, kitty or symbols");
    }
  }
  TerminalIdentity identity;
  identity.term = text("TERM");
  identity.colorTerm = text("COLORTERM");
  identity.tmux = text("TMUX");
  identity.termProgram = text("TERM_PROGRAM");
  identity.xtermVersion = text("XTERM_VERSION");
  identity.mlterm = text("MLTERM");
  identity.kittyWindow = text("KITTY_WINDOW_ID");
  settings.trueColour = HasTrueColour(identity);
  settings.runtimeDirectory = text("XDG_RUNTIME_DIR");
  settings.term = text("TERM");
  return settings;
}

}  // namespace vek
