// The colours a Unicode-symbol picture of the screen is drawn in.
#pragma once

#include <cstdint>
#include <string>

namespace vek {

// 24-bit colour, the 256 indexed colours, or the 8 of SGR 30-37 and 40-47 (GNU screen with
// TERM=screen passes no more on).
enum class SymbolColours : std::uint8_t { TrueColour, Indexed256, Indexed8 };

// The 8 colours as xterm and most terminals show them by default, which the symbols take them
// for: black, red, green, yellow, blue, magenta, cyan, white.
inline constexpr std::uint8_t kEightColours[8][3] = {{0, 0, 0},     {205, 0, 0},    {0, 205, 0},
                                                     {205, 205, 0}, {0, 0, 238},    {205, 0, 205},
                                                     {0, 205, 205}, {229, 229, 229}};

// xterm's 256-colour table beyond the 16 system colours: entry 16 + 36r + 6g + b is the cube's
// levels r, g, b, and entry 232 + i the grey GreyLevel(i).
inline constexpr int kCubeLevels[6] = {0, 95, 135, 175, 215, 255};
constexpr int GreyLevel(int i) { return 8 + 10 * i; }

// Appends the SGR parameters of a colour of 8-bit components: `selector` (38 the foreground, 48
// the background), then ";2;R;G;B" in 24-bit colour or ";5;N" with N the nearest of xterm's 256
// (the 6x6x6 cube or the grey ramp); in 8 colours 30 + N or 40 + N, N the nearest of the 8.
void AppendSymbolColour(std::string& out, int selector, int red, int green, int blue,
                        SymbolColours colours);

}  // namespace vek
