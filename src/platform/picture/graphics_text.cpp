#include "platform/picture/graphics_text.h"

#include <algorithm>

#include "platform/pc/colours.h"
#include "platform/pc/cp437.h"
#include "platform/pc/font.h"
#include "platform/pc/glyphs.h"
#include "platform/picture/decimal.h"
#include "platform/sequences/sequences.h"

namespace vek {
namespace {

constexpr int kTextColumns = kFrameWidth / kCellPixels;  // 40
constexpr int kTextRows = kFrameHeight / kCellPixels;    // 25

bool InGrid(int row, int column) {
  return row >= 0 && row < kTextRows && column >= 0 && column < kTextColumns;
}

std::uint8_t Pixel(std::span<const std::uint8_t> frame, int row, int column, int x, int y) {
  return frame[static_cast<std::size_t>(row * kCellPixels + y) * kFrameWidth +
               static_cast<std::size_t>(column * kCellPixels + x)];
}

// Whether 8x8 cell (row, column) is all one colour.
bool IsFlat(std::span<const std::uint8_t> frame, int row, int column, std::uint8_t colour) {
  for (int y = 0; y < kCellPixels; ++y) {
    for (int x = 0; x < kCellPixels; ++x) {
      if (Pixel(frame, row, column, x, y) != colour) return false;
    }
  }
  return true;
}

void AppendColour(std::string& out, int selector, std::span<const std::uint8_t, 768> dac,
                  std::uint8_t index, SymbolColours colours) {
  const std::uint8_t* rgb = &dac[static_cast<std::size_t>(index) * 3];
  AppendSymbolColour(out, selector, WidenDacComponent(rgb[0]), WidenDacComponent(rgb[1]),
                     WidenDacComponent(rgb[2]), colours);
}

// Whether TextOverSymbols writes text row `row` for a picture of `columns` x `rows` cells.
bool RowWritten(std::span<const std::uint8_t> frame, int columns, int rows, int firstRow, int row) {
  if (columns < kTextColumns || rows < 1 ||
      frame.size() < static_cast<std::size_t>(kFrameWidth) * kFrameHeight) {
    return false;
  }
  return rows >= kTextRows || (row >= firstRow && row < firstRow + rows);
}

// One run of characters on a text row, as the terminal writes it: the characters with the pen
// set where it changes, and the cells of the grid it covers.
struct TextRun {
  std::string text;
  int first = 0;
  int last = 0;
  int written = 0;  // characters in `text`
};

// The run that starts at `column` of a row whose characters are `cells`: the characters, and
// single blanks in their background between words.
TextRun RunFrom(std::span<const std::uint8_t> frame, std::span<const std::uint8_t, 768> dac,
                const std::optional<TextCell> (&cells)[kTextColumns], int row, int column,
                SymbolColours colours) {
  TextRun run{{}, column, column, 0};
  std::optional<std::pair<std::uint8_t, std::uint8_t>> pen;
  std::uint8_t background = cells[column]->background;
  const auto add = [&](std::uint8_t code, std::uint8_t foreground) {
    if (!pen || pen->first != foreground || pen->second != background) {
      AppendCsi(run.text);
      run.text += "0;";
      AppendColour(run.text, 38, dac, foreground, colours);
      run.text += ';';
      AppendColour(run.text, 48, dac, background, colours);
      run.text += 'm';
      pen = std::pair{foreground, background};
    }
    AppendCp437AsUtf8(code, run.text);
    ++run.written;
  };
  while (column < kTextColumns) {
    if (cells[column]) {
      background = cells[column]->background;
      add(cells[column]->code, cells[column]->foreground);
      run.last = column++;
    } else if (column + 1 < kTextColumns && cells[column + 1] &&
               cells[column + 1]->background == background &&
               IsFlat(frame, row, column, background)) {
      add(' ', pen->first);
      ++column;
    } else {
      break;
    }
  }
  return run;
}

}  // namespace

void TextCells::Drawn(int row, int column, int count, std::uint8_t code, std::uint8_t colour) {
  // Along the rows of the grid as the BIOS draws a run, each cell that is on the screen.
  for (int i = 0; i < count; ++i) {
    const int cell = row * kTextColumns + column + i;
    if (cell >= kTextColumns * kTextRows) break;
    if (cell >= 0) cells_[static_cast<std::size_t>(cell)] = {true, code, colour};
  }
}

void TextCells::Scrolled(int lines, int top, int left, int bottom, int right) {
  // The same window as the frame's scroll: clipped to the grid.
  bottom = std::min(bottom, kTextRows - 1);
  right = std::min(right, kTextColumns - 1);
  top = std::max(top, 0);
  left = std::max(left, 0);
  if (lines <= 0 || top > bottom || left > right) return;
  for (int row = top; row <= bottom; ++row) {
    for (int column = left; column <= right; ++column) {
      const int from = row + lines;
      cells_[static_cast<std::size_t>(row * kTextColumns + column)] =
          from <= bottom ? cells_[static_cast<std::size_t>(from * kTextColumns + column)]
                         : Written{};
    }
  }
}

std::optional<TextCell> TextCells::At(std::span<const std::uint8_t> frame, int row,
                                      int column) const {
  if (!InGrid(row, column) || frame.size() < static_cast<std::size_t>(kFrameWidth) * kFrameHeight) {
    return std::nullopt;
  }
  const Written& cell = cells_[static_cast<std::size_t>(row * kTextColumns + column)];
  if (!cell.written || cell.colour == 0) return std::nullopt;
  const auto glyph = Glyph8x8(cell.code);
  bool shows = false;
  for (int y = 0; y < kCellPixels; ++y) {
    for (int x = 0; x < kCellPixels; ++x) {
      const bool set = (glyph[static_cast<std::size_t>(y)] & (0x80 >> x)) != 0;
      if (Pixel(frame, row, column, x, y) != (set ? cell.colour : 0)) return std::nullopt;
      shows |= set;
    }
  }
  if (!shows) return std::nullopt;
  return TextCell{cell.code, cell.colour, 0};
}

std::vector<std::uint8_t> FrameWithoutText(std::span<const std::uint8_t> frame,
                                           const TextCells& text, int columns, int rows,
                                           int firstRow) {
  std::vector<std::uint8_t> out(frame.begin(), frame.end());
  for (int row = 0; row < kTextRows; ++row) {
    if (!RowWritten(frame, columns, rows, firstRow, row)) continue;
    for (int column = 0; column < kTextColumns; ++column) {
      const std::optional<TextCell> cell = text.At(frame, row, column);
      if (!cell) continue;
      for (int y = 0; y < kCellPixels; ++y) {
        const std::size_t start = static_cast<std::size_t>(row * kCellPixels + y) * kFrameWidth +
                                  static_cast<std::size_t>(column * kCellPixels);
        std::fill_n(out.begin() + static_cast<std::ptrdiff_t>(start), kCellPixels,
                    cell->background);
      }
    }
  }
  return out;
}

std::string TextOverSymbols(std::span<const std::uint8_t> frame,
                            std::span<const std::uint8_t, 768> dac, const TextCells& text,
                            int columns, int rows, SymbolColours colours, int firstRow) {
  std::string out;
  const bool fewerRows = rows < kTextRows;
  for (int row = 0; row < kTextRows; ++row) {
    if (!RowWritten(frame, columns, rows, firstRow, row)) continue;
    std::optional<TextCell> cells[kTextColumns];
    for (int column = 0; column < kTextColumns; ++column)
      cells[column] = text.At(frame, row, column);
    for (int column = 0; column < kTextColumns;) {
      if (!cells[column]) {
        ++column;
        continue;
      }
      // A run is written together from its first cell, so it reads as a line of text however
      // wide the picture's cells are; the rest of its place takes its background.
      const TextRun run = RunFrom(frame, dac, cells, row, column, colours);
      column = run.last + 1;
      const int top = fewerRows ? row - firstRow : row * rows / kTextRows;
      const int left = run.first * columns / kTextColumns;
      const int right = (run.last + 1) * columns / kTextColumns;  // one past
      AppendCursorToCell(out, top + 1, left + 1);
      out += run.text;
      out.append(static_cast<std::size_t>(std::max(0, right - left - run.written)), ' ');
    }
  }
  if (!out.empty()) Append(out, Seq::ResetAttributes);
  return out;
}

}  // namespace vek
