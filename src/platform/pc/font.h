// The adapter's character fonts: the glyphs of the 256 code-page-437 bytes, generated at build time
// from the host's console fonts.
#pragma once

#include <cstdint>
#include <span>

namespace vek {

// The 8x8 glyph graphics modes draw text with. Rows top to bottom; bit 7 is the leftmost pixel.
std::span<const std::uint8_t, 8> Glyph8x8(std::uint8_t code);

// The 8x16 glyph of the text modes. Rows top to bottom; bit 7 is the leftmost pixel.
std::span<const std::uint8_t, 16> Glyph8x16(std::uint8_t code);

}  // namespace vek
