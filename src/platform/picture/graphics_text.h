// Text on the 256-colour screen, kept legible where the screen is shown as Unicode symbols.
//
// The symbols stand for blocks of pixels, so an 8x8 character that the BIOS drew into the frame
// (a failure report, the key prompt) comes out as unreadable blocks. The characters the program
// wrote are kept as it writes them, and drawn over the symbol picture as the terminal's own text.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/picture/symbol_colours.h"

namespace vek {

// A character the program wrote into the 256-colour screen: its code and the DAC indices of its
// glyph and of the rest of its cell.
struct TextCell {
  std::uint8_t code;
  std::uint8_t foreground;
  std::uint8_t background;
};

// The cells of the 256-colour screen's 40x25 character grid that the program wrote as text (the
// BIOS draws characters into the frame: a failure report, the key prompt), so that only they
// are written as text over a symbol picture, and never a part of the picture that looks like a
// character.
class TextCells {
 public:
  // `count` cells from (row, column) on, along the grid's rows, were drawn with the glyph of
  // `code` in `colour`, the rest of each cell in colour 0.
  void Drawn(int row, int column, int count, std::uint8_t code, std::uint8_t colour);
  // The cells of the window rows top..bottom, columns left..right moved up by `lines`; those
  // that came free hold no text.
  void Scrolled(int lines, int top, int left, int bottom, int right);
  // The character written at cell (row, column) while `frame` (320x200) still shows it as it was
  // drawn, and shows something of it: a cell drawn over since, or one that shows no pixel of its
  // glyph (a blank), is none.
  std::optional<TextCell> At(std::span<const std::uint8_t> frame, int row, int column) const;

 private:
  struct Written {
    bool written = false;
    std::uint8_t code = 0;
    std::uint8_t colour = 0;
  };
  std::array<Written, 40 * 25> cells_{};
};

// The escape sequences that write, over a symbol picture of `columns` x `rows` terminal cells at
// the terminal's top left, the characters `text` holds for `frame` (320x200, indices into `dac`,
// 6-bit). A run of them on a row (single blank cells between words included) is written from the
// terminal cell where the picture's cells put its first, one terminal cell a character, so it
// reads as text; the rest of its place takes its background. A picture of fewer rows than the
// 25 of text (80x24) shows the text rows from `firstRow` on, one a terminal row. Empty when the
// picture is too narrow for a character a cell (under 40 columns) or holds no character. Ends
// with the pen reset (SGR 0).
std::string TextOverSymbols(std::span<const std::uint8_t> frame,
                            std::span<const std::uint8_t, 768> dac, const TextCells& text,
                            int columns, int rows, SymbolColours colours, int firstRow = 0);

// `frame` with every character that TextOverSymbols writes for the same `text`, `columns`,
// `rows` and `firstRow` filled with its background, for the symbol picture under that text: the
// picture's cells do not line up with the 8x8 ones, so the glyphs drawn as symbols would show as
// fragments beside and between the lines of text. A copy of `frame` where TextOverSymbols writes
// nothing.
std::vector<std::uint8_t> FrameWithoutText(std::span<const std::uint8_t> frame,
                                           const TextCells& text, int columns, int rows,
                                           int firstRow = 0);

}  // namespace vek
