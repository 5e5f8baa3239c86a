// The colours a Unicode-symbol picture of the screen is drawn in.
#pragma once

#include <cstdint>
#include <string>

namespace vek {

enum class SymbolColours : std::uint8_t { TrueColour, Indexed256 };

// xterm's 256-colour table beyond the 16 system colours: entry 16 + 36r + 6g + b is the cube's
// levels r, g, b, and entry 232 + i the grey GreyLevel(i).
inline constexpr int kCubeLevels[6] = {0, 95, 135, 175, 215, 255};
constexpr int GreyLevel(int i) { return 8 + 10 * i; }

// Appends the SGR parameters of a colour of 8-bit components: `selector` (38 the foreground, 48
// the background), then ";2;R;G;B" in 24-bit colour or ";5;N" with N the nearest of xterm's 256
// (the 6x6x6 cube or the grey ramp).
void AppendSymbolColour(std::string& out, int selector, int red, int green, int blue,
                        SymbolColours colours);

}  // namespace vek
