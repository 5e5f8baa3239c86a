#include "platform/picture/half_blocks.h"

#include <array>
#include <vector>

#include "platform/pc/glyphs.h"
#include "platform/picture/decimal.h"

namespace vek {
namespace {

using Colour = std::array<int, 3>;  // 8-bit components

// The mean colour of the frame's pixels [x0, x1) x [y0, y1), at least one pixel each way.
Colour Mean(std::span<const std::uint8_t> frame, std::span<const std::uint8_t, 768> dac, int x0,
            int x1, int y0, int y1) {
  if (x1 <= x0) x1 = x0 + 1;
  if (y1 <= y0) y1 = y0 + 1;
  std::array<long, 3> sum{};
  for (int y = y0; y < y1; ++y) {
    const std::uint8_t* row = frame.data() + static_cast<std::size_t>(y) * kFrameWidth;
    for (int x = x0; x < x1; ++x) {
      const std::uint8_t* rgb = &dac[static_cast<std::size_t>(row[x]) * 3];
      for (std::size_t k = 0; k < 3; ++k) sum[k] += rgb[k] & 0x3F;
    }
  }
  const long count = static_cast<long>(x1 - x0) * (y1 - y0);
  Colour mean{};
  // The mean of 6-bit components, widened to 8 bits and rounded.
  for (std::size_t k = 0; k < 3; ++k) {
    mean[k] = static_cast<int>((sum[k] * 255 + count * 63 / 2) / (count * 63));
  }
  return mean;
}

}  // namespace

std::string HalfBlocks(std::span<const std::uint8_t> frame, std::span<const std::uint8_t, 768> dac,
                       int columns, int rows, SymbolColours colours) {
  std::string out;
  if (columns <= 0 || rows <= 0 ||
      frame.size() != static_cast<std::size_t>(kFrameWidth) * kFrameHeight) {
    return out;
  }
  const int halves = rows * 2;
  for (int row = 0; row < rows; ++row) {
    out += "\x1b[";
    AppendNumber(out, row + 1);
    out += ";1H";
    // The pen is set anew on each row, so a row stands on its own.
    bool havePen = false;
    Colour foreground{};
    Colour background{};
    for (int column = 0; column < columns; ++column) {
      const int x0 = column * kFrameWidth / columns;
      const int x1 = (column + 1) * kFrameWidth / columns;
      const Colour upper = Mean(frame, dac, x0, x1, row * 2 * kFrameHeight / halves,
                                (row * 2 + 1) * kFrameHeight / halves);
      const Colour lower = Mean(frame, dac, x0, x1, (row * 2 + 1) * kFrameHeight / halves,
                                (row * 2 + 2) * kFrameHeight / halves);
      const bool newForeground = !havePen || upper != foreground;
      const bool newBackground = !havePen || lower != background;
      if (newForeground || newBackground) {
        out += "\x1b[";
        if (newForeground) AppendSymbolColour(out, 38, upper[0], upper[1], upper[2], colours);
        if (newForeground && newBackground) out += ';';
        if (newBackground) AppendSymbolColour(out, 48, lower[0], lower[1], lower[2], colours);
        out += 'm';
        foreground = upper;
        background = lower;
        havePen = true;
      }
      out += "\xe2\x96\x80";  // U+2580 UPPER HALF BLOCK
    }
  }
  out += "\x1b[0m";
  return out;
}

}  // namespace vek
