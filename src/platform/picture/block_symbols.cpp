#include "platform/picture/block_symbols.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "platform/pc/glyphs.h"
#include "platform/picture/decimal.h"
#include "platform/sequences/sequences.h"

namespace vek {
namespace {

using Rgb = std::array<std::uint8_t, 3>;

// Quadrants as bits: 1 upper left, 2 upper right, 4 lower left, 8 lower right.
constexpr char32_t kQuadrantGlyph[16] = {
    U' ',      U'\u2598', U'\u259D', U'\u2580', U'\u2596', U'\u258C', U'\u259E', U'\u259B',
    U'\u2597', U'\u259A', U'\u2590', U'\u259C', U'\u2584', U'\u2599', U'\u259F', U'\u2588'};

// One way of cutting a cell in two: part A (the pixels of `mask`, bit y * 8 + x) and part B (the
// rest). `glyphA` draws A in the foreground; `glyphB`, where one exists, draws B in it.
struct Partition {
  std::uint64_t mask;
  char32_t glyphA;
  char32_t glyphB;
};

constexpr std::uint64_t RowsFrom(std::size_t first) { return ~std::uint64_t{0} << (first * 8); }
constexpr std::uint64_t ColumnsBelow(std::size_t last) {
  const std::uint64_t row = (std::uint64_t{1} << last) - 1;
  return row * 0x0101010101010101ULL;
}
constexpr std::uint64_t Quadrants(int bits) {
  std::uint64_t mask = 0;
  if (bits & 1) mask |= ColumnsBelow(4) & ~RowsFrom(4);
  if (bits & 2) mask |= ~ColumnsBelow(4) & ~RowsFrom(4);
  if (bits & 4) mask |= ColumnsBelow(4) & RowsFrom(4);
  if (bits & 8) mask |= ~ColumnsBelow(4) & RowsFrom(4);
  return mask;
}

// Splits between rows (A below: the lower eighths), between columns (A on the left: the left
// eighths) and the quadrant sets that are no such split. Their order is the order of preference
// between two that fit a cell equally well.
constexpr std::size_t kRowSplits = 7;     // partitions 0..6: A is rows 1.. 7 and on
constexpr std::size_t kColumnSplits = 7;  // partitions 7..13: A is columns 0..c-1, c = 1..7
constexpr int kQuadrantSets[] = {1, 2, 4, 8, 9};
constexpr std::size_t kPartitions = kRowSplits + kColumnSplits + 5;

constexpr std::array<Partition, kPartitions> MakePartitions() {
  std::array<Partition, kPartitions> all{};
  for (std::size_t r = 1; r <= 7; ++r) {
    all[r - 1] = {RowsFrom(r), static_cast<char32_t>(0x2580 + 8 - r),
                  r == 4   ? U'\u2580'
                  : r == 1 ? U'\u2594'
                           : U'\0'};
  }
  for (std::size_t c = 1; c <= 7; ++c) {
    all[kRowSplits + c - 1] = {ColumnsBelow(c), static_cast<char32_t>(0x2590 - c),
                               c == 4   ? U'\u2590'
                               : c == 7 ? U'\u2595'
                                        : U'\0'};
  }
  for (std::size_t q = 0; q < 5; ++q) {
    const int bits = kQuadrantSets[q];
    all[kRowSplits + kColumnSplits + q] = {Quadrants(bits), kQuadrantGlyph[bits],
                                           kQuadrantGlyph[15 - bits]};
  }
  return all;
}
constexpr std::array<Partition, kPartitions> kPartitionTable = MakePartitions();

// How many partitions, the best by their squared error, are weighed by the absolute one.
constexpr int kCandidates = 2;

// The pixels of a part of a cell, as a byte a pixel: 0xFF where it is the part's, 0 where not.
using PartMask = std::array<std::uint8_t, 64>;

constexpr std::array<std::array<PartMask, 2>, kPartitions> MakePartMasks() {
  std::array<std::array<PartMask, 2>, kPartitions> masks{};
  for (std::size_t p = 0; p < kPartitions; ++p) {
    for (std::size_t i = 0; i < 64; ++i) {
      const bool inA = (kPartitionTable[p].mask >> i) & 1;
      masks[p][0][i] = inA ? 0xFF : 0;
      masks[p][1][i] = inA ? 0 : 0xFF;
    }
  }
  return masks;
}
constexpr std::array<std::array<PartMask, 2>, kPartitions> kPartMasks = MakePartMasks();

// A cell's pixels, one channel after the other.
using Planes = std::array<std::array<std::uint8_t, 64>, 3>;

// The sum of |value - level| over the pixels of `mask`. A whole cell each time, as the absolute
// difference of the masked values and the masked level, which the compiler makes a few vector
// instructions (a sum of absolute differences).
int Distance(const std::array<std::uint8_t, 64>& values, int level, const PartMask& mask) {
  const auto at = static_cast<std::uint8_t>(level);
  int total = 0;
  for (std::size_t i = 0; i < 64; ++i) {
    total += std::abs(int{static_cast<std::uint8_t>(values[i] & mask[i])} -
                      int{static_cast<std::uint8_t>(at & mask[i])});
  }
  return total;
}

// The index in [0, n) where the convex `cost` is least, searched from `start`; the lower index of
// two equal costs.
template <typename Cost>
int ConvexMinimum(int n, int start, const Cost& cost, int& least) {
  int at = std::clamp(start, 0, n - 1);
  int here = cost(at);
  while (at > 0) {
    const int lower = cost(at - 1);
    if (lower > here) break;
    --at;
    here = lower;
  }
  while (at + 1 < n) {
    const int higher = cost(at + 1);
    if (higher >= here) break;
    ++at;
    here = higher;
  }
  least = here;
  return at;
}

// The cube's level nearest to each 8-bit value (the lower of two as near).
constexpr std::array<std::uint8_t, 256> kNearestCubeLevel = [] {
  std::array<std::uint8_t, 256> nearest{};
  for (int value = 0; value < 256; ++value) {
    std::uint8_t best = 0;
    for (std::uint8_t i = 1; i < 6; ++i) {
      const int d = kCubeLevels[i] - value;
      const int e = kCubeLevels[best] - value;
      if ((d < 0 ? -d : d) < (e < 0 ? -e : e)) best = i;
    }
    nearest[static_cast<std::size_t>(value)] = best;
  }
  return nearest;
}();

struct PartColour {
  Rgb rgb{};
  int index = -1;
  int error = 0;
};

// A part of a cell: its pixels, how many and their sums.
struct Part {
  const Planes& planes;
  const PartMask& mask;
  int count;
  std::array<int, 3> sum;
};

// The colour of the 256-colour table (16..255) that leaves the least absolute error over the
// part's pixels. Both the cube's error (one level a channel) and the grey ramp's are convex in
// their levels, so each is searched from the level of the part's mean.
PartColour BestIndexed(const Part& part) {
  PartColour best;
  int cubeError = 0;
  std::array<int, 3> level{};
  for (std::size_t k = 0; k < 3; ++k) {
    const int mean = (part.sum[k] + part.count / 2) / part.count;
    int least = 0;
    level[k] = ConvexMinimum(
        6, kNearestCubeLevel[static_cast<std::size_t>(mean)],
        [&](int i) { return Distance(part.planes[k], kCubeLevels[i], part.mask); }, least);
    cubeError += least;
  }
  // No grey leaves less error than the spread of the part's means over the three channels: for
  // a grey g, sum |x - g| over a channel is at least |sum - count * g|, and those of the three
  // channels add up to at least the largest sum less the smallest.
  const int spread = std::max({part.sum[0], part.sum[1], part.sum[2]}) -
                     std::min({part.sum[0], part.sum[1], part.sum[2]});
  int greyError = cubeError;
  int greyIndex = 0;
  if (spread < cubeError) {
    const int grey =
        (part.sum[0] + part.sum[1] + part.sum[2] + part.count * 3 / 2) / (part.count * 3);
    greyIndex = ConvexMinimum(
        24, (grey - 3) / 10,
        [&](int i) {
          return Distance(part.planes[0], GreyLevel(i), part.mask) +
                 Distance(part.planes[1], GreyLevel(i), part.mask) +
                 Distance(part.planes[2], GreyLevel(i), part.mask);
        },
        greyError);
  }
  if (greyError < cubeError) {
    const auto g = static_cast<std::uint8_t>(GreyLevel(greyIndex));
    best.rgb = {g, g, g};
    best.index = 232 + greyIndex;
    best.error = greyError;
  } else {
    for (std::size_t k = 0; k < 3; ++k)
      best.rgb[k] = static_cast<std::uint8_t>(kCubeLevels[level[k]]);
    best.index = 16 + 36 * level[0] + 6 * level[1] + level[2];
    best.error = cubeError;
  }
  return best;
}

// How many of the pixels of `mask` are at most `level`: counted in 16 byte lanes (4 at most
// each), which the compiler keeps in one vector register.
int CountAtMost(const std::array<std::uint8_t, 64>& values, int level, const PartMask& mask) {
  const auto at = static_cast<std::uint8_t>(level);
  std::array<std::uint8_t, 16> lanes{};
  for (std::size_t j = 0; j < 64; j += 16) {
    for (std::size_t i = 0; i < 16; ++i) {
      lanes[i] =
          static_cast<std::uint8_t>(lanes[i] + ((values[j + i] <= at ? 1 : 0) & mask[j + i]));
    }
  }
  int count = 0;
  for (const std::uint8_t lane : lanes) count += lane;
  return count;
}

// The colour of 24-bit components that leaves the least absolute error over the part's pixels:
// the median of each channel (the lower middle value of an even count), found by halving the
// range between the part's least and greatest value.
PartColour BestTrue(const Part& part) {
  PartColour best;
  const int half = (part.count + 1) / 2;
  for (std::size_t k = 0; k < 3; ++k) {
    std::uint8_t least = 0xFF;
    std::uint8_t greatest = 0;
    for (std::size_t i = 0; i < 64; ++i) {
      least = std::min(least, static_cast<std::uint8_t>(part.planes[k][i] | ~part.mask[i]));
      greatest = std::max(greatest, static_cast<std::uint8_t>(part.planes[k][i] & part.mask[i]));
    }
    int low = least;
    int high = greatest;
    while (low < high) {
      const int middle = (low + high) / 2;
      if (CountAtMost(part.planes[k], middle, part.mask) >= half) {
        high = middle;
      } else {
        low = middle + 1;
      }
    }
    best.rgb[k] = static_cast<std::uint8_t>(low);
    best.error += Distance(part.planes[k], low, part.mask);
  }
  return best;
}

struct Fit {
  int partition = -1;  // -1: one colour over the cell (in `b`)
  PartColour a;
  PartColour b;
};

bool SameColour(const PartColour& x, const PartColour& y, SymbolColours colours) {
  return colours == SymbolColours::Indexed256 ? x.index == y.index : x.rgb == y.rgb;
}

// The whole cell as one part.
constexpr PartMask kWholeCell = [] {
  PartMask all{};
  all.fill(0xFF);
  return all;
}();

// The colour of a cell all of one colour.
PartColour UniformColour(const Rgb& rgb, SymbolColours colours) {
  if (colours == SymbolColours::TrueColour) return {rgb, -1, 0};
  Planes planes{};
  for (std::size_t k = 0; k < 3; ++k) planes[k].fill(rgb[k]);
  return BestIndexed({planes, kWholeCell, 64, {rgb[0] * 64, rgb[1] * 64, rgb[2] * 64}});
}

// The partition and colours that fit the cell's pixels best, for a cell of more than one colour.
Fit FitPlanes(const Planes& planes, SymbolColours colours) {
  // Sums of the half rows (the quadrants are made of them), the rows and the columns, for the
  // squared error of every partition.
  std::array<std::array<int, 3>, 16> halfRowSum{};
  std::array<std::array<int, 3>, 8> columnSum{};
  for (std::size_t k = 0; k < 3; ++k) {
    const std::array<std::uint8_t, 64>& plane = planes[k];
    for (std::size_t h = 0; h < 16; ++h) {
      halfRowSum[h][k] = plane[h * 4] + plane[h * 4 + 1] + plane[h * 4 + 2] + plane[h * 4 + 3];
    }
    for (std::size_t x = 0; x < 8; ++x) {
      int sum = 0;
      for (std::size_t y = 0; y < 8; ++y) sum += plane[y * 8 + x];
      columnSum[x][k] = sum;
    }
  }
  std::array<std::array<int, 3>, 8> rowSum{};
  std::array<std::array<int, 3>, 4> quadrantSum{};
  std::array<int, 3> total{};
  for (std::size_t y = 0; y < 8; ++y) {
    for (std::size_t k = 0; k < 3; ++k) {
      rowSum[y][k] = halfRowSum[y * 2][k] + halfRowSum[y * 2 + 1][k];
      quadrantSum[y >= 4 ? 2 : 0][k] += halfRowSum[y * 2][k];
      quadrantSum[y >= 4 ? 3 : 1][k] += halfRowSum[y * 2 + 1][k];
      total[k] += rowSum[y][k];
    }
  }
  // The squared error of a partition is the sum of the squares less what the parts' means
  // explain: sum over parts and channels of sum^2 / count. The larger that, the better.
  std::array<std::array<int, 3>, kPartitions> sumA{};
  std::array<int, kPartitions> countA{};
  std::array<double, kPartitions> explained{};
  for (std::size_t p = 0; p < kPartitions; ++p) {
    std::array<int, 3>& a = sumA[p];
    int& count = countA[p];
    if (p < kRowSplits) {
      for (std::size_t y = p + 1; y < 8; ++y) {
        for (std::size_t k = 0; k < 3; ++k) a[k] += rowSum[y][k];
      }
      count = static_cast<int>(8 * (7 - p));
    } else if (p < kRowSplits + kColumnSplits) {
      const std::size_t columns = p - kRowSplits + 1;
      for (std::size_t x = 0; x < columns; ++x) {
        for (std::size_t k = 0; k < 3; ++k) a[k] += columnSum[x][k];
      }
      count = static_cast<int>(8 * columns);
    } else {
      const int bits = kQuadrantSets[p - kRowSplits - kColumnSplits];
      for (std::size_t q = 0; q < 4; ++q) {
        if ((bits >> q) & 1) {
          for (std::size_t k = 0; k < 3; ++k) a[k] += quadrantSum[q][k];
          count += 16;
        }
      }
    }
    const double perA = 1.0 / count;
    const double perB = 1.0 / (64 - count);
    double value = 0;
    for (std::size_t k = 0; k < 3; ++k) {
      const double sa = a[k];
      const double sb = total[k] - a[k];
      value += sa * sa * perA + sb * sb * perB;
    }
    explained[p] = value;
  }
  std::array<int, kCandidates> candidates{};
  int found = 0;
  for (int p = 0; p < static_cast<int>(kPartitions); ++p) {
    int at = found < kCandidates ? found++ : kCandidates;
    while (at > 0 && explained[static_cast<std::size_t>(p)] >
                         explained[static_cast<std::size_t>(candidates[at - 1])]) {
      if (at < kCandidates) candidates[at] = candidates[at - 1];
      --at;
    }
    if (at < kCandidates) candidates[at] = p;
  }
  Fit best;
  int bestError = 0;
  for (int c = 0; c < found; ++c) {
    const auto p = static_cast<std::size_t>(candidates[c]);
    std::array<int, 3> sumB{};
    for (std::size_t k = 0; k < 3; ++k) sumB[k] = total[k] - sumA[p][k];
    const Part a{planes, kPartMasks[p][0], countA[p], sumA[p]};
    const Part b{planes, kPartMasks[p][1], 64 - countA[p], sumB};
    Fit fit;
    fit.partition = candidates[c];
    fit.a = colours == SymbolColours::Indexed256 ? BestIndexed(a) : BestTrue(a);
    fit.b = colours == SymbolColours::Indexed256 ? BestIndexed(b) : BestTrue(b);
    const int error = fit.a.error + fit.b.error;
    if (best.partition < 0 || error < bestError) {
      best = fit;
      bestError = error;
    }
  }
  if (SameColour(best.a, best.b, colours)) best.partition = -1;
  return best;
}

Fit FitCell(const Planes& planes, SymbolColours colours) {
  bool uniform = true;
  for (std::size_t k = 0; k < 3; ++k) {
    for (std::size_t i = 1; i < 64; ++i) uniform &= planes[k][i] == planes[k][0];
  }
  if (!uniform) return FitPlanes(planes, colours);
  Fit fit;
  fit.b = UniformColour({planes[0][0], planes[1][0], planes[2][0]}, colours);
  return fit;
}

void AppendGlyph(std::string& out, char32_t codePoint) {
  if (codePoint == U' ') {
    out += ' ';
    return;
  }
  out += '\xe2';
  out += '\x96';
  out += static_cast<char>(0x80 + (codePoint - 0x2580));
}

void AppendColour(std::string& out, int selector, const PartColour& colour, SymbolColours colours) {
  AppendNumber(out, selector);
  if (colours == SymbolColours::Indexed256) {
    out += ";5;";
    AppendNumber(out, colour.index);
  } else {
    out += ";2;";
    AppendNumber(out, colour.rgb[0]);
    out += ';';
    AppendNumber(out, colour.rgb[1]);
    out += ';';
    AppendNumber(out, colour.rgb[2]);
  }
}

}  // namespace

FittedSymbol FitSymbol(const CellPixels& cell, SymbolColours colours) {
  Planes planes{};
  for (std::size_t i = 0; i < 64; ++i) {
    for (std::size_t k = 0; k < 3; ++k) planes[k][i] = cell[i][k];
  }
  const Fit fit = FitCell(planes, colours);
  FittedSymbol symbol;
  symbol.background = fit.b.rgb;
  symbol.backgroundIndex = fit.b.index;
  if (fit.partition < 0) {
    symbol.foreground = fit.b.rgb;
    symbol.foregroundIndex = fit.b.index;
    return symbol;
  }
  symbol.codePoint = kPartitionTable[static_cast<std::size_t>(fit.partition)].glyphA;
  symbol.foreground = fit.a.rgb;
  symbol.foregroundIndex = fit.a.index;
  return symbol;
}

std::string BlockSymbols(std::span<const std::uint8_t> frame,
                         std::span<const std::uint8_t, 768> dac, int columns, int rows,
                         SymbolColours colours, int left) {
  std::string out;
  left = std::max(left, 0);
  if (columns <= 0 || rows <= 0 ||
      frame.size() != static_cast<std::size_t>(kFrameWidth) * kFrameHeight) {
    return out;
  }
  std::array<Rgb, 256> palette{};
  for (std::size_t i = 0; i < 256; ++i) {
    for (std::size_t k = 0; k < 3; ++k) {
      palette[i][k] = static_cast<std::uint8_t>(((dac[i * 3 + k] & 0x3F) * 255 + 31) / 63);
    }
  }
  // The frame's pixels under each of the cells' pixels, [first, last) each way: one pixel or a
  // few, whose mean the cell's pixel takes.
  const auto spans = [](int cells, int pixels) {
    const int parts = cells * 8;
    std::vector<std::array<int, 2>> span(static_cast<std::size_t>(parts));
    for (int i = 0; i < parts; ++i) {
      const int first = static_cast<int>(static_cast<long>(i) * pixels / parts);
      const int last = static_cast<int>((static_cast<long>(i + 1) * pixels + parts - 1) / parts);
      span[static_cast<std::size_t>(i)] = {first, std::max(last, first + 1)};
    }
    return span;
  };
  const std::vector<std::array<int, 2>> across = spans(columns, kFrameWidth);
  const std::vector<std::array<int, 2>> down = spans(rows, kFrameHeight);
  // Where each cell pixel stands for one frame pixel (80x25 cells and more), it is taken as it
  // is, and a cell of one frame colour is that colour, found once for each colour.
  const auto single = [](const std::vector<std::array<int, 2>>& span) {
    return std::all_of(span.begin(), span.end(), [](const auto& s) { return s[1] - s[0] == 1; });
  };
  const bool direct = single(across) && single(down);
  std::array<PartColour, 256> uniformColour{};
  std::array<bool, 256> uniformKnown{};
  out.reserve(static_cast<std::size_t>(columns) * rows * 12);
  Planes planes{};
  for (int row = 0; row < rows; ++row) {
    AppendCursorToCell(out, row + 1, left + 1);
    // The pen is set anew on each row, so a row stands on its own.
    bool havePen = false;
    PartColour foreground;
    PartColour background;
    for (int column = 0; column < columns; ++column) {
      Fit fit;
      if (direct) {
        const std::uint8_t first =
            frame[static_cast<std::size_t>(down[static_cast<std::size_t>(row * 8)][0]) *
                      kFrameWidth +
                  static_cast<std::size_t>(across[static_cast<std::size_t>(column * 8)][0])];
        bool uniform = true;
        for (std::size_t y = 0; y < 8; ++y) {
          const std::uint8_t* line =
              frame.data() +
              static_cast<std::size_t>(down[static_cast<std::size_t>(row * 8) + y][0]) *
                  kFrameWidth;
          for (std::size_t x = 0; x < 8; ++x) {
            const std::uint8_t index = line[across[static_cast<std::size_t>(column * 8) + x][0]];
            uniform &= index == first;
            const Rgb& rgb = palette[index];
            planes[0][y * 8 + x] = rgb[0];
            planes[1][y * 8 + x] = rgb[1];
            planes[2][y * 8 + x] = rgb[2];
          }
        }
        if (uniform) {
          if (!uniformKnown[first]) {
            uniformColour[first] = UniformColour(palette[first], colours);
            uniformKnown[first] = true;
          }
          fit.b = uniformColour[first];
        } else {
          fit = FitPlanes(planes, colours);
        }
      } else {
        for (std::size_t y = 0; y < 8; ++y) {
          const std::array<int, 2> ys = down[static_cast<std::size_t>(row * 8) + y];
          for (std::size_t x = 0; x < 8; ++x) {
            const std::array<int, 2> xs = across[static_cast<std::size_t>(column * 8) + x];
            std::array<int, 3> sum{};
            for (int py = ys[0]; py < ys[1]; ++py) {
              for (int px = xs[0]; px < xs[1]; ++px) {
                const Rgb& p = palette[frame[static_cast<std::size_t>(py) * kFrameWidth +
                                             static_cast<std::size_t>(px)]];
                for (std::size_t k = 0; k < 3; ++k) sum[k] += p[k];
              }
            }
            const int count = (ys[1] - ys[0]) * (xs[1] - xs[0]);
            for (std::size_t k = 0; k < 3; ++k) {
              planes[k][y * 8 + x] = static_cast<std::uint8_t>((sum[k] + count / 2) / count);
            }
          }
        }
        fit = FitCell(planes, colours);
      }
      // Of the ways to draw the cell, the one that changes the least of the pen.
      const auto changes = [&](const PartColour& fg, const PartColour& bg) {
        return (!havePen || !SameColour(fg, foreground, colours) ? 1 : 0) +
               (!havePen || !SameColour(bg, background, colours) ? 2 : 0);
      };
      char32_t glyph = U' ';
      PartColour fg = foreground;
      PartColour bg = fit.b;
      int change = 0;
      if (fit.partition < 0) {
        // One colour: a space on it, or a full block in it where that keeps the pen.
        fg = havePen ? foreground : fit.b;
        change = changes(fg, bg);
        const PartColour under = havePen ? background : fit.b;
        if (changes(fit.b, under) < change) {
          glyph = U'\u2588';
          fg = fit.b;
          bg = under;
          change = changes(fg, bg);
        }
      } else {
        const Partition& partition = kPartitionTable[static_cast<std::size_t>(fit.partition)];
        glyph = partition.glyphA;
        fg = fit.a;
        bg = fit.b;
        change = changes(fg, bg);
        if (partition.glyphB != U'\0') {
          const int swapped = changes(fit.b, fit.a);
          if (swapped < change) {
            glyph = partition.glyphB;
            fg = fit.b;
            bg = fit.a;
            change = swapped;
          }
        }
      }
      if (change != 0) {
        AppendCsi(out);
        if (change & 1) AppendColour(out, 38, fg, colours);
        if (change == 3) out += ';';
        if (change & 2) AppendColour(out, 48, bg, colours);
        out += 'm';
        foreground = fg;
        background = bg;
        havePen = true;
      }
      AppendGlyph(out, glyph);
    }
  }
  Append(out, Seq::ResetAttributes);
  return out;
}

}  // namespace vek
