// Sixel images of the 256-colour screen: every DAC entry the picture uses is a colour register
// of its own, and each PC pixel becomes a square of `scale` by `scale` terminal pixels, so the
// picture is exact at 320x200 or a whole multiple of it.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace vek {

// A DCS sixel image (Esc P ... Esc \) of `width` by `height` colour-table indices, row by row,
// with colours from `dac` (256 entries of red, green, blue, 6 bits each).
std::string EncodeSixel(std::span<const std::uint8_t> pixels, int width, int height,
                        std::span<const std::uint8_t, 768> dac, int scale);

}  // namespace vek
