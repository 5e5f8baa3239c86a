// The sixel encoder's pictures decoded by another decoder, libsixel's sixel2png: every pixel
// comes back as its DAC entry's colour widened to 8 bits, within 1 level.
#include "platform/picture/sixel.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/png_io.h"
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
}

}  // namespace
}  // namespace vek
