// Sixel images of the 256-colour screen: every colour the picture uses is a colour register of
// its own (entries of the same colour share one), and each PC pixel becomes a square of `scale`
// by `scale` terminal pixels, so the picture is exact at 320x200 or a whole multiple of it.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace vek {

// A DCS sixel image (Esc P ... Esc \) of `width` by `height` colour-table indices, row by row,
// with colours from `dac` (256 entries of red, green, blue, 6 bits each).
std::string EncodeSixel(std::span<const std::uint8_t> pixels, int width, int height,
                        std::span<const std::uint8_t, 768> dac, int scale);

// The percent (0 to 100) that a colour register gets for a 6-bit component (the low 6 bits of
// `value`): the one a terminal reads back nearest to the component widened to 8 bits, whether
// it truncates or rounds.
int SixelPercent(std::uint8_t value);

}  // namespace vek
