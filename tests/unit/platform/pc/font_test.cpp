#include "platform/pc/font.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <span>
#include <string>

namespace vek {
namespace {

template <std::size_t N>
int LitPixels(std::span<const std::uint8_t, N> glyph) {
  int lit = 0;
  for (std::uint8_t row : glyph) lit += std::popcount(row);
  return lit;
}

template <std::size_t N>
bool Same(std::span<const std::uint8_t, N> a, std::span<const std::uint8_t, N> b) {
  for (std::size_t i = 0; i < N; ++i)
    if (a[i] != b[i]) return false;
  return true;
}

// Both fonts, so every check runs on each.
struct Font {
  const char* name;
  int height;
  int (*lit)(std::uint8_t code);
  bool (*same)(std::uint8_t a, std::uint8_t b);
  std::uint8_t (*row)(std::uint8_t code, int row);
};

const Font kFonts[] = {
    {"8x8", 8, [](std::uint8_t c) { return LitPixels(Glyph8x8(c)); },
     [](std::uint8_t a, std::uint8_t b) { return Same(Glyph8x8(a), Glyph8x8(b)); },
     [](std::uint8_t c, int r) { return Glyph8x8(c)[r]; }},
    {"8x16", 16, [](std::uint8_t c) { return LitPixels(Glyph8x16(c)); },
     [](std::uint8_t a, std::uint8_t b) { return Same(Glyph8x16(a), Glyph8x16(b)); },
     [](std::uint8_t c, int r) { return Glyph8x16(c)[r]; }},
};

TEST(Font, BlanksAreEmptyAndFullBlockIsSolid) {
  for (const Font& font : kFonts) {
    SCOPED_TRACE(font.name);
    EXPECT_EQ(font.lit(0x00), 0);
    EXPECT_EQ(font.lit(0x20), 0);
    EXPECT_EQ(font.lit(0xFF), 0);  // the non-breaking space
    EXPECT_EQ(font.lit(0xDB), 8 * font.height);
  }
}

TEST(Font, ShadesGetDenserInOrder) {
  // Light, medium and dark shade cover about a quarter, a half and three quarters of the cell.
  for (const Font& font : kFonts) {
    SCOPED_TRACE(font.name);
    const int cell = 8 * font.height;
    const int light = font.lit(0xB0), medium = font.lit(0xB1), dark = font.lit(0xB2);
    EXPECT_NEAR(light, cell / 4, cell / 8);
    EXPECT_NEAR(medium, cell / 2, cell / 8);
    EXPECT_NEAR(dark, 3 * cell / 4, cell / 8);
  }
}

TEST(Font, HalfBlocksCoverTheirHalf) {
  // The upper and lower half blocks split the cell at one row near its middle (the VGA font gives
  // the lower one the extra row) and together fill it; the left and right ones split every row.
  for (const Font& font : kFonts) {
    SCOPED_TRACE(font.name);
    const int h = font.height;
    int split = 0;
    while (split < h && font.row(0xDF, split) == 0xFF) ++split;
    EXPECT_GE(split, h / 2 - 1);
    EXPECT_LE(split, h / 2 + 1);
    for (int r = 0; r < h; ++r) {
      SCOPED_TRACE(r);
      EXPECT_EQ(font.row(0xDF, r), r < split ? 0xFF : 0x00);   // upper half
      EXPECT_EQ(font.row(0xDC, r), r >= split ? 0xFF : 0x00);  // lower half
      EXPECT_EQ(font.row(0xDD, r), 0xF0);                      // left half
      EXPECT_EQ(font.row(0xDE, r), 0x0F);                      // right half
    }
  }
}

TEST(Font, PrintableCharactersAreDistinctAndVisible) {
  // Every glyph from '!' to '~' is drawn, and no two look alike: a mix-up of positions or a wrong
  // Unicode lookup shows as a blank or a duplicate.
  for (const Font& font : kFonts) {
    SCOPED_TRACE(font.name);
    for (int a = 0x21; a <= 0x7E; ++a) {
      EXPECT_GT(font.lit(static_cast<std::uint8_t>(a)), 0) << std::string(1, static_cast<char>(a));
      for (int b = a + 1; b <= 0x7E; ++b)
        EXPECT_FALSE(font.same(static_cast<std::uint8_t>(a), static_cast<std::uint8_t>(b)))
            << std::string(1, static_cast<char>(a)) << " and "
            << std::string(1, static_cast<char>(b));
    }
  }
}

TEST(Font, PcGlyphsOfControlCodesAreDrawn) {
  // 0x01..0x1F and 0x7F show their pictures (smileys, arrows, the house), never blanks.
  for (const Font& font : kFonts) {
    SCOPED_TRACE(font.name);
    for (int code = 0x01; code <= 0x1F; ++code)
      EXPECT_GT(font.lit(static_cast<std::uint8_t>(code)), 0) << code;
    EXPECT_GT(font.lit(0x7F), 0);
    EXPECT_FALSE(font.same(0x01, 0x02));  // the hollow and the filled smiley
  }
}

TEST(Font, BoxDrawingLinesMeetTheCellEdges) {
  // A single vertical line (0xB3) runs through every row; a single horizontal line (0xC4) spans
  // the whole width on one row; the cross (0xC5) has both.
  for (const Font& font : kFonts) {
    SCOPED_TRACE(font.name);
    int fullRows = 0;
    for (int r = 0; r < font.height; ++r) {
      EXPECT_NE(font.row(0xB3, r), 0) << r;
      EXPECT_NE(font.row(0xC5, r), 0) << r;
      if (font.row(0xC4, r) == 0xFF) ++fullRows;
    }
    EXPECT_GE(fullRows, 1);
  }
}

TEST(Font, BothFontsDrawTheSameCodes) {
  // A glyph that one font draws is never blank in the other: a failed lookup or a fallback that
  // went wrong shows here.
  for (int code = 0; code < 256; ++code) {
    SCOPED_TRACE(code);
    const auto c = static_cast<std::uint8_t>(code);
    EXPECT_EQ(LitPixels(Glyph8x8(c)) > 0, LitPixels(Glyph8x16(c)) > 0);
  }
}

TEST(Font, AccentedLettersDifferFromTheirBase) {
  struct Case {
    std::uint8_t accented, base;
  };
  const Case cases[] = {{0x82, 'e'}, {0x81, 'u'}, {0x8E, 'A'}, {0x87, 'c'}, {0xA4, 'n'}};
  for (const Font& font : kFonts) {
    SCOPED_TRACE(font.name);
    for (const Case& c : cases) {
      EXPECT_GT(font.lit(c.accented), 0) << int{c.accented};
      EXPECT_FALSE(font.same(c.accented, c.base)) << int{c.accented};
    }
  }
}

}  // namespace
}  // namespace vek
