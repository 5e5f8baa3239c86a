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

// Empty columns inside one colour's stretch of a band that split it into two pieces, so another
// colour can be drawn in the gap in the same pass. A skip over a gap ("!n?") costs three to four
// bytes; a shorter gap is drawn as empty sixels of the piece itself.
constexpr int kPieceGap = 8;

// One colour's columns [start, end) of a band, drawn in one go.
struct Piece {
  int start;
  int end;
  int colour;  // the register
};

}  // namespace

int SixelPercent(std::uint8_t value) {
  // Terminals turn a percent p into 8 bits either as p * 255 / 100 truncated (xterm) or rounded
  // (mlterm, libsixel). Each percent is the one whose both readings are nearest the 6-bit value's
  // 8-bit width, round(v * 255 / 63); every value but 6 lands within 1 level both ways. For 6
  // (24) no percent does: 9 % reads as 22 or 23, 10 % as 25 or 26; 9 % keeps rounding terminals
  // within 1.
  static constexpr std::array<std::uint8_t, 64> kPercent = {
      0,  2,  3,  5,  6,  8,  9,  11, 13, 14, 16, 18, 19, 21, 22, 24, 26, 27, 29, 30, 32, 33,
      35, 37, 38, 40, 41, 43, 44, 46, 48, 49, 51, 53, 54, 56, 57, 59, 60, 62, 64, 65, 67, 68,
      70, 71, 73, 75, 76, 78, 79, 81, 82, 84, 86, 88, 89, 91, 92, 94, 95, 97, 99, 100};
  return kPercent[value & 0x3F];
}

std::string EncodeSixel(std::span<const std::uint8_t> pixels, int width, int height,
                        std::span<const std::uint8_t, 768> dac, int scale) {
  scale = std::max(scale, 1);
  const int outWidth = width * scale;
  const int outHeight = height * scale;
  std::string out;
  out.reserve(static_cast<std::size_t>(outWidth) * static_cast<std::size_t>(outHeight) / 6);
  // P1 = 9: square pixels; P2 = 1: pixels never drawn keep the background. Raster attributes:
  // aspect 1:1 and the exact size, so the terminal reserves no more than the picture.
  out += "\x1bP9;1q\"1;1;";
  AppendNumber(out, outWidth);
  out += ';';
  AppendNumber(out, outHeight);

  // Entries of the same colour share one register, and the registers are numbered from the
  // colour in the most bands down: a colour is selected about once a band it is in, so the
  // colours selected most often get the shortest numbers.
  std::array<int, 256> count{};
  for (int i = 0; i < width * height; ++i) ++count[pixels[static_cast<std::size_t>(i)]];
  std::array<int, 256> sameAs{};  // the first entry with this entry's colour
  for (int c = 0; c < 256; ++c) {
    sameAs[static_cast<std::size_t>(c)] = c;
    if (count[static_cast<std::size_t>(c)] == 0) continue;
    const std::uint8_t* rgb = &dac[static_cast<std::size_t>(c) * 3];
    for (int d = 0; d < c; ++d) {
      const std::uint8_t* other = &dac[static_cast<std::size_t>(d) * 3];
      if (count[static_cast<std::size_t>(d)] > 0 && sameAs[static_cast<std::size_t>(d)] == d &&
          ((rgb[0] ^ other[0]) & 0x3F) == 0 && ((rgb[1] ^ other[1]) & 0x3F) == 0 &&
          ((rgb[2] ^ other[2]) & 0x3F) == 0) {
        sameAs[static_cast<std::size_t>(c)] = d;
        break;
      }
    }
  }
  std::array<int, 256> bands{};
  for (int bandTop = 0; bandTop < outHeight; bandTop += 6) {
    std::array<bool, 256> in{};
    const int sourceEnd = std::min(height, (bandTop + 6 + scale - 1) / scale);
    for (int y = bandTop / scale; y < sourceEnd; ++y) {
      const std::uint8_t* row = pixels.data() + static_cast<std::size_t>(y) * width;
      for (int x = 0; x < width; ++x) in[static_cast<std::size_t>(sameAs[row[x]])] = true;
    }
    for (int c = 0; c < 256; ++c) bands[static_cast<std::size_t>(c)] += in[static_cast<std::size_t>(c)];
  }
  std::vector<int> colours;
  for (int c = 0; c < 256; ++c) {
    if (bands[static_cast<std::size_t>(c)] > 0) colours.push_back(c);
  }
  std::stable_sort(colours.begin(), colours.end(), [&](int a, int b) {
    return bands[static_cast<std::size_t>(a)] > bands[static_cast<std::size_t>(b)];
  });
  std::array<int, 256> registerOf{};
  for (std::size_t r = 0; r < colours.size(); ++r) {
    const int c = colours[r];
    registerOf[static_cast<std::size_t>(c)] = static_cast<int>(r);
    out += '#';
    AppendNumber(out, static_cast<int>(r));
    out += ";2;";
    AppendNumber(out, SixelPercent(dac[static_cast<std::size_t>(c) * 3]));
    out += ';';
    AppendNumber(out, SixelPercent(dac[static_cast<std::size_t>(c) * 3 + 1]));
    out += ';';
    AppendNumber(out, SixelPercent(dac[static_cast<std::size_t>(c) * 3 + 2]));
  }
  for (int c = 0; c < 256; ++c) {
    registerOf[static_cast<std::size_t>(c)] =
        registerOf[static_cast<std::size_t>(sameAs[static_cast<std::size_t>(c)])];
  }

  // Per band of six rows: each register's sixels, column by column; then its pieces, drawn in
  // passes from left to right, each pass taking the next piece that starts at or after where the
  // last one ended, so one pass carries as many colours as fit side by side.
  const std::size_t registers = colours.size();
  std::vector<std::uint8_t> bits(registers * static_cast<std::size_t>(outWidth));
  std::vector<int> first(registers);
  std::vector<int> last(registers);
  std::vector<int> present;
  std::vector<Piece> pieces;
  std::vector<std::vector<int>> waiting(static_cast<std::size_t>(outWidth));
  int selected = -1;                      // the register selected now, across bands
  for (int bandTop = 0; bandTop < outHeight; bandTop += 6) {
    if (bandTop > 0) out += '-';
    present.clear();
    std::fill(first.begin(), first.end(), outWidth);
    std::fill(last.begin(), last.end(), -1);
    const int bandRows = std::min(6, outHeight - bandTop);
    for (int k = 0; k < bandRows; ++k) {
      const int sourceRow = (bandTop + k) / scale;
      const std::uint8_t* row = pixels.data() + static_cast<std::size_t>(sourceRow) * width;
      const auto bit = static_cast<std::uint8_t>(1 << k);
      for (int x = 0; x < outWidth; ++x) {
        const int r = registerOf[row[x / scale]];
        if (last[static_cast<std::size_t>(r)] < 0) {
          present.push_back(r);
          first[static_cast<std::size_t>(r)] = x;
        }
        first[static_cast<std::size_t>(r)] = std::min(first[static_cast<std::size_t>(r)], x);
        last[static_cast<std::size_t>(r)] = std::max(last[static_cast<std::size_t>(r)], x);
        bits[static_cast<std::size_t>(r) * outWidth + x] |= bit;
      }
    }
    pieces.clear();
    for (const int r : present) {
      const std::uint8_t* line = bits.data() + static_cast<std::size_t>(r) * outWidth;
      int start = first[static_cast<std::size_t>(r)];
      int x = start;
      const int end = last[static_cast<std::size_t>(r)] + 1;
      while (x < end) {
        // Find the next gap of kPieceGap empty columns or more.
        int gapStart = x;
        while (gapStart < end && line[gapStart] != 0) ++gapStart;
        int gapEnd = gapStart;
        while (gapEnd < end && line[gapEnd] == 0) ++gapEnd;
        if (gapStart == end) {
          pieces.push_back({start, end, r});
          break;
        }
        if (gapEnd - gapStart >= kPieceGap) {
          pieces.push_back({start, gapStart, r});
          start = gapEnd;
        }
        x = gapEnd;
      }
    }
    // The pieces waiting, by the column they start in; `leftmost` is the first column whose
    // list may still hold one.
    for (auto& list : waiting) list.clear();
    for (std::size_t i = 0; i < pieces.size(); ++i) {
      waiting[static_cast<std::size_t>(pieces[i].start)].push_back(static_cast<int>(i));
    }
    std::size_t left = pieces.size();
    int leftmost = 0;
    int x = 0;
    while (left > 0) {
      int column = x;
      while (column < outWidth && waiting[static_cast<std::size_t>(column)].empty()) ++column;
      if (column == outWidth) {
        out += '$';
        x = 0;
        while (waiting[static_cast<std::size_t>(leftmost)].empty()) ++leftmost;
        column = leftmost;
      }
      // Of the pieces that start in the same column, the selected colour's saves a selection.
      std::vector<int>& list = waiting[static_cast<std::size_t>(column)];
      std::size_t pick = list.size() - 1;
      for (std::size_t k = 0; k < list.size(); ++k) {
        if (pieces[static_cast<std::size_t>(list[k])].colour == selected) pick = k;
      }
      const Piece piece = pieces[static_cast<std::size_t>(list[pick])];
      list[pick] = list.back();
      list.pop_back();
      --left;
      if (piece.colour != selected) {
        out += '#';
        AppendNumber(out, piece.colour);
        selected = piece.colour;
      }
      if (piece.start > x) AppendRun(out, '?', piece.start - x);
      std::uint8_t* line = bits.data() + static_cast<std::size_t>(piece.colour) * outWidth;
      char runChar = 0;
      int runLength = 0;
      for (int at = piece.start; at < piece.end; ++at) {
        const char sixel = static_cast<char>(63 + line[at]);
        line[at] = 0;
        if (sixel == runChar) {
          ++runLength;
        } else {
          if (runLength > 0) AppendRun(out, runChar, runLength);
          runChar = sixel;
          runLength = 1;
        }
      }
      if (runLength > 0) AppendRun(out, runChar, runLength);
      x = piece.end;
    }
  }
  out += "\x1b\\";
  return out;
}

}  // namespace vek
