// The 256-colour screen as upper half blocks: the plain picture of a terminal without pixels
// when the symbols helper cannot draw one. Each terminal cell shows two picture cells, the upper
// in its foreground colour (the block, U+2580), the lower in its background.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "platform/picture/symbol_colours.h"

namespace vek {

// The escape sequences that draw `frame` (320x200, indices into `dac`, 6-bit) in `columns` x
// `rows` cells from the terminal's top left: each half cell the mean colour of the pixels it
// covers. Ends with the pen reset (SGR 0); empty for a frame of another size or no cells.
std::string HalfBlocks(std::span<const std::uint8_t> frame, std::span<const std::uint8_t, 768> dac,
                       int columns, int rows, SymbolColours colours);

}  // namespace vek
