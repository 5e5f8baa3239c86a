// Decoders of the terminal back end's pictures for the tests: sixel and kitty images back to
// pixels, each as the colour the encoding gives it (sixel: the register's percents; kitty: 8-bit
// RGB).
#pragma once

#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace vek {
namespace testing_pictures {

struct Image {
  int width = 0;
  int height = 0;
  std::vector<std::array<int, 3>> pixels;  // per pixel: the colour as the encoding gives it
  std::vector<std::uint8_t> alpha;         // kitty: per pixel, 255 opaque, 0 transparent
  std::string keys;                        // kitty: the keys of the command that shows it (a=T)
  int bitDepth = 0;                        // kitty: the PNG's bits a pixel
};

// A small sixel decoder: colour definitions "#n;2;r;g;b" (percent), which leave the selected
// register as it was (as xterm does), colour selection "#n",
// sixel characters, "!n" repeats, "$" back to the band's start, "-" the next band.
inline Image DecodeSixel(const std::string& s) {
  Image image;
  std::size_t i = s.find('q');
  EXPECT_EQ(s.substr(0, 2), "\x1bP");
  EXPECT_NE(i, std::string::npos);
  ++i;
  const auto number = [&] {
    int v = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') v = v * 10 + (s[i++] - '0');
    return v;
  };
  if (s[i] == '"') {
    ++i;
    number();
    ++i;
    number();
    ++i;
    image.width = number();
    ++i;
    image.height = number();
    image.pixels.assign(static_cast<std::size_t>(image.width) * image.height, {-1, -1, -1});
  }
  // Pixels drawn before any register is selected get -2s, which no colour expects.
  std::map<int, std::array<int, 3>> registers{{-1, {-2, -2, -2}}};
  int colour = -1;
  int x = 0;
  int band = 0;
  while (i < s.size()) {
    const char c = s[i];
    if (c == '\x1b') break;
    if (c == '#') {
      ++i;
      const int named = number();
      if (i >= s.size() || s[i] != ';') colour = named;
      if (i < s.size() && s[i] == ';') {
        ++i;
        number();  // 2: RGB
        std::array<int, 3> rgb{};
        for (int k = 0; k < 3; ++k) {
          ++i;
          rgb[static_cast<std::size_t>(k)] = number();
        }
        registers[named] = rgb;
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
    const int bits = s[i] - 63;
    ++i;
    for (int r = 0; r < repeat; ++r, ++x) {
      for (int k = 0; k < 6; ++k) {
        const int y = band * 6 + k;
        if ((bits & (1 << k)) && x < image.width && y < image.height) {
          image.pixels[static_cast<std::size_t>(y) * image.width + x] = registers[colour];
        }
      }
    }
  }
  return image;
}

inline std::vector<std::uint8_t> Base64Decode(const std::string& text) {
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

// The payload of the kitty image commands (a=T first, then m= chunks), with its size: a PNG
// (f=100), decoded by libpng, with each pixel's alpha.
inline Image DecodeKitty(const std::string& s, std::size_t* payloadBytes = nullptr) {
  Image image;
  std::string payload;
  std::size_t at = 0;
  while ((at = s.find("\x1b_G", at)) != std::string::npos) {
    const std::size_t semicolon = s.find(';', at);
    const std::size_t end = s.find("\x1b\\", at);
    const std::string keys = s.substr(at + 3, (semicolon < end ? semicolon : end) - at - 3);
    if (keys.find("a=T") != std::string::npos) {
      image.keys = keys;
      EXPECT_NE(keys.find("f=100"), std::string::npos);
      EXPECT_NE(keys.find("q=2"), std::string::npos) << "the terminal must not answer";
    }
    if (semicolon < end && (keys.find("m=") != std::string::npos)) {
      payload += s.substr(semicolon + 1, end - semicolon - 1);
    }
    at = end + 2;
  }
  const std::vector<std::uint8_t> png = Base64Decode(payload);
  if (payloadBytes != nullptr) *payloadBytes = png.size();
  if (png.size() > 24) image.bitDepth = png[24];  // in IHDR, after the signature and its header
  png_image decoded{};
  decoded.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&decoded, png.data(), png.size())) {
    ADD_FAILURE() << "not a PNG: " << decoded.message;
    return image;
  }
  decoded.format = PNG_FORMAT_RGBA;
  std::vector<std::uint8_t> rgba(PNG_IMAGE_SIZE(decoded));
  EXPECT_TRUE(png_image_finish_read(&decoded, nullptr, rgba.data(), 0, nullptr)) << decoded.message;
  image.width = static_cast<int>(decoded.width);
  image.height = static_cast<int>(decoded.height);
  EXPECT_EQ(rgba.size(), static_cast<std::size_t>(image.width) * image.height * 4);
  for (std::size_t p = 0; p + 3 < rgba.size(); p += 4) {
    image.pixels.push_back({rgba[p], rgba[p + 1], rgba[p + 2]});
    image.alpha.push_back(rgba[p + 3]);
  }
  return image;
}

}  // namespace testing_pictures
}  // namespace vek
