// The fitter of one cell of a block-symbol picture: its 8x8 pixels cut in two along one of the
// partitions the symbols of U+2580..U+259F draw, each part in the colour that leaves it the least
// absolute error. block_symbols.cpp lays a frame out in cells and writes what this chooses.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/picture/symbol_colours.h"

namespace vek {

using Rgb = std::array<std::uint8_t, 3>;

// A cell's pixels, one channel after the other, row by row.
using Planes = std::array<std::array<std::uint8_t, 64>, 3>;

// One way of cutting a cell in two: part A (the pixels of `mask`, bit y * 8 + x) and part B (the
// rest). `glyphA` draws A in the foreground; `glyphB`, where one exists, draws B in it.
struct Partition {
  std::uint64_t mask;
  char32_t glyphA;
  char32_t glyphB;
};

// Splits between rows (A below: the lower eighths), between columns (A on the left: the left
// eighths) and the quadrant sets that are no such split. Their order is the order of preference
// between two that fit a cell equally well.
inline constexpr std::size_t kPartitions = 19;
const Partition& PartitionAt(int partition);

// The colour of a part: its components, its entry of the 256-colour table (-1 in 24-bit colour)
// and the sum of absolute differences over the part's pixels.
struct PartColour {
  Rgb rgb{};
  int index = -1;
  int error = 0;
};

struct Fit {
  int partition = -1;  // -1: one colour over the cell (in `b`)
  PartColour a;
  PartColour b;
};

// Whether the terminal shows two part colours alike.
bool SameColour(const PartColour& x, const PartColour& y, SymbolColours colours);

// The colour of a cell all of one colour.
PartColour UniformColour(const Rgb& rgb, SymbolColours colours);

// The partition and colours that fit the cell's pixels best, for a cell of more than one colour.
Fit FitPlanes(const Planes& planes, SymbolColours colours);

// The same for any cell: one colour at once where all its pixels are alike.
Fit FitCell(const Planes& planes, SymbolColours colours);

}  // namespace vek
