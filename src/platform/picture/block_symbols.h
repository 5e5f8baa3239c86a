// The 256-colour screen as Unicode block symbols (U+2580..U+259F) in colour, for terminals without
// pixels. Each terminal cell is seen as 8x8 pixels, and one partition of them into two parts is
// chosen for it, each part in one colour: the whole cell, a split between two of its rows or two
// of its columns (the half and eighth blocks) or a set of its quadrants. Pure and deterministic.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "platform/picture/symbol_colours.h"

namespace vek {

// The 8x8 pixels of one terminal cell, row by row, in 8-bit components.
using CellPixels = std::array<std::array<std::uint8_t, 3>, 64>;

// The symbol a cell is drawn with: `codePoint` (a space, or one of U+2580..U+259F but the shades)
// whose set pixels take `foreground`, the others `background`. In 256 colours the components are
// those of the table entries `foregroundIndex` and `backgroundIndex` (16..255: the 6x6x6 cube and
// the grey ramp, which every terminal of 256 colours has alike); in 8 colours those of
// kEightColours, the indices 0..7.
struct FittedSymbol {
  char32_t codePoint = U' ';
  std::array<std::uint8_t, 3> foreground{};
  std::array<std::uint8_t, 3> background{};
  int foregroundIndex = -1;  // -1 in 24-bit colour
  int backgroundIndex = -1;
};

// The symbol and colours of one cell that leave the least sum of absolute differences per
// component between its pixels and what the terminal shows of the cell.
FittedSymbol FitSymbol(const CellPixels& cell, SymbolColours colours);

// The escape sequences that draw `frame` (320x200, indices into `dac`, 6-bit) in `columns` x
// `rows` cells from the terminal's top row, `left` columns from its left edge, each row from a
// cursor position of its own. Each cell stands for the frame's pixels under it; the frame is
// stretched onto 8x8 pixels a cell. Ends with the pen reset (SGR 0); empty for a frame of another
// size or no cells.
std::string BlockSymbols(std::span<const std::uint8_t> frame,
                         std::span<const std::uint8_t, 768> dac, int columns, int rows,
                         SymbolColours colours, int left = 0);

}  // namespace vek
