#include "platform/terminal/sixel.h"

#include <algorithm>
#include <array>
#include <vector>

#include "platform/terminal/decimal.h"

namespace vek {
namespace {

// A run of one sixel character, with the repeat introducer where it is shorter.
void AppendRun(std::string& out, char sixel, int count) {
  if (count > 3) {
    out += '!';
    AppendNumber(out, count);
    out += sixel;
  } else {
    out.append(static_cast<std::size_t>(count), sixel);
  }
}

}  // namespace

std::string EncodeSixel(std::span<const std::uint8_t> pixels, int width, int height,
                        std::span<const std::uint8_t, 768> dac, int scale) {
  scale = std::max(scale, 1);
  const int outWidth = width * scale;
  const int outHeight = height * scale;
  std::string out;
  out.reserve(static_cast<std::size_t>(outWidth) * static_cast<std::size_t>(outHeight) / 3);
  // P1 = 9: square pixels; P2 = 1: pixels never drawn keep the background. Raster attributes:
  // aspect 1:1 and the exact size, so the terminal reserves no more than the picture.
  out += "\x1bP9;1q\"1;1;";
  AppendNumber(out, outWidth);
  out += ';';
  AppendNumber(out, outHeight);

  std::array<bool, 256> used{};
  for (int i = 0; i < width * height; ++i) used[pixels[static_cast<std::size_t>(i)]] = true;
  const auto percent = [](std::uint8_t v) { return ((v & 0x3F) * 100 + 31) / 63; };
  for (int c = 0; c < 256; ++c) {
    if (!used[static_cast<std::size_t>(c)]) continue;
    out += '#';
    AppendNumber(out, c);
    out += ";2;";
    AppendNumber(out, percent(dac[static_cast<std::size_t>(c) * 3]));
    out += ';';
    AppendNumber(out, percent(dac[static_cast<std::size_t>(c) * 3 + 1]));
    out += ';';
    AppendNumber(out, percent(dac[static_cast<std::size_t>(c) * 3 + 2]));
  }

  // Per band of six rows: for each colour in it, the bits of its pixels in each column.
  std::vector<std::uint8_t> bits(static_cast<std::size_t>(256) * static_cast<std::size_t>(outWidth));
  std::array<int, 256> first{};
  std::array<int, 256> last{};
  std::vector<int> colours;
  for (int bandTop = 0; bandTop < outHeight; bandTop += 6) {
    colours.clear();
    first.fill(outWidth);
    last.fill(-1);
    const int bandRows = std::min(6, outHeight - bandTop);
    for (int k = 0; k < bandRows; ++k) {
      const int sourceRow = (bandTop + k) / scale;
      const std::uint8_t* row = pixels.data() + static_cast<std::size_t>(sourceRow) * width;
      for (int x = 0; x < outWidth; ++x) {
        const std::uint8_t c = row[x / scale];
        if (last[c] < 0) colours.push_back(c);
        first[c] = std::min(first[c], x);
        last[c] = std::max(last[c], x);
        bits[static_cast<std::size_t>(c) * outWidth + x] |= static_cast<std::uint8_t>(1 << k);
      }
    }
    for (std::size_t n = 0; n < colours.size(); ++n) {
      const int c = colours[n];
      out += '#';
      AppendNumber(out, c);
      std::uint8_t* line = bits.data() + static_cast<std::size_t>(c) * outWidth;
      // Columns before the colour's first pixel are empty sixels ('?').
      if (first[c] > 0) AppendRun(out, '?', first[c]);
      char runChar = 0;
      int runLength = 0;
      for (int x = first[c]; x <= last[c]; ++x) {
        const char sixel = static_cast<char>(63 + line[x]);
        line[x] = 0;
        if (sixel == runChar) {
          ++runLength;
        } else {
          if (runLength > 0) AppendRun(out, runChar, runLength);
          runChar = sixel;
          runLength = 1;
        }
      }
      if (runLength > 0) AppendRun(out, runChar, runLength);
      out += n + 1 < colours.size() ? '$' : '-';
    }
  }
  out += "\x1b\\";
  return out;
}

}  // namespace vek
