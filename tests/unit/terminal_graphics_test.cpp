// The picture encoders of the terminal back end, decoded back: sixel and kitty images give every
// PC pixel as a square of scale x scale terminal pixels in the colour of its DAC entry.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/terminal/kitty.h"
#include "platform/terminal/sixel.h"

namespace vek {
namespace {

// Builds a synthetic picture, runs it through an encoder, decodes the text with a small decoder
// written here, and compares every terminal pixel with the DAC entry it came from. Both decoders
// fill the same image type, but its components keep the encoding's own range: 0 to 100 for sixel,
// 0 to 255 for kitty. Each test therefore scales the 6-bit DAC value to that range before
// comparing. The decoders check the format's framing as they go and report through EXPECT, so a
// malformed stream fails the test that called them. A last test looks only at how the kitty
// payload is split.
struct Image {
  int width = 0;
  int height = 0;
  std::vector<std::array<int, 3>> pixels;  // per pixel: the colour as the encoding gives it
};

// A small sixel decoder: colour definitions "#n;2;r;g;b" (percent), colour selection "#n",
// sixel characters, "!n" repeats, "$" back to the band's start, "-" the next band.
Image DecodeSixel(const std::string& s) {
  Image image;
  std::size_t i = s.find('q');
  EXPECT_EQ(s.substr(0, 2), "\x1bP");
  EXPECT_NE(i, std::string::npos);
  ++i;
  // Reads digits from i and leaves i on the first character that is not one; with no digits it
  // gives 0.
  const auto number = [&] {
    int v = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') v = v * 10 + (s[i++] - '0');
    return v;
  };
  if (s[i] == '"') {
    ++i;
    // The first two raster attributes are the pixel aspect ratio and are passed over; the next two
    // are the width and height.
    number();
    ++i;
    number();
    ++i;
    image.width = number();
    ++i;
    image.height = number();
    // -1 lies outside the 0 to 100 range, so a pixel that no sixel paints can never equal an
    // expected colour.
    image.pixels.assign(static_cast<std::size_t>(image.width) * image.height, {-1, -1, -1});
  }
  std::map<int, std::array<int, 3>> registers;
  int colour = 0;
  int x = 0;
  int band = 0;
  while (i < s.size()) {
    const char c = s[i];
    if (c == '\x1b') break;
    if (c == '#') {
      ++i;
      colour = number();
      // With parameters the register is defined, without them only selected; either way it is the
      // current colour afterwards.
      if (i < s.size() && s[i] == ';') {
        ++i;
        number();  // 2: RGB
        std::array<int, 3> rgb{};
        for (int k = 0; k < 3; ++k) {
          ++i;
          rgb[static_cast<std::size_t>(k)] = number();
        }
        registers[colour] = rgb;
      }
      continue;
    }
    if (c == '$') {
      x = 0;
      ++i;
      continue;
    }
    if (c == '-') {
      x = 0;
      ++band;
      ++i;
      continue;
    }
    int repeat = 1;
    if (c == '!') {
      ++i;
      repeat = number();
    }
    // The character less 63 gives six bits, the lowest being the top row: '@' (64) paints only the
    // top pixel, '~' (126) all six.
    const int bits = s[i] - 63;
    ++i;
    for (int r = 0; r < repeat; ++r, ++x) {
      for (int k = 0; k < 6; ++k) {
        const int y = band * 6 + k;
        // Clear bits leave the pixel alone, so colours drawn after a "$" add to the same band. The
        // bounds drop the unused rows of a last band: of 21 rows, the fourth band covers 18 to 23
        // and keeps 18 to 20.
        if ((bits & (1 << k)) && x < image.width && y < image.height) {
          image.pixels[static_cast<std::size_t>(y) * image.width + x] = registers[colour];
        }
      }
    }
  }
  return image;
}

// Collects 6 bits a character and emits a byte once 8 are there: "TW" is 19 and 22, together 1238,
// and 1238 >> 4 gives 77. Padding and other foreign characters are skipped, and leftover bits are
// dropped.
std::vector<std::uint8_t> Base64Decode(const std::string& text) {
  std::vector<std::uint8_t> out;
  std::uint32_t buffer = 0;
  int bits = 0;
  for (char c : text) {
    int v;
    if (c >= 'A' && c <= 'Z') v = c - 'A';
    else if (c >= 'a' && c <= 'z') v = c - 'a' + 26;
    else if (c >= '0' && c <= '9') v = c - '0' + 52;
    else if (c == '+') v = 62;
    else if (c == '/') v = 63;
    else continue;
    buffer = (buffer << 6) | static_cast<std::uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<std::uint8_t>(buffer >> bits));
    }
  }
  return out;
}

// The payload of the kitty image commands (a=T first, then m= chunks), with its size.
Image DecodeKitty(const std::string& s) {
  Image image;
  std::string payload;
  std::size_t at = 0;
  while ((at = s.find("\x1b_G", at)) != std::string::npos) {
    const std::size_t semicolon = s.find(';', at);
    const std::size_t end = s.find("\x1b\\", at);
    // A command without a payload has its next semicolon in a later command or nowhere (npos, the
    // largest value), so its keys then run to the terminator.
    const std::string keys = s.substr(at + 3, (semicolon < end ? semicolon : end) - at - 3);
    if (keys.find("a=T") != std::string::npos) {
      image.width = std::stoi(keys.substr(keys.find("s=") + 2));
      image.height = std::stoi(keys.substr(keys.find("v=") + 2));
      EXPECT_NE(keys.find("f=24"), std::string::npos);
      EXPECT_NE(keys.find("q=2"), std::string::npos) << "the terminal must not answer";
    }
    if (semicolon < end && (keys.find("m=") != std::string::npos)) {
      payload += s.substr(semicolon + 1, end - semicolon - 1);
    }
    at = end + 2;
  }
  // Decoded only after joining, so a base64 group may span two chunks.
  const auto rgb = Base64Decode(payload);
  EXPECT_EQ(rgb.size(), static_cast<std::size_t>(image.width) * image.height * 3);
  for (std::size_t p = 0; p + 2 < rgb.size(); p += 3) image.pixels.push_back({rgb[p], rgb[p + 1], rgb[p + 2]});
  return image;
}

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
    for (int x = 0; x < width; ++x) p.pixels.push_back(static_cast<std::uint8_t>((x * 7 + y * 13) % 256));
  }
  // The first component holds the entry's low six bits and the third its high six, so no two
  // entries share a colour and a mixed-up entry always shows.
  for (int i = 0; i < 256; ++i) {
    p.dac[static_cast<std::size_t>(i) * 3] = static_cast<std::uint8_t>(i % 64);
    p.dac[static_cast<std::size_t>(i) * 3 + 1] = static_cast<std::uint8_t>((i * 5) % 64);
    p.dac[static_cast<std::size_t>(i) * 3 + 2] = static_cast<std::uint8_t>(63 - i / 4);
  }
  return p;
}

TEST(TerminalGraphics, SixelGivesEveryPixelItsDacColourAtEachScale) {
  for (const auto& [width, height, scale] : {std::array<int, 3>{320, 200, 1},
                                             std::array<int, 3>{320, 200, 2},
                                             std::array<int, 3>{13, 7, 3}}) {
    SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height) + " scale " + std::to_string(scale));
    const Picture p = TestPicture(width, height);
    const Image image = DecodeSixel(EncodeSixel(p.pixels, width, height, p.dac, scale));
    // Asserted before the loops, which index the source picture by the decoded size.
    ASSERT_EQ(image.width, width * scale);
    ASSERT_EQ(image.height, height * scale);
    int wrong = 0;
    for (int y = 0; y < image.height && wrong < 5; ++y) {
      for (int x = 0; x < image.width && wrong < 5; ++x) {
        const std::size_t entry = p.pixels[static_cast<std::size_t>(y / scale) * width + x / scale];
        std::array<int, 3> expected{};
        // Adding 31, half of 63 rounded down, rounds to the nearest percent: 1 gives 131 / 63 = 2,
        // and 63 gives 100.
        for (int k = 0; k < 3; ++k) expected[static_cast<std::size_t>(k)] = (p.dac[entry * 3 + k] * 100 + 31) / 63;
        if (image.pixels[static_cast<std::size_t>(y) * image.width + x] != expected) {
          ++wrong;
          ADD_FAILURE() << "pixel " << x << "," << y << " of entry " << entry;
        }
      }
    }
  }
}

TEST(TerminalGraphics, KittyGivesEveryPixelItsDacColourAtEachScale) {
  for (const int scale : {1, 2}) {
    SCOPED_TRACE(scale);
    const Picture p = TestPicture(320, 200);
    const Image image = DecodeKitty(EncodeKitty(p.pixels, 320, 200, p.dac, scale));
    ASSERT_EQ(image.width, 320 * scale);
    ASSERT_EQ(image.height, 200 * scale);
    // Here the pixel count comes from the payload, not from the s and v keys, so it needs its own
    // check before indexing.
    ASSERT_EQ(image.pixels.size(), static_cast<std::size_t>(image.width) * image.height);
    int wrong = 0;
    for (int y = 0; y < image.height && wrong < 5; ++y) {
      for (int x = 0; x < image.width && wrong < 5; ++x) {
        const std::size_t entry = p.pixels[static_cast<std::size_t>(y / scale) * 320 + x / scale];
        std::array<int, 3> expected{};
        // The same rounding to 8 bits: 32 gives 8191 / 63 = 130.
        for (int k = 0; k < 3; ++k) expected[static_cast<std::size_t>(k)] = (p.dac[entry * 3 + k] * 255 + 31) / 63;
        if (image.pixels[static_cast<std::size_t>(y) * image.width + x] != expected) {
          ++wrong;
          ADD_FAILURE() << "pixel " << x << "," << y << " of entry " << entry;
        }
      }
    }
  }
}

TEST(TerminalGraphics, KittyChunksStayWithinTheProtocolsLimit) {
  const Picture p = TestPicture(320, 200);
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
  // Guards against a vacuous pass: 64000 pixels are 192000 bytes, or 256000 base64 characters, far
  // more than one chunk holds.
  EXPECT_GT(chunks, 2);
  // The last chunk says no more follow.
  EXPECT_NE(encoded.rfind("m=0;"), std::string::npos);
  // Fails too when no chunk says "m=1;", as npos exceeds every position.
  EXPECT_GT(encoded.rfind("m=0;"), encoded.rfind("m=1;"));
}

}  // namespace
}  // namespace vek
