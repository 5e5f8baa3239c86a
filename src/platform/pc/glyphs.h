// The characters on the screen (functions 06h, 09h and 0Eh): the 8x8 glyphs and scrolls of the
// 256-colour mode's frame, and the BIOS teletype's cursor rules.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>

#include "platform/machine.h"

namespace vek {

inline constexpr std::uint8_t kTeletypeGraphicsColour = 7;  // the teletype's glyphs in mode 0x13
inline constexpr int kCellPixels = 8;  // a character cell of mode 0x13 is 8x8 pixels
inline constexpr int kFrameWidth = 320;
inline constexpr int kFrameHeight = 200;

using FrameBytes = std::span<std::uint8_t, kFrameSegmentBytes>;

// Draws a glyph into the 8x8 cell at (row, column) of the 40x25 cell grid of mode 0x13: the
// glyph's pixels in `colour`, the others in colour 0. False (nothing drawn) outside the grid.
bool DrawGlyph8x8(FrameBytes frame, int row, int column, std::uint8_t code, std::uint8_t colour);

// Function 09h in mode 0x13: `count` glyphs from the cell at (row, column) on, along the rows of
// a grid `columns` wide and `rows` high, ending at its last cell. False when nothing was drawn.
bool DrawGlyphRun(FrameBytes frame, int row, int column, int columns, int rows, std::uint8_t code,
                  std::uint8_t colour, int count);

// Function 06h in mode 0x13 on a window of 8x8 cells, clipped to the screen's 40x25: its rows
// move up by `lines` (1 to its height) and the cells that come free become colour 0.
void ScrollFrameUp(FrameBytes frame, int lines, int top, int left, int bottom, int right);

// The BIOS teletype's cursor rules for a byte other than the bell, on a screen `rows` x `columns`
// with the cursor at (row, column), which they move. Backspace, line feed and carriage return only
// move it; any other byte goes into the cursor's cell through put(row, column, byte) and the
// cursor moves on. A cursor left just past the last column (the console's pending wrap) wraps
// before the next byte is put; a line feed from the bottom row calls scrollUp(row, column) to move
// the whole screen up one line, the new bottom line taking the attribute of that cell.
template <class Put, class ScrollUp>
void TeletypeRules(std::uint8_t byte, int rows, int columns, int& row, int& column, Put put,
                   ScrollUp scrollUp) {
  row = std::min(row, rows - 1);
  auto newLine = [&] {
    if (++row < rows) return;
    row = rows - 1;
    scrollUp(row, std::min(column, columns - 1));
  };
  switch (byte) {
    case 0x08:
      column = std::min(column, columns);
      if (column > 0) --column;
      break;
    case 0x0A:
      newLine();
      break;
    case 0x0D:
      column = 0;
      break;
    default:
      if (column >= columns) {
        column = 0;
        newLine();
      }
      put(row, column, byte);
      if (++column >= columns) {
        column = 0;
        newLine();
      }
      break;
  }
}

}  // namespace vek
