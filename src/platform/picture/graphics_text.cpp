#include "platform/picture/graphics_text.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <unordered_map>

#include "platform/pc/cp437.h"
#include "platform/pc/font.h"
#include "platform/pc/glyphs.h"
#include "platform/picture/decimal.h"
#include "platform/sequences/sequences.h"

namespace vek {
namespace {

constexpr int kTextColumns = kFrameWidth / kCellPixels;  // 40
constexpr int kTextRows = 25;

std::uint64_t PatternKey(std::span<const std::uint8_t, 8> rows) {
  std::uint64_t key = 0;
  for (const std::uint8_t row : rows) key = (key << 8) | row;
  return key;
}

// The code of each glyph pattern of the 8x8 font (the lowest code where two share one), without
// the blank and the full block, which look like any flat part of a picture.
const std::unordered_map<std::uint64_t, std::uint8_t>& GlyphCodes() {
  static const auto table = [] {
    std::unordered_map<std::uint64_t, std::uint8_t> codes;
    for (int code = 255; code >= 0; --code) {
      const std::uint64_t key = PatternKey(Glyph8x8(static_cast<std::uint8_t>(code)));
      if (key == 0 || key == ~std::uint64_t{0}) continue;
      codes[key] = static_cast<std::uint8_t>(code);
    }
    return codes;
  }();
  return table;
}

struct TextCell {
  std::uint8_t code;
  std::uint8_t foreground;  // DAC indices
  std::uint8_t background;
};

// The character in 8x8 cell (row, column), if the cell holds exactly one in two colours.
std::optional<TextCell> CellText(std::span<const std::uint8_t> frame, int row, int column) {
  const auto pixel = [&](int x, int y) {
    return frame[static_cast<std::size_t>(row * kCellPixels + y) * kFrameWidth +
                 static_cast<std::size_t>(column * kCellPixels + x)];
  };
  const std::uint8_t first = pixel(0, 0);
  std::optional<std::uint8_t> second;
  for (int y = 0; y < kCellPixels; ++y) {
    for (int x = 0; x < kCellPixels; ++x) {
      const std::uint8_t p = pixel(x, y);
      if (p == first) continue;
      if (second && p != *second) return std::nullopt;  // three colours: a picture
      second = p;
    }
  }
  if (!second) return std::nullopt;  // one colour: blank or full, nothing to tell apart
  // Either colour may be the glyph's.
  for (const auto& [foreground, background] :
       {std::pair{*second, first}, std::pair{first, *second}}) {
    std::array<std::uint8_t, 8> bits{};
    for (int y = 0; y < kCellPixels; ++y) {
      for (int x = 0; x < kCellPixels; ++x) {
        std::uint8_t& bitsOfRow = bits[static_cast<std::size_t>(y)];
        if (pixel(x, y) == foreground) bitsOfRow = static_cast<std::uint8_t>(bitsOfRow | 0x80 >> x);
      }
    }
    const auto& codes = GlyphCodes();
    const auto found = codes.find(PatternKey(bits));
    if (found != codes.end()) return TextCell{found->second, foreground, background};
  }
  return std::nullopt;
}

// Whether 8x8 cell (row, column) is all one colour.
bool IsFlat(std::span<const std::uint8_t> frame, int row, int column, std::uint8_t colour) {
  for (int y = 0; y < kCellPixels; ++y) {
    for (int x = 0; x < kCellPixels; ++x) {
      if (frame[static_cast<std::size_t>(row * kCellPixels + y) * kFrameWidth +
                static_cast<std::size_t>(column * kCellPixels + x)] != colour) {
        return false;
      }
    }
  }
  return true;
}

void AppendColour(std::string& out, int selector, std::span<const std::uint8_t, 768> dac,
                  std::uint8_t index, SymbolColours colours) {
  const std::uint8_t* rgb = &dac[static_cast<std::size_t>(index) * 3];
  AppendSymbolColour(out, selector, (rgb[0] & 0x3F) * 255 / 63, (rgb[1] & 0x3F) * 255 / 63,
                     (rgb[2] & 0x3F) * 255 / 63, colours);
}

// Whether TextOverSymbols writes text row `row` for a picture of `columns` x `rows` cells.
bool RowWritten(std::span<const std::uint8_t> frame, int columns, int rows, int firstRow, int row) {
  if (columns < kTextColumns || rows < 1 ||
      frame.size() < static_cast<std::size_t>(kFrameWidth) * 200) {
    return false;
  }
  return rows >= kTextRows || (row >= firstRow && row < firstRow + rows);
}

}  // namespace

std::vector<std::uint8_t> FrameWithoutText(std::span<const std::uint8_t> frame, int columns,
                                           int rows, int firstRow) {
  std::vector<std::uint8_t> out(frame.begin(), frame.end());
  for (int row = 0; row < kTextRows; ++row) {
    if (!RowWritten(frame, columns, rows, firstRow, row)) continue;
    for (int column = 0; column < kTextColumns; ++column) {
      const std::optional<TextCell> cell = CellText(frame, row, column);
      // Half blocks (a border between two flat parts of a picture reads as one) are drawn by
      // the symbols as they are.
      if (!cell || (cell->code >= 0xDC && cell->code <= 0xDF)) continue;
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
                            std::span<const std::uint8_t, 768> dac, int columns, int rows,
                            SymbolColours colours, int firstRow) {
  std::string out;
  const bool fewerRows = rows < kTextRows;
  for (int row = 0; row < kTextRows; ++row) {
    if (!RowWritten(frame, columns, rows, firstRow, row)) continue;
    std::optional<TextCell> cells[kTextColumns];
    for (int column = 0; column < kTextColumns; ++column)
      cells[column] = CellText(frame, row, column);
    for (int column = 0; column < kTextColumns;) {
      if (!cells[column]) {
        ++column;
        continue;
      }
      // A run of characters, with single blanks in their background between words, is written
      // together from its first cell, so it reads as a line of text however wide the picture's
      // cells are; the rest of its place takes its background.
      const int first = column;
      int last = column;
      std::string text;
      std::optional<std::pair<std::uint8_t, std::uint8_t>> pen;
      std::uint8_t background = cells[column]->background;
      const auto add = [&](std::uint8_t code, std::uint8_t foreground) {
        if (!pen || pen->first != foreground || pen->second != background) {
          AppendCsi(text);
          text += "0;";
          AppendColour(text, 38, dac, foreground, colours);
          text += ';';
          AppendColour(text, 48, dac, background, colours);
          text += 'm';
          pen = std::pair{foreground, background};
        }
        AppendCp437AsUtf8(code, text);
      };
      int written = 0;
      while (column < kTextColumns) {
        if (cells[column]) {
          background = cells[column]->background;
          add(cells[column]->code, cells[column]->foreground);
          ++written;
          last = column++;
          continue;
        }
        if (column + 1 < kTextColumns && cells[column + 1] &&
            cells[column + 1]->background == background && IsFlat(frame, row, column, background)) {
          add(' ', pen->first);
          ++written;
          ++column;
          continue;
        }
        break;
      }
      const int top = fewerRows ? row - firstRow : row * rows / kTextRows;
      const int left = first * columns / kTextColumns;
      const int right = (last + 1) * columns / kTextColumns;  // one past
      AppendCursorToCell(out, top + 1, left + 1);
      out += text;
      out.append(static_cast<std::size_t>(std::max(0, right - left - written)), ' ');
    }
  }
  if (!out.empty()) Append(out, Seq::ResetAttributes);
  return out;
}

}  // namespace vek
