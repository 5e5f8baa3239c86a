// The picture encoders of the terminal back end, decoded back: sixel and kitty images give every
// PC pixel as a square of scale x scale terminal pixels in the colour of its DAC entry.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "picture_decoders.h"
#include "platform/picture/kitty.h"
#include "platform/picture/sixel.h"

namespace vek {
namespace {

using namespace testing_pictures;

struct Picture {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;
  std::array<std::uint8_t, 768> dac{};
};

// Every one of the 256 entries in use, with neighbours of different colours in both directions.
Picture TestPicture(int width, int height) {
  Picture p;
  p.width = width;
  p.height = height;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x)
      p.pixels.push_back(static_cast<std::uint8_t>((x * 7 + y * 13) % 256));
  }
  for (int i = 0; i < 256; ++i) {
    p.dac[static_cast<std::size_t>(i) * 3] = static_cast<std::uint8_t>(i % 64);
    p.dac[static_cast<std::size_t>(i) * 3 + 1] = static_cast<std::uint8_t>((i * 5) % 64);
    p.dac[static_cast<std::size_t>(i) * 3 + 2] = static_cast<std::uint8_t>(63 - i / 4);
  }
  return p;
}

// Every pixel of the decoded sixel has the percents of its DAC entry.
void ExpectSixelDecodesTo(const std::string& encoded, const Picture& p) {
  const Image image = DecodeSixel(encoded);
  ASSERT_EQ(image.pixels.size(), p.pixels.size());
  for (std::size_t i = 0; i < p.pixels.size(); ++i) {
    std::array<int, 3> expected{};
    for (int k = 0; k < 3; ++k)
      expected[static_cast<std::size_t>(k)] = SixelPercent(p.dac[p.pixels[i] * 3u + k]);
    ASSERT_EQ(image.pixels[i], expected) << "pixel " << i;
  }
}

TEST(TerminalGraphics, SixelGivesEveryPixelItsDacColourAtEachScale) {
  for (const auto& [width, height, scale] :
       {std::array<int, 3>{320, 200, 1}, std::array<int, 3>{320, 200, 2},
        std::array<int, 3>{13, 7, 3}}) {
    SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height) + " scale " +
                 std::to_string(scale));
    const Picture p = TestPicture(width, height);
    const Image image = DecodeSixel(EncodeSixel(p.pixels, width, height, p.dac, scale));
    ASSERT_EQ(image.width, width * scale);
    ASSERT_EQ(image.height, height * scale);
    int wrong = 0;
    for (int y = 0; y < image.height && wrong < 5; ++y) {
      for (int x = 0; x < image.width && wrong < 5; ++x) {
        const std::size_t entry = p.pixels[static_cast<std::size_t>(y / scale) * width + x / scale];
        std::array<int, 3> expected{};
        for (int k = 0; k < 3; ++k)
          expected[static_cast<std::size_t>(k)] = SixelPercent(p.dac[entry * 3 + k]);
        if (image.pixels[static_cast<std::size_t>(y) * image.width + x] != expected) {
          ++wrong;
          ADD_FAILURE() << "pixel " << x << "," << y << " of entry " << entry;
        }
      }
    }
  }
}

// A terminal reads a register's percent back as 8 bits either truncating (xterm) or rounding
// (mlterm, libsixel). Each 6-bit component must come back within 1 level of its 8-bit width both
// ways wherever some percent can do that, and otherwise as near as any percent can, rounding
// terminals still within 1.
// At a scale, the encoder works on the picture's own pixels; what it sends is byte for byte what
// it sends for the picture scaled up beforehand.
TEST(TerminalGraphics, SixelAtAScaleIsTheScaledPicturesSixel) {
  Picture noise = TestPicture(320, 200);
  std::uint32_t state = 7;
  for (auto& pixel : noise.pixels) {
    state = state * 1103515245u + 12345u;
    pixel = static_cast<std::uint8_t>(state >> 27);  // 32 colours, every neighbour likely other
  }
  Picture shapes = TestPicture(320, 200);
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) {
      // Flat shapes with gaps of a few columns between them, and rows that change mid-band.
      shapes.pixels[static_cast<std::size_t>(y) * 320 + x] =
          static_cast<std::uint8_t>((x % 23 < 3) ? 0 : 1 + (x / 40 + y / 7) % 9);
    }
  }
  const std::pair<const char*, const Picture*> pictures[] = {
      {"test picture", nullptr}, {"noise", &noise}, {"shapes", &shapes}};
  const Picture plain = TestPicture(320, 200);
  for (const auto& [name, given] : pictures) {
    const Picture& p = given != nullptr ? *given : plain;
    for (const int scale : {2, 3}) {
      SCOPED_TRACE(std::string(name) + " at " + std::to_string(scale));
      const int w = 320 * scale, h = 200 * scale;
      std::vector<std::uint8_t> scaled(static_cast<std::size_t>(w) * h);
      for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
          scaled[static_cast<std::size_t>(y) * w + x] =
              p.pixels[static_cast<std::size_t>(y / scale) * 320 + x / scale];
        }
      }
      const std::string atScale = EncodeSixel(p.pixels, 320, 200, p.dac, scale);
      const std::string reference = EncodeSixel(scaled, w, h, p.dac, 1);
      EXPECT_EQ(atScale.size(), reference.size());
      EXPECT_TRUE(atScale == reference);
    }
  }
}

TEST(TerminalGraphics, SixelPercentReadsBackWithinOneLevelTruncatedAndRounded) {
  const auto truncated = [](int percent) { return percent * 255 / 100; };
  const auto rounded = [](int percent) { return (percent * 255 + 50) / 100; };
  for (int v = 0; v < 64; ++v) {
    SCOPED_TRACE(v);
    const int target = (v * 255 + 31) / 63;
    const auto error = [&](int percent) {
      return std::max(std::abs(truncated(percent) - target), std::abs(rounded(percent) - target));
    };
    int leastPossible = 255;
    for (int percent = 0; percent <= 100; ++percent)
      leastPossible = std::min(leastPossible, error(percent));
    const int chosen = SixelPercent(static_cast<std::uint8_t>(v));
    EXPECT_EQ(error(chosen), leastPossible);
    EXPECT_LE(std::abs(rounded(chosen) - target), 1);
    if (v != 6) {
      EXPECT_LE(error(chosen), 1);
    }
    // Only the low six bits count, as on the adapter.
    EXPECT_EQ(SixelPercent(static_cast<std::uint8_t>(v + 64)), chosen);
  }
}

// The encoder's economies, each decoded back to the same picture: entries of one colour share a
// register; a colour stays selected across passes and bands; colours that fit side by side share
// a pass; no band separator after the last band.
TEST(TerminalGraphics, SixelMergesColoursAndSharesPasses) {
  struct Case {
    const char* name;
    int width;
    int height;
    std::uint8_t (*pixel)(int x, int y);
    int registers;   // colour definitions expected
    int selections;  // "#n" without a definition, at most
    int passes;      // "$" at most
  };
  const Case cases[] = {
      // One colour everywhere: one register, selected once for all 34 bands.
      {"one colour", 320, 200, [](int, int) -> std::uint8_t { return 9; }, 1, 1, 0},
      // Entries 0 to 255 in vertical stripes, but only 16 distinct colours (entry % 16): 16
      // registers, each stripe beside the next in one pass per band.
      {"stripes of 16 colours", 256, 12, [](int x, int) { return static_cast<std::uint8_t>(x); },
       16, 2 * 256, 0},
      // Left and right halves in two colours, a band each: one pass per band, no "$".
      {"halves", 64, 12, [](int x, int) -> std::uint8_t { return x < 32 ? 1 : 2; }, 2, 4, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Picture p;
    p.width = c.width;
    p.height = c.height;
    for (int y = 0; y < c.height; ++y) {
      for (int x = 0; x < c.width; ++x) p.pixels.push_back(c.pixel(x, y));
    }
    for (int i = 0; i < 256; ++i) {
      p.dac[static_cast<std::size_t>(i) * 3] = static_cast<std::uint8_t>((i % 16) * 4);
      p.dac[static_cast<std::size_t>(i) * 3 + 1] = static_cast<std::uint8_t>(63 - (i % 16) * 4);
      p.dac[static_cast<std::size_t>(i) * 3 + 2] = static_cast<std::uint8_t>((i % 16) * 2);
    }
    const std::string encoded = EncodeSixel(p.pixels, c.width, c.height, p.dac, 1);
    int definitions = 0;
    int selections = 0;
    for (std::size_t at = encoded.find('#'); at != std::string::npos;
         at = encoded.find('#', at + 1)) {
      std::size_t end = at + 1;
      while (end < encoded.size() && encoded[end] >= '0' && encoded[end] <= '9') ++end;
      (encoded[end] == ';' ? definitions : selections) += 1;
    }
    EXPECT_EQ(definitions, c.registers);
    EXPECT_LE(selections, c.selections);
    EXPECT_LE(std::count(encoded.begin(), encoded.end(), '$'), c.passes);
    EXPECT_EQ(std::count(encoded.begin(), encoded.end(), '-'), (c.height + 5) / 6 - 1);
    EXPECT_EQ(encoded.substr(encoded.size() - 2), "\x1b\\");
    EXPECT_NE(encoded[encoded.size() - 3], '-');
    ASSERT_NO_FATAL_FAILURE(ExpectSixelDecodesTo(encoded, p));
  }
}

// Pieces of one colour far apart in a band are split, and another colour drawn in the gap of the
// same pass: stripes of 64 columns in three colours in turn need no second pass (painting one
// colour across the band and the others over it in more passes is longer here).
TEST(TerminalGraphics, SixelDrawsOtherColoursInTheGapsOfAPass) {
  Picture p;
  p.width = 320;
  p.height = 48;
  for (int y = 0; y < p.height; ++y) {
    for (int x = 0; x < p.width; ++x)
      p.pixels.push_back(static_cast<std::uint8_t>(((x / 64) + (y / 6)) % 3 + 1));
  }
  p.dac[3] = 63;
  p.dac[7] = 63;
  p.dac[11] = 63;
  const std::string encoded = EncodeSixel(p.pixels, p.width, p.height, p.dac, 1);
  EXPECT_EQ(std::count(encoded.begin(), encoded.end(), '$'), 0) << encoded;
  EXPECT_EQ(encoded.find("!64?"), std::string::npos)
      << "no colour skips over a square of the other";
  ExpectSixelDecodesTo(encoded, p);
}

// A colour may paint pixels that a later pass paints again: a background with a square in it is
// one run across each band, the square drawn over it, and every pixel decodes to its colour.
TEST(TerminalGraphics, SixelPaintsOverWhatALaterPassPaints) {
  Picture p;
  p.width = 320;
  p.height = 12;
  for (int y = 0; y < p.height; ++y) {
    for (int x = 0; x < p.width; ++x) {
      p.pixels.push_back(x >= 100 && x < 140 && y >= 2 && y < 10 ? 2 : 1);
    }
  }
  p.dac[3] = 63;
  p.dac[7] = 63;
  const std::string encoded = EncodeSixel(p.pixels, p.width, p.height, p.dac, 1);
  std::size_t runs = 0;
  for (std::size_t at = encoded.find("!320~"); at != std::string::npos;
       at = encoded.find("!320~", at + 1))
    ++runs;
  EXPECT_EQ(runs, 2u) << encoded;
  ExpectSixelDecodesTo(encoded, p);
}

TEST(TerminalGraphics, KittyGivesEveryPixelItsDacColourAtEachScale) {
  for (const int scale : {1, 2}) {
    SCOPED_TRACE(scale);
    const Picture p = TestPicture(320, 200);
    const Image image = DecodeKitty(EncodeKitty(p.pixels, 320, 200, p.dac, scale));
    ASSERT_EQ(image.width, 320 * scale);
    ASSERT_EQ(image.height, 200 * scale);
    ASSERT_EQ(image.pixels.size(), static_cast<std::size_t>(image.width) * image.height);
    int wrong = 0;
    for (int y = 0; y < image.height && wrong < 5; ++y) {
      for (int x = 0; x < image.width && wrong < 5; ++x) {
        const std::size_t entry = p.pixels[static_cast<std::size_t>(y / scale) * 320 + x / scale];
        std::array<int, 3> expected{};
        for (int k = 0; k < 3; ++k)
          expected[static_cast<std::size_t>(k)] = (p.dac[entry * 3 + k] * 255 + 31) / 63;
        if (image.pixels[static_cast<std::size_t>(y) * image.width + x] != expected) {
          ++wrong;
          ADD_FAILURE() << "pixel " << x << "," << y << " of entry " << entry;
        }
      }
    }
  }
}

// The picture goes as a compressed PNG of palette indices: a picture of flat shapes comes to a
// small part of its raw size at either scale, and still decodes to every pixel's colour.
TEST(TerminalGraphics, KittyCompressesFlatPictures) {
  Picture p = TestPicture(320, 200);
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x)
      p.pixels[static_cast<std::size_t>(y) * 320 + x] =
          static_cast<std::uint8_t>((x / 40) + (y / 50) * 8);
  }
  for (const int scale : {1, 2}) {
    SCOPED_TRACE(scale);
    const std::string encoded = EncodeKitty(p.pixels, 320, 200, p.dac, scale);
    std::size_t payloadBytes = 0;
    const Image image = DecodeKitty(encoded, &payloadBytes);
    EXPECT_LT(payloadBytes, 320u * 200 * 3 / 20);
    ASSERT_EQ(image.pixels.size(), 320u * 200 * scale * scale);
    for (std::size_t i = 0; i < image.pixels.size(); ++i) {
      const std::size_t x = i % (320u * scale) / scale, y = i / (320u * scale) / scale;
      const std::size_t entry = p.pixels[y * 320 + x];
      std::array<int, 3> expected{};
      for (int k = 0; k < 3; ++k)
        expected[static_cast<std::size_t>(k)] = (p.dac[entry * 3u + k] * 255 + 31) / 63;
      ASSERT_EQ(image.pixels[i], expected) << "pixel " << i;
    }
  }
}

// A picture of 16 colours or fewer goes packed: only the entries it uses in the palette, in 1, 2
// or 4 bits a pixel, with the transparent margin's entry counted; every pixel still its colour.
TEST(TerminalGraphics, KittyPacksPicturesOfFewColours) {
  struct Case {
    int colours;
    int scale;
    KittyCells cells;
    int depth;
  };
  const Case cases[] = {
      {2, 1, {}, 1},
      {3, 1, {}, 2},
      {4, 2, {}, 2},
      {16, 1, {}, 4},
      {16, 2, {}, 4},
      {17, 1, {}, 8},
      {15, 2, {12, 24, 80, 24}, 4},
      {16, 2, {12, 24, 80, 24}, 8},  // with the margin, 17 entries
      {3, 2, {12, 24, 80, 24}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.colours << " colours at scale " << c.scale
                                    << (c.cells.width ? ", kitty scaling" : ""));
    Picture p = TestPicture(320, 200);
    // Flat shapes of entries spread over the table, the highest last.
    for (int y = 0; y < 200; ++y) {
      for (int x = 0; x < 320; ++x)
        p.pixels[static_cast<std::size_t>(y) * 320 + x] =
            static_cast<std::uint8_t>(255 - (x / 20 + y / 40 * 16) % c.colours * 13 % 256);
    }
    const Image image = DecodeKitty(EncodeKitty(p.pixels, 320, 200, p.dac, c.scale, c.cells));
    EXPECT_EQ(image.bitDepth, c.depth);
    const int scale = c.cells.width ? 1 : c.scale;
    int wrong = 0;
    for (int y = 0; y < 200 * scale && wrong < 5; ++y) {
      for (int x = 0; x < 320 * scale && wrong < 5; ++x) {
        const std::size_t entry = p.pixels[static_cast<std::size_t>(y / scale) * 320 + x / scale];
        std::array<int, 3> expected{};
        for (int k = 0; k < 3; ++k)
          expected[static_cast<std::size_t>(k)] = (p.dac[entry * 3 + k] * 255 + 31) / 63;
        const std::size_t at = static_cast<std::size_t>(y) * image.width + x;
        if (at >= image.pixels.size() || image.pixels[at] != expected || image.alpha[at] != 255) {
          ++wrong;
          ADD_FAILURE() << "pixel " << x << "," << y << " of entry " << entry;
        }
      }
    }
  }
}

// Where kitty scales the picture itself, it goes at 1x in a box of whole cells that is exactly
// the picture at its scale: the PNG is the box's size divided by the scale, the picture in its
// top left corner with every pixel its colour, the margin beyond it transparent (an entry no
// pixel has). Where no such box fits, or no entry is free for the margin, the picture goes at its
// scale, as without the cells.
TEST(TerminalGraphics, KittyScalesThePictureInWholeCells) {
  struct Case {
    const char* name;
    int scale;
    KittyCells cells;
    bool everyEntryUsed;
    const char* keys;  // "": sent at its scale
    int width, height;
  };
  const Case cases[] = {
      {"12x24 cells at 2x", 2, {12, 24, 80, 24}, false, "c=54,r=17", 324, 204},
      {"9x18 cells at 2x (odd: an even number of columns)",
       2,
       {9, 18, 80, 24},
       false,
       "c=72,r=23",
       324,
       207},
      {"9x18 cells at 3x", 3, {9, 18, 120, 39}, false, "c=107,r=34", 321, 204},
      {"8x16 cells at 2x: no margin", 2, {8, 16, 80, 25}, false, "c=80,r=25", 320, 200},
      {"no room for the box's last row", 2, {12, 24, 80, 16}, false, "", 640, 400},
      {"every entry used", 2, {12, 24, 80, 24}, true, "", 640, 400},
      {"no cells", 2, {}, false, "", 640, 400},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Picture p = TestPicture(320, 200);
    if (!c.everyEntryUsed) {
      // Entries 0 and 5 unused: the margin takes the lowest.
      for (auto& pixel : p.pixels)
        if (pixel == 0 || pixel == 5) pixel = 9;
    }
    const Image image = DecodeKitty(EncodeKitty(p.pixels, 320, 200, p.dac, c.scale, c.cells));
    if (*c.keys == '\0') {
      EXPECT_EQ(image.keys.find("c="), std::string::npos) << image.keys;
      EXPECT_EQ(image.keys.find("r="), std::string::npos) << image.keys;
    } else {
      EXPECT_NE(image.keys.find(std::string(c.keys) + ","), std::string::npos) << image.keys;
    }
    ASSERT_EQ(image.width, c.width);
    ASSERT_EQ(image.height, c.height);
    const int scale = *c.keys == '\0' ? c.scale : 1;
    int wrong = 0;
    for (int y = 0; y < image.height && wrong < 5; ++y) {
      for (int x = 0; x < image.width && wrong < 5; ++x) {
        const std::size_t at = static_cast<std::size_t>(y) * image.width + x;
        if (x >= 320 * scale || y >= 200 * scale) {
          if (image.alpha[at] != 0) {
            ++wrong;
            ADD_FAILURE() << "margin pixel " << x << "," << y << " not transparent";
          }
          continue;
        }
        const std::size_t entry = p.pixels[static_cast<std::size_t>(y / scale) * 320 + x / scale];
        std::array<int, 3> expected{};
        for (int k = 0; k < 3; ++k)
          expected[static_cast<std::size_t>(k)] = (p.dac[entry * 3 + k] * 255 + 31) / 63;
        if (image.pixels[at] != expected || image.alpha[at] != 255) {
          ++wrong;
          ADD_FAILURE() << "pixel " << x << "," << y << " of entry " << entry;
        }
      }
    }
  }
}

// With an id (a tmux pane's), the picture carries it and deletes only the pictures of that id
// first; without, every picture on the screen.
TEST(TerminalGraphics, KittyPicturesOfAnIdDeleteOnlyThatId) {
  std::array<std::uint8_t, 768> dac{};
  const std::vector<std::uint8_t> frame(320 * 200, 0);
  const std::string withId = EncodeKitty(frame, 320, 200, dac, 1, {}, 4);
  EXPECT_EQ(withId.rfind("\x1b_Ga=d,d=I,i=4,q=2\x1b\\\x1b_Ga=T,f=100,i=4,C=1,", 0), 0u)
      << withId.substr(0, 60);
  const std::string without = EncodeKitty(frame, 320, 200, dac, 1);
  EXPECT_EQ(without.rfind("\x1b_Ga=d,q=2\x1b\\\x1b_Ga=T,f=100,C=1,", 0), 0u)
      << without.substr(0, 60);
}

TEST(TerminalGraphics, KittyChunksStayWithinTheProtocolsLimit) {
  // Noise, so the compressed picture still needs many chunks.
  Picture p = TestPicture(320, 200);
  std::uint32_t state = 1;
  for (auto& pixel : p.pixels) {
    state = state * 1103515245u + 12345u;
    pixel = static_cast<std::uint8_t>(state >> 24);
  }
  const std::string encoded = EncodeKitty(p.pixels, 320, 200, p.dac, 1);
  std::size_t at = 0;
  int chunks = 0;
  while ((at = encoded.find("\x1b_G", at)) != std::string::npos) {
    const std::size_t end = encoded.find("\x1b\\", at);
    const std::size_t semicolon = encoded.find(';', at);
    if (semicolon < end) {
      EXPECT_LE(end - semicolon - 1, 4096u);
    }
    ++chunks;
    at = end + 2;
  }
  EXPECT_GT(chunks, 2);
  // The last chunk says no more follow.
  EXPECT_NE(encoded.rfind("m=0;"), std::string::npos);
  EXPECT_GT(encoded.rfind("m=0;"), encoded.rfind("m=1;"));
}

}  // namespace
}  // namespace vek
