// Palette PNGs as the tools write them, read back by libpng.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

#include "common/png_io.h"
#include "temporary_directory.h"

namespace vek::tools {
namespace {

class PalettePngTest : public TemporaryDirectoryTest {};

// Every pixel comes back as its palette entry's colour, at each depth the palette leads to (1, 2,
// 4 and 8 bits a pixel), for rows that end inside a packed group of eight pixels and inside a
// byte, and in both of zlib's settings.
TEST_F(PalettePngTest, EveryPixelComesBackAtEveryDepthAndWidth) {
  std::mt19937 random(32);
  for (const int entries : {2, 3, 4, 5, 16, 17, 256}) {
    for (const int width : {1, 3, 7, 8, 9, 15, 17, 640}) {
      for (const PngDeflate deflate : {PngDeflate::Smallest, PngDeflate::Runs}) {
        SCOPED_TRACE("entries " + std::to_string(entries) + ", width " + std::to_string(width) +
                     (deflate == PngDeflate::Runs ? ", runs" : ", smallest"));
        IndexedImage image{width, 3, {}, {}};
        for (int entry = 0; entry < entries; ++entry) {
          image.palette.push_back(static_cast<std::uint8_t>(entry));
          image.palette.push_back(static_cast<std::uint8_t>(255 - entry));
          image.palette.push_back(static_cast<std::uint8_t>(entry * 7));
        }
        for (int i = 0; i < width * image.height; ++i) {
          image.pixels.push_back(static_cast<std::uint8_t>(random() % entries));
        }
        const std::filesystem::path path = Directory() / "picture.png";
        WritePng(path, image, Force::Yes, deflate);
        const RgbImage read = ReadPng(path);
        ASSERT_EQ(read.width, width);
        ASSERT_EQ(read.height, image.height);
        int wrong = 0;
        for (std::size_t i = 0; i < image.pixels.size(); ++i) {
          for (std::size_t c = 0; c < 3; ++c) {
            wrong += read.rgb[i * 3 + c] != image.palette[image.pixels[i] * 3u + c];
          }
        }
        EXPECT_EQ(wrong, 0);
      }
    }
  }
}

}  // namespace
}  // namespace vek::tools
