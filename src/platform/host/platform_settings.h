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

namespace vek {

// How the terminal shows the 256-colour screen.
enum class GraphicsProtocol : std::uint8_t { Sixel, Kitty, Symbols };
std::optional<GraphicsProtocol> ParseGraphicsProtocol(std::string_view name);

struct PlatformSettings {
  std::optional<std::string> display;  // VEK_DISPLAY: "tty" or a machine file; empty counts unset
  std::uint32_t pollRatePerSecond = 50000;   // VEK_POLL_RATE: keyboard requests; 0 = unpaced
  std::optional<GraphicsProtocol> graphics;  // VEK_GRAPHICS; unset: the terminal is asked
  bool trueColour = false;                   // COLORTERM is "truecolor" or "24bit"
  std::optional<std::string> runtimeDirectory;  // XDG_RUNTIME_DIR, for the private directory
  std::optional<std::string> term;              // TERM
};

// Reads the settings from the environment. Throws MachineFileError, one line that names the
// variable, for a value that makes no sense: VEK_POLL_RATE that is not a whole number,
// VEK_GRAPHICS other than sixel, kitty or symbols.
PlatformSettings ReadPlatformSettings();
// The same through `variable`, which gives a variable's value or null (for tests).
PlatformSettings ReadPlatformSettings(const std::function<const char*(const char*)>& variable);

}  // namespace vek
