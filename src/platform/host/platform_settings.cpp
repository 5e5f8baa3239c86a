#include "platform/host/platform_settings.h"

#include "platform/host/display_choice.h"

namespace vek {

std::optional<GraphicsProtocol> ParseGraphicsProtocol(std::string_view name) {
  if (name == "sixel") return GraphicsProtocol::Sixel;
  if (name == "kitty") return GraphicsProtocol::Kitty;
  if (name == "symbols") return GraphicsProtocol::Symbols;
  return std::nullopt;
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
  const auto colourTerm = text("COLORTERM");
  settings.trueColour = colourTerm && (*colourTerm == "truecolor" || *colourTerm == "24bit");
  settings.runtimeDirectory = text("XDG_RUNTIME_DIR");
  settings.term = text("TERM");
  return settings;
}

}  // namespace vek
