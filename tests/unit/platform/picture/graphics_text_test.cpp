// Characters the program wrote into the 256-colour screen, written over its symbol picture as
// text; the picture itself is never taken for text.
#include "platform/picture/graphics_text.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "platform/pc/font.h"
#include "platform/pc/glyphs.h"

namespace vek {
namespace {

struct Screen {
  std::vector<std::uint8_t> frame = std::vector<std::uint8_t>(kFrameSegmentBytes, 0);
  std::array<std::uint8_t, 768> dac{};
  TextCells text;
  Screen() {
    dac[7 * 3] = dac[7 * 3 + 1] = dac[7 * 3 + 2] = 42;  // light grey
    dac[9 * 3 + 2] = 63;                                // blue
  }
  FrameBytes Frame() { return FrameBytes(frame.data(), frame.size()); }
  // As the BIOS writes characters: drawn into the frame, and told.
  void Text(int row, int column, std::string_view chars, std::uint8_t colour = 7) {
    for (const char ch : chars) {
      const auto code = static_cast<std::uint8_t>(ch);
      DrawGlyph8x8(Frame(), row, column, code, colour);
      text.Drawn(row, column++, 1, code, colour);
    }
  }
  // As a picture draws the same pixels: nothing told.
  void Picture(int row, int column, std::uint8_t code, std::uint8_t colour) {
    DrawGlyph8x8(Frame(), row, column, code, colour);
  }
  std::string Over(int columns, int rows, SymbolColours colours = SymbolColours::TrueColour,
                   int firstRow = 0) {
    return TextOverSymbols(frame, dac, text, columns, rows, colours, firstRow);
  }
};

TEST(TextOverSymbols, AReportOnThePictureIsWrittenAsText) {
  Screen screen;
  screen.Text(24, 0, "Hi");
  EXPECT_EQ(screen.Over(80, 25), "\x1b[25;1H\x1b[0;38;2;170;170;170;48;2;0;0;0mHi  \x1b[0m");
  // Words with a blank between them are one run; two blanks end it.
  screen.Text(0, 0, "No file  X");
  EXPECT_EQ(screen.Over(80, 25),
            "\x1b[1;1H\x1b[0;38;2;170;170;170;48;2;0;0;0mNo file       "
            "\x1b[1;19H\x1b[0;38;2;170;170;170;48;2;0;0;0mX "
            "\x1b[25;1H\x1b[0;38;2;170;170;170;48;2;0;0;0mHi  \x1b[0m");
}

// A terminal of 24 rows shows 24 of the 25 text rows, one a row: those from the first given, so
// the rows that hold the cursor stay legible.
TEST(TextOverSymbols, FewerRowsThanTheTextShowTheRowsFromTheFirstGiven) {
  Screen screen;
  screen.Text(0, 0, "Top");
  screen.Text(24, 0, "Hit");
  EXPECT_EQ(screen.Over(76, 24, SymbolColours::TrueColour, 1),
            "\x1b[24;1H\x1b[0;38;2;170;170;170;48;2;0;0;0mHit  \x1b[0m");
  EXPECT_EQ(screen.Over(76, 24, SymbolColours::TrueColour, 0),
            "\x1b[1;1H\x1b[0;38;2;170;170;170;48;2;0;0;0mTop  \x1b[0m");
}

TEST(TextOverSymbols, IndexedColoursAreTheNearestOfTheirTable) {
  Screen screen;
  screen.dac[0] = screen.dac[1] = screen.dac[2] = 42;  // the picture's colour 0 light grey
  screen.Text(0, 39, "x", 9);                          // a blue character on it
  EXPECT_EQ(screen.Over(120, 40, SymbolColours::Indexed256),
            "\x1b[1;118H\x1b[0;38;5;21;48;5;248mx  \x1b[0m");
  EXPECT_EQ(screen.Over(120, 40, SymbolColours::Indexed8), "\x1b[1;118H\x1b[0;34;47mx  \x1b[0m");
}

// The picture's own cells are never text, however much they look like a character: the half
// blocks and the underscore a flat picture's edges make, and any character a picture holds.
TEST(TextOverSymbols, ThePictureIsNeverTakenForText) {
  Screen screen;
  for (std::size_t i = 8 * kFrameWidth; i < 64000; ++i) screen.frame[i] = 1;
  screen.Picture(5, 2, 0xDE, 14);  // ▐, ▄ and _ of the font, as a picture's edges draw them
  screen.Picture(5, 3, 0xDC, 14);
  screen.Picture(6, 3, '_', 14);
  screen.Picture(10, 10, 'A', 7);
  EXPECT_EQ(screen.Over(80, 25), "");
  EXPECT_EQ(FrameWithoutText(screen.frame, screen.text, 80, 25), screen.frame);
  // Text the program wrote, then drew over (a picture loaded after it), is text no more; a
  // blank written as text has nothing to write.
  screen.Text(0, 0, "Gone  ");
  EXPECT_NE(screen.Over(80, 25), "");
  screen.Picture(0, 0, 'G', 12);
  for (std::size_t x = 8; x < 32; ++x) screen.frame[x] = 3;
  EXPECT_EQ(screen.Over(80, 25), "");
  // Too narrow a picture for a character a cell: nothing, rather than characters over each
  // other. Fewer rows take a text row each, from the first given.
  screen.Text(0, 0, "Hi");
  EXPECT_EQ(screen.Over(30, 20), "");
  EXPECT_EQ(screen.Over(60, 20), "\x1b[1;1H\x1b[0;38;2;170;170;170;48;2;0;0;0mHi \x1b[0m");
}

// A scroll of the window moves its text with its pixels; the rows that come free hold none.
TEST(TextOverSymbols, ScrolledTextMovesWithTheFrame) {
  Screen screen;
  screen.Text(3, 0, "Up");
  screen.Text(24, 0, "Last");
  ScrollFrameUp(screen.Frame(), 1, 0, 0, 24, 39);
  screen.text.Scrolled(1, 0, 0, 24, 39);
  EXPECT_EQ(screen.Over(80, 25),
            "\x1b[3;1H\x1b[0;38;2;170;170;170;48;2;0;0;0mUp  "
            "\x1b[24;1H\x1b[0;38;2;170;170;170;48;2;0;0;0mLast    \x1b[0m");
  // A scroll of a window leaves the text beside it where it was.
  ScrollFrameUp(screen.Frame(), 2, 0, 1, 24, 39);
  screen.text.Scrolled(2, 0, 1, 24, 39);
  EXPECT_EQ(screen.Over(80, 25),
            "\x1b[1;3H\x1b[0;38;2;170;170;170;48;2;0;0;0mp "
            "\x1b[3;1H\x1b[0;38;2;170;170;170;48;2;0;0;0mU "
            "\x1b[22;3H\x1b[0;38;2;170;170;170;48;2;0;0;0mast   "
            "\x1b[24;1H\x1b[0;38;2;170;170;170;48;2;0;0;0mL \x1b[0m");
}

// The picture under the text is drawn without the characters written over it: each becomes its
// background, and the rest of the frame, the rows not written included, stays as it was.
TEST(FrameWithoutText, TheCharactersWrittenAsTextLeaveTheirBackground) {
  Screen screen;
  for (std::size_t i = 0; i < 64000; ++i) {
    const std::size_t y = i / kFrameWidth;
    if (y >= 8 && y < 192) screen.frame[i] = static_cast<std::uint8_t>(i * 7 % 251);
  }
  screen.Text(0, 3, "Hi");
  screen.Text(24, 0, "Hit");
  std::vector<std::uint8_t> expected = screen.frame;
  for (std::size_t i = 0; i < 8 * kFrameWidth; ++i) expected[i] = 0;
  for (std::size_t i = 192 * kFrameWidth; i < 64000; ++i) expected[i] = 0;
  EXPECT_EQ(FrameWithoutText(screen.frame, screen.text, 80, 25), expected);
  // 24 rows from the first: the last row's characters are not written, and stay.
  std::vector<std::uint8_t> top = expected;
  const std::ptrdiff_t lastRow = 192 * kFrameWidth;
  std::copy(screen.frame.begin() + lastRow, screen.frame.end(), top.begin() + lastRow);
  EXPECT_EQ(FrameWithoutText(screen.frame, screen.text, 76, 24, 0), top);
  // Too narrow a picture for text: the frame unchanged.
  EXPECT_EQ(FrameWithoutText(screen.frame, screen.text, 30, 20), screen.frame);
}

}  // namespace
}  // namespace vek
