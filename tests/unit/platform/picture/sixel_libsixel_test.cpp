// The sixel encoder's pictures decoded by another decoder, libsixel's sixel2png: every pixel
// comes back as its DAC entry's colour widened to 8 bits, within 1 level; and pictures of each
// kind come out no longer than the encoder made them before it was rebuilt for speed.
#include "platform/picture/sixel.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/png_io.h"
#include "picture_decoders.h"
#include "temporary_directory.h"

namespace vek {
namespace {

class SixelLibsixel : public TemporaryDirectoryTest {
 protected:
  // The picture through EncodeSixel and sixel2png, as 8-bit RGB.
  tools::RgbImage Decode(const std::vector<std::uint8_t>& pixels, int width, int height,
                         const std::array<std::uint8_t, 768>& dac, int scale) {
    const std::filesystem::path sixel = Directory() / "picture.six";
    const std::filesystem::path png = Directory() / "picture.png";
    std::ofstream(sixel, std::ios::binary) << EncodeSixel(pixels, width, height, dac, scale);
    const std::string command = "sixel2png -i '" + sixel.string() + "' -o '" + png.string() + "'";
    EXPECT_EQ(std::system(command.c_str()), 0)
        << command << " failed; sixel2png comes with the package libsixel-bin";
    return tools::ReadPng(png);
  }
};

// Each pixel of `image` within 1 level of its DAC entry's colour widened to 8 bits.
void ExpectWithinOneLevel(const tools::RgbImage& image, const std::vector<std::uint8_t>& pixels,
                          int width, const std::array<std::uint8_t, 768>& dac, int scale) {
  int wrong = 0;
  for (int y = 0; y < image.height && wrong < 5; ++y) {
    for (int x = 0; x < image.width && wrong < 5; ++x) {
      const std::size_t entry = pixels[static_cast<std::size_t>(y / scale) * width + x / scale];
      for (int k = 0; k < 3; ++k) {
        const int expected = (dac[entry * 3 + k] * 255 + 31) / 63;
        const int got = image.rgb[(static_cast<std::size_t>(y) * image.width + x) * 3 + k];
        if (std::abs(got - expected) > 1) {
          ++wrong;
          ADD_FAILURE() << "pixel " << x << "," << y << " entry " << entry << " component " << k
                        << ": " << got << " for " << expected;
        }
      }
    }
  }
}

// The pictures of the benchmarks, made here: 320x200, every entry of the DAC a colour of its own.
struct TablePicture {
  const char* name;
  std::vector<std::uint8_t> pixels;
  std::array<std::uint8_t, 768> dac{};
};

std::uint8_t Level(double value) {  // 0 to 1, to 6 bits
  return static_cast<std::uint8_t>(std::lround(std::clamp(value, 0.0, 1.0) * 63));
}

// A photo-like scene (a gradient with ripples, a shaded disc, a bar) on the 3-3-2 colour cube.
TablePicture Photo() {
  TablePicture p{"photo", {}, {}};
  for (int c = 0; c < 256; ++c) {
    p.dac[c * 3u] = Level((c >> 5) / 7.0);
    p.dac[c * 3u + 1] = Level(((c >> 2) & 7) / 7.0);
    p.dac[c * 3u + 2] = Level((c & 3) / 3.0);
  }
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) {
      const double u = (x + 0.5) / 320, v = (y + 0.5) / 200;
      double r = 40 + 150 * v + 30 * std::sin(9 * u), g = 80 + 100 * (1 - v) + 20 * std::sin(7 * v);
      double b = 200 - 120 * v;
      const double d = std::hypot((u - 0.35) * 1.6, v - 0.45);
      if (d < 0.25) r = 230 * (1 - d / 0.25) + 20, g = 180 * (1 - d / 0.25) + 30, b = 60;
      if (u > 0.6 && u < 0.85 && v > 0.2 && v < 0.75) r = 30, g = 160 + 60 * v, b = 90 + 80 * u;
      const auto bits = [](double c, int n) {
        return std::clamp(static_cast<int>(c / 256 * (1 << n)), 0, (1 << n) - 1);
      };
      p.pixels.push_back(static_cast<std::uint8_t>(bits(r, 3) << 5 | bits(g, 3) << 2 | bits(b, 2)));
    }
  }
  return p;
}

// 256 colours, every neighbour different (the benchmarks' grid).
TablePicture Grid() {
  TablePicture p{"grid", {}, {}};
  for (int k = 0; k < 256; ++k) {
    p.dac[k * 3u] = static_cast<std::uint8_t>(k % 64);
    p.dac[k * 3u + 1] = static_cast<std::uint8_t>((k / 64) * 20 + k % 4);
    p.dac[k * 3u + 2] = static_cast<std::uint8_t>((k * 37) % 64);
  }
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x)
      p.pixels.push_back(static_cast<std::uint8_t>((x * 7 + y * 13 + (x * y) % 5) % 256));
  }
  return p;
}

// 16 colours in flat shapes: a sky of four bands, a disc, a chequered box, ground in strips.
TablePicture Flat() {
  TablePicture p{"flat", {}, {}};
  for (int k = 0; k < 16; ++k) {
    p.dac[k * 3u] = static_cast<std::uint8_t>((k * 21) % 64);
    p.dac[k * 3u + 1] = static_cast<std::uint8_t>((k * 45 + 10) % 64);
    p.dac[k * 3u + 2] = static_cast<std::uint8_t>((63 - k * 4) % 64);
  }
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) {
      int k = (y / 25) % 4;
      if ((x - 90) * (x - 90) + (y - 80) * (y - 80) < 45 * 45) k = 4 + (y - 35) / 23;
      if (x >= 180 && x < 290 && y >= 60 && y < 170) k = 8 + ((x - 180) / 28 + (y - 60) / 28) % 4;
      if (y >= 170) k = 12 + x / 80;
      p.pixels.push_back(static_cast<std::uint8_t>(k));
    }
  }
  return p;
}

// A plasma of exactly 256 colours: each pixel's entry from a sum of waves.
TablePicture Plasma() {
  TablePicture p{"plasma", {}, {}};
  for (int k = 0; k < 256; ++k) {
    const int hi = k >> 2, lo = k & 3;
    p.dac[k * 3u] = static_cast<std::uint8_t>(hi);
    p.dac[k * 3u + 1] = static_cast<std::uint8_t>(63 - hi);
    p.dac[k * 3u + 2] = static_cast<std::uint8_t>(21 * (hi % 2 == 0 ? lo : 3 - lo));
  }
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) {
      const double v = std::sin(x / 16.0) + std::sin(y / 11.0) + std::sin((x + y) / 23.0) +
                       std::sin(std::hypot(x - 160.0, y - 100.0) / 9);
      p.pixels.push_back(static_cast<std::uint8_t>(static_cast<int>((v + 4) * 48) % 256));
    }
  }
  return p;
}

// Each kind of picture at 1x and 2x: exact through both decoders, and no longer than the encoder
// before its rebuild wrote it (the figures it gave).
TEST_F(SixelLibsixel, PicturesOfEachKindStayExactAndNoLonger) {
  struct Case {
    TablePicture picture;
    std::size_t bytesBefore[2];  // at scales 1 and 2
  };
  const Case cases[] = {
      {Photo(), {5433, 9221}},
      {Grid(), {276219, 357164}},
      {Flat(), {1563, 2714}},
      {Plasma(), {200561, 275910}},
  };
  for (const Case& c : cases) {
    for (const int scale : {1, 2}) {
      SCOPED_TRACE(std::string(c.picture.name) + " at " + std::to_string(scale) + "x");
      const std::string encoded = EncodeSixel(c.picture.pixels, 320, 200, c.picture.dac, scale);
      EXPECT_LE(encoded.size(), c.bytesBefore[scale - 1]);
      const testing_pictures::Image image = testing_pictures::DecodeSixel(encoded);
      ASSERT_EQ(image.width, 320 * scale);
      ASSERT_EQ(image.height, 200 * scale);
      int wrong = 0;
      for (int y = 0; y < image.height && wrong < 5; ++y) {
        for (int x = 0; x < image.width && wrong < 5; ++x) {
          const std::size_t entry = c.picture.pixels[static_cast<std::size_t>(y / scale) * 320 +
                                                     static_cast<std::size_t>(x / scale)];
          const std::array<int, 3> expected = {SixelPercent(c.picture.dac[entry * 3]),
                                               SixelPercent(c.picture.dac[entry * 3 + 1]),
                                               SixelPercent(c.picture.dac[entry * 3 + 2])};
          if (image.pixels[static_cast<std::size_t>(y) * image.width + x] != expected) {
            ++wrong;
            ADD_FAILURE() << "pixel " << x << "," << y << " is not entry " << entry;
          }
        }
      }
      const tools::RgbImage decoded = Decode(c.picture.pixels, 320, 200, c.picture.dac, scale);
      ASSERT_EQ(decoded.width, 320 * scale);
      ExpectWithinOneLevel(decoded, c.picture.pixels, 320, c.picture.dac, scale);
    }
  }
}

// Every 6-bit value as every component somewhere, in the 256 entries, at scales 1 and 2.
TEST_F(SixelLibsixel, EveryPixelWithinOneLevelOfItsDacColour) {
  std::array<std::uint8_t, 768> dac{};
  for (int i = 0; i < 256; ++i) {
    dac[static_cast<std::size_t>(i) * 3] = static_cast<std::uint8_t>(i % 64);
    dac[static_cast<std::size_t>(i) * 3 + 1] = static_cast<std::uint8_t>((i * 5 + 7) % 64);
    dac[static_cast<std::size_t>(i) * 3 + 2] = static_cast<std::uint8_t>(63 - i / 4);
  }
  const int width = 320;
  const int height = 200;
  std::vector<std::uint8_t> pixels;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // Flat squares in one half, every neighbour different in the other.
      pixels.push_back(static_cast<std::uint8_t>(x < 160 ? (x / 10 + (y / 10) * 16) % 256
                                                         : (x * 7 + y * 13) % 256));
    }
  }
  for (const int scale : {1, 2}) {
    SCOPED_TRACE(scale);
    const tools::RgbImage image = Decode(pixels, width, height, dac, scale);
    ASSERT_EQ(image.width, width * scale);
    ASSERT_EQ(image.height, height * scale);
    ExpectWithinOneLevel(image, pixels, width, dac, scale);
  }
}

}  // namespace
}  // namespace vek
