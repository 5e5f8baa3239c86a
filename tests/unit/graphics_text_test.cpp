// Characters drawn into the 256-colour screen, written over its symbol picture as text.
#include "platform/picture/graphics_text.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "platform/pc/glyphs.h"

namespace vek {
namespace {

struct Screen {
  std::vector<std::uint8_t> frame = std::vector<std::uint8_t>(kFrameSegmentBytes, 0);
  std::array<std::uint8_t, 768> dac{};
  Screen() {
    dac[7 * 3] = dac[7 * 3 + 1] = dac[7 * 3 + 2] = 42;  // light grey
    dac[9 * 3 + 2] = 63;                                // blue
  }
  FrameBytes Frame() { return FrameBytes(frame.data(), frame.size()); }
  void Text(int row, int column, std::string_view text) {
    for (const char ch : text) {
      DrawGlyph8x8(Frame(), row, column++, static_cast<std::uint8_t>(ch), kTeletypeGraphicsColour);
    }
  }
};

TEST(TextOverSymbols, AReportOnThePictureIsWrittenAsText) {
  Screen screen;
  screen.Text(24, 0, "Hi");
  const std::string out =
      TextOverSymbols(screen.frame, screen.dac, 80, 25, SymbolColours::TrueColour);
  EXPECT_EQ(out, "\x1b[25;1H\x1b[0;38;2;170;170;170;48;2;0;0;0mHi  \x1b[0m");
  // Words with a blank between them are one run; two blanks end it.
  screen.Text(0, 0, "No file  X");
  EXPECT_EQ(TextOverSymbols(screen.frame, screen.dac, 80, 25, SymbolColours::TrueColour),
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
  EXPECT_EQ(TextOverSymbols(screen.frame, screen.dac, 76, 24, SymbolColours::TrueColour, 1),
            "\x1b[24;1H\x1b[0;38;2;170;170;170;48;2;0;0;0mHit  \x1b[0m");
  EXPECT_EQ(TextOverSymbols(screen.frame, screen.dac, 76, 24, SymbolColours::TrueColour, 0),
            "\x1b[1;1H\x1b[0;38;2;170;170;170;48;2;0;0;0mTop  \x1b[0m");
}

TEST(TextOverSymbols, The256ColourScreenGetsTheNearestOf256) {
  Screen screen;
  // A blue character on the picture's background of light grey.
  const auto glyph = DrawGlyph8x8(screen.Frame(), 0, 39, 'x', 9);
  ASSERT_TRUE(glyph);
  for (int y = 0; y < 8; ++y) {
    for (int x = 312; x < 320; ++x) {
      std::uint8_t& p = screen.frame[static_cast<std::size_t>(y) * kFrameWidth + x];
      if (p == 0) p = 7;
    }
  }
  EXPECT_EQ(TextOverSymbols(screen.frame, screen.dac, 120, 40, SymbolColours::Indexed256),
            "\x1b[1;118H\x1b[0;38;5;21;48;5;248mx  \x1b[0m");
}

TEST(TextOverSymbols, PicturesAndFlatAreasAreLeftToTheSymbols) {
  Screen screen;
  for (std::size_t i = 0; i < 64000; ++i) screen.frame[i] = static_cast<std::uint8_t>(i * 7 % 251);
  for (int y = 0; y < 8; ++y) {  // a flat cell and a two-colour cell that is no character
    for (int x = 0; x < 16; ++x) {
      screen.frame[static_cast<std::size_t>(y) * kFrameWidth + x] = x < 8 ? 5 : 3;
    }
  }
  screen.frame[8] = 4;
  EXPECT_EQ(TextOverSymbols(screen.frame, screen.dac, 80, 25, SymbolColours::TrueColour), "");
  // Too narrow a picture for a character a cell: nothing, rather than characters over each
  // other. Fewer rows take a text row each, from the first given.
  screen.Text(0, 0, "Hi");
  EXPECT_EQ(TextOverSymbols(screen.frame, screen.dac, 30, 20, SymbolColours::TrueColour), "");
  EXPECT_EQ(TextOverSymbols(screen.frame, screen.dac, 60, 20, SymbolColours::TrueColour),
            "\x1b[1;1H\x1b[0;38;2;170;170;170;48;2;0;0;0mHi \x1b[0m");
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
  EXPECT_EQ(FrameWithoutText(screen.frame, 80, 25), expected);
  // 24 rows from the first: the last row's characters are not written, and stay.
  std::vector<std::uint8_t> top = expected;
  const std::ptrdiff_t lastRow = 192 * kFrameWidth;
  std::copy(screen.frame.begin() + lastRow, screen.frame.end(), top.begin() + lastRow);
  EXPECT_EQ(FrameWithoutText(screen.frame, 76, 24, 0), top);
  // Too narrow a picture for text: the frame unchanged.
  EXPECT_EQ(FrameWithoutText(screen.frame, 30, 20), screen.frame);
  // A border between two flat parts that reads as a half block is the picture's own.
  Screen border;
  for (std::size_t i = 4 * kFrameWidth; i < 8 * kFrameWidth; ++i) border.frame[i] = 9;
  EXPECT_EQ(FrameWithoutText(border.frame, 80, 25), border.frame);
}

}  // namespace
}  // namespace vek
