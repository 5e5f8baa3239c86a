#include "platform/host/platform_settings.h"

#include <unistd.h>

#include "platform/host/display_choice.h"

namespace vek {
namespace {

// The variables, in the order of Values.
enum Variable : std::size_t { kDisplay, kPollRate, kGraphics, kColourTerm, kRuntime, kTerm, kCount };
constexpr const char* kNames[kCount] = {"VEK_DISPLAY", "VEK_POLL_RATE",   "VEK_GRAPHICS",
                                        "COLORTERM",   "XDG_RUNTIME_DIR", "TERM"};

using Values = const char* [kCount];

// The value of `entry` ("NAME=value") when it begins with `name` and '='; null otherwise. It reads
// no further than the first byte that differs, so a short entry ends the comparison at its end.
const char* ValueOf(const char* entry, const char* name) {
  while (*name != '\0') {
    if (*entry++ != *name++) return nullptr;
  }
  return *entry == '=' ? entry + 1 : nullptr;
}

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
  if (values[kGraphics] != nullptr) {
    settings.graphics = ParseGraphicsProtocol(values[kGraphics]);
    if (!settings.graphics) {
      throw MachineFileError("VEK_GRAPHICS: \"" + PrintableText(values[kGraphics]) +
                             "\" is not sixel, kitty or symbols");
    }
  }
  const std::string_view colourTerm = values[kColourTerm] != nullptr ? values[kColourTerm] : "";
  settings.trueColour = colourTerm == "truecolor" || colourTerm == "24bit";
  settings.runtimeDirectory = Text(values[kRuntime]);
  settings.term = Text(values[kTerm]);
  return settings;
}

}  // namespace

std::optional<GraphicsProtocol> ParseGraphicsProtocol(std::string_view name) {
  if (name == "sixel") return GraphicsProtocol::Sixel;
  if (name == "kitty") return GraphicsProtocol::Kitty;
  if (name == "symbols") return GraphicsProtocol::Symbols;
  return std::nullopt;
}

// A run starts with this, so the environment is looked through once, and most of its entries
// only at their first byte, rather than once for each variable.
PlatformSettings ReadPlatformSettings() {
  Values values = {};
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const char* text = *entry;
    std::size_t first = kCount, last = kCount;
    switch (text[0]) {
      case 'V': first = kDisplay, last = kGraphics; break;
      case 'C': first = last = kColourTerm; break;
      case 'X': first = last = kRuntime; break;
      case 'T': first = last = kTerm; break;
      default: continue;
    }
    for (std::size_t i = first; i <= last; ++i) {
      // The first entry of a name counts, as for getenv.
      if (values[i] == nullptr) values[i] = ValueOf(text, kNames[i]);
    }
  }
  return FromValues(values);
}

PlatformSettings ReadPlatformSettings(const std::function<const char*(const char*)>& variable) {
  Values values = {};
  for (std::size_t i = 0; i < kCount; ++i) values[i] = variable(kNames[i]);
  return FromValues(values);
}

}  // namespace vek
