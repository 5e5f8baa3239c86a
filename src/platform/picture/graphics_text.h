// Text on the 256-colour screen, kept legible where the screen is shown as Unicode symbols.
//
// The symbols stand for blocks of pixels, so an 8x8 character that the BIOS drew into the frame
// (a failure report, the key prompt) comes out as unreadable blocks. This finds those characters
// in the frame and draws them over the symbol picture as the terminal's own text.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/picture/symbol_colours.h"

namespace vek {

// The escape sequences that write, over a symbol picture of `columns` x `rows` terminal cells at
// the terminal's top left, the characters of `frame` (320x200, indices into `dac`, 6-bit): every
// 8x8 cell that holds exactly a character of the 8x8 font in one colour on another. A run of them
// on a row (single blank cells between words included) is written from the terminal cell where
// it begins, one terminal cell a character, so it reads as text; the rest of its place takes its
// background. A picture of fewer rows than the 25 of text (80x24) shows the text rows from
// `firstRow` on, one a terminal row. Empty when the picture is too narrow for a character a cell
// (under 40 columns) or holds no character. Ends with the pen reset (SGR 0).
std::string TextOverSymbols(std::span<const std::uint8_t> frame,
                            std::span<const std::uint8_t, 768> dac, int columns, int rows,
                            SymbolColours colours, int firstRow = 0);

// `frame` with every character that TextOverSymbols writes for the same `columns`, `rows` and
// `firstRow` filled with its background, for the symbol picture under that text: the picture's
// cells do not line up with the 8x8 ones, so the glyphs drawn as symbols would show as fragments
// beside and between the lines of text. Half blocks stay (a border between two flat parts of a
// picture reads as one, and the symbols draw it as it is). A copy of `frame` where
// TextOverSymbols writes nothing.
std::vector<std::uint8_t> FrameWithoutText(std::span<const std::uint8_t> frame, int columns,
                                           int rows, int firstRow = 0);

}  // namespace vek
