// How large the picture is drawn: the terminal's size in pixels, the largest sixel it takes, and
// the whole-number scale that fits both.
#include "platform/terminal/picture_geometry.h"

#include <gtest/gtest.h>

namespace vek {
namespace {

// The picture's scale: the largest that fits with the last text row free and within the largest
// sixel, at most 8, and 1 where the size in pixels is not told or makes cells no terminal has (a
// driver may report anything).
TEST(PictureScale, FitsTheTerminalAndTheLargestSixel) {
  struct Case {
    const char* what;
    TerminalSize cells;
    PixelSize pixels;
    PixelSize limit;
    int scale;
  };
  const Case cases[] = {
      {"80x25 cells of 8x16", {25, 80}, {640, 400}, {}, 1},
      {"80x25 cells of 9x20", {25, 80}, {720, 500}, {}, 2},
      {"a 4K terminal of 16x32 cells (9 would fit)", {60, 240}, {3840, 1920}, {}, kMaxPictureScale},
      {"an 8K terminal of 32x64 cells", {67, 240}, {7680, 4288}, {}, kMaxPictureScale},
      {"no size in pixels", {25, 80}, {0, 0}, {}, 1},
      {"only a width", {25, 80}, {1280, 0}, {}, 1},
      {"65535 by 65535 pixels", {25, 80}, {65535, 65535}, {}, 1},
      {"cells a pixel across", {25, 80}, {80, 400}, {}, 1},
      {"cells 200 pixels high", {25, 80}, {2560, 5000}, {}, 1},
      {"one row", {1, 80}, {1280, 32}, {}, 1},
      // xterm at 120x40 with -fa Monospace -fs 12 (11x24 cells) fits scale 4, its 1000x1000
      // sixels scale 3 (960x600); maximised, scale 5 and still 3.
      {"xterm -fs 12 at 120x40, 1000x1000", {40, 120}, {1320, 960}, {1000, 1000}, 3},
      {"maximised xterm, 1000x1000", {49, 174}, {1914, 1176}, {1000, 1000}, 3},
      {"the same with no limit", {49, 174}, {1914, 1176}, {}, 5},
      {"a limit of 2048x2048", {49, 174}, {1914, 1176}, {2048, 2048}, 5},
      {"a limit as wide as the picture", {49, 174}, {1914, 1176}, {640, 2048}, 2},
      {"a limit smaller than the picture", {49, 174}, {1914, 1176}, {200, 100}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(PictureScale(c.cells, c.pixels, c.limit), c.scale);
  }
}

TEST(SixelLimit, TheAnswerElseXtermsDefaultElseNone) {
  EXPECT_EQ(SixelLimit({2000, 1500}, true), (PixelSize{2000, 1500}));
  EXPECT_EQ(SixelLimit({}, true), (PixelSize{1000, 1000}));
  EXPECT_EQ(SixelLimit({}, false), (PixelSize{}));
  EXPECT_EQ(SixelLimit({1200, 0}, true), (PixelSize{1000, 1000})) << "half an answer";
  EXPECT_TRUE(NamesXterm("XTerm(379)"));
  EXPECT_FALSE(NamesXterm("mlterm(3.9.0)"));
  EXPECT_FALSE(NamesXterm("tmux 3.3a"));
  EXPECT_FALSE(NamesXterm(""));
}

// Without a size in pixels on the pseudo-terminal (as node-pty makes them), the terminal's own
// answers: the cell times the cells, else the text area.
TEST(TextAreaPixels, ThePtysElseTheTerminalsAnswers) {
  const TerminalSize cells{25, 80};
  EXPECT_EQ(TextAreaPixels(cells, {720, 500}, {640, 400}, {8, 16}), (PixelSize{720, 500}));
  EXPECT_EQ(TextAreaPixels(cells, {}, {640, 400}, {9, 17}), (PixelSize{720, 425}));
  EXPECT_EQ(TextAreaPixels(cells, {}, {640, 400}, {}), (PixelSize{640, 400}));
  EXPECT_EQ(TextAreaPixels(cells, {}, {}, {}), (PixelSize{}));
  EXPECT_EQ(TextAreaPixels({0, 0}, {}, {}, {9, 17}), (PixelSize{}));
}

}  // namespace
}  // namespace vek
