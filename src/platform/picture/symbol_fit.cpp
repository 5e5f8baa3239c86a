#include "platform/picture/symbol_fit.h"

#include <algorithm>
#include <cstdlib>

namespace vek {
namespace {

// Quadrants as bits: 1 upper left, 2 upper right, 4 lower left, 8 lower right.
constexpr char32_t kQuadrantGlyph[16] = {
    U' ',      U'\u2598', U'\u259D', U'\u2580', U'\u2596', U'\u258C', U'\u259E', U'\u259B',
    U'\u2597', U'\u259A', U'\u2590', U'\u259C', U'\u2584', U'\u2599', U'\u259F', U'\u2588'};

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

// The partitions in their order: the row splits, the column splits, the quadrant sets.
constexpr std::size_t kRowSplits = 7;     // partitions 0..6: A is rows 1.. 7 and on
constexpr std::size_t kColumnSplits = 7;  // partitions 7..13: A is columns 0..c-1, c = 1..7
constexpr int kQuadrantSets[] = {1, 2, 4, 8, 9};
static_assert(kPartitions == kRowSplits + kColumnSplits + 5);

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

// The whole cell as one part.
constexpr PartMask kWholeCell = [] {
  PartMask all{};
  all.fill(0xFF);
  return all;
}();

// Sums of a cell's pixels over its rows, columns and quadrants, and over all of it, a channel
// each: every part of every partition is made of them.
struct CellSums {
  std::array<std::array<int, 3>, 8> row{};
  std::array<std::array<int, 3>, 8> column{};
  std::array<std::array<int, 3>, 4> quadrant{};
  std::array<int, 3> total{};
};

CellSums SumCell(const Planes& planes) {
  CellSums sums;
  for (std::size_t k = 0; k < 3; ++k) {
    const std::array<std::uint8_t, 64>& plane = planes[k];
    for (std::size_t y = 0; y < 8; ++y) {
      // The quadrants are made of half rows.
      const int left = plane[y * 8] + plane[y * 8 + 1] + plane[y * 8 + 2] + plane[y * 8 + 3];
      const int right = plane[y * 8 + 4] + plane[y * 8 + 5] + plane[y * 8 + 6] + plane[y * 8 + 7];
      sums.row[y][k] = left + right;
      sums.quadrant[y >= 4 ? 2 : 0][k] += left;
      sums.quadrant[y >= 4 ? 3 : 1][k] += right;
      sums.total[k] += left + right;
    }
    for (std::size_t x = 0; x < 8; ++x) {
      int sum = 0;
      for (std::size_t y = 0; y < 8; ++y) sum += plane[y * 8 + x];
      sums.column[x][k] = sum;
    }
  }
  return sums;
}

// Part A of a partition: its sums and how many pixels it holds.
struct PartSums {
  std::array<int, 3> sum{};
  int count = 0;
};

PartSums SumPartA(const CellSums& sums, std::size_t p) {
  PartSums a;
  if (p < kRowSplits) {
    for (std::size_t y = p + 1; y < 8; ++y) {
      for (std::size_t k = 0; k < 3; ++k) a.sum[k] += sums.row[y][k];
    }
    a.count = static_cast<int>(8 * (7 - p));
  } else if (p < kRowSplits + kColumnSplits) {
    const std::size_t columns = p - kRowSplits + 1;
    for (std::size_t x = 0; x < columns; ++x) {
      for (std::size_t k = 0; k < 3; ++k) a.sum[k] += sums.column[x][k];
    }
    a.count = static_cast<int>(8 * columns);
  } else {
    const int bits = kQuadrantSets[p - kRowSplits - kColumnSplits];
    for (std::size_t q = 0; q < 4; ++q) {
      if ((bits >> q) & 1) {
        for (std::size_t k = 0; k < 3; ++k) a.sum[k] += sums.quadrant[q][k];
        a.count += 16;
      }
    }
  }
  return a;
}

// The squared error of a partition is the sum of the squares less what the parts' means
// explain: sum over parts and channels of sum^2 / count. The larger that, the better.
double Explained(const PartSums& a, const std::array<int, 3>& total) {
  const double perA = 1.0 / a.count;
  const double perB = 1.0 / (64 - a.count);
  double value = 0;
  for (std::size_t k = 0; k < 3; ++k) {
    const double sa = a.sum[k];
    const double sb = total[k] - a.sum[k];
    value += sa * sa * perA + sb * sb * perB;
  }
  return value;
}

// The kCandidates partitions of the most explained, best first (the earlier of two alike).
std::array<int, kCandidates> BestPartitions(const std::array<double, kPartitions>& explained) {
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
  return candidates;
}

// The one of the 8 colours that leaves the least absolute error over the part's pixels (the
// first of two alike).
PartColour BestOfEight(const Part& part) {
  PartColour best;
  for (int i = 0; i < 8; ++i) {
    int error = 0;
    for (std::size_t k = 0; k < 3; ++k)
      error += Distance(part.planes[k], kEightColours[i][k], part.mask);
    if (best.index < 0 || error < best.error) {
      best = {{kEightColours[i][0], kEightColours[i][1], kEightColours[i][2]}, i, error};
    }
  }
  return best;
}

PartColour BestColour(const Part& part, SymbolColours colours) {
  switch (colours) {
    case SymbolColours::Indexed256:
      return BestIndexed(part);
    case SymbolColours::Indexed8:
      return BestOfEight(part);
    case SymbolColours::TrueColour:
      break;
  }
  return BestTrue(part);
}

}  // namespace

const Partition& PartitionAt(int partition) {
  return kPartitionTable[static_cast<std::size_t>(partition)];
}

bool SameColour(const PartColour& x, const PartColour& y, SymbolColours colours) {
  return colours == SymbolColours::TrueColour ? x.rgb == y.rgb : x.index == y.index;
}

PartColour UniformColour(const Rgb& rgb, SymbolColours colours) {
  if (colours == SymbolColours::TrueColour) return {rgb, -1, 0};
  Planes planes{};
  for (std::size_t k = 0; k < 3; ++k) planes[k].fill(rgb[k]);
  return BestColour({planes, kWholeCell, 64, {rgb[0] * 64, rgb[1] * 64, rgb[2] * 64}}, colours);
}

Fit FitPlanes(const Planes& planes, SymbolColours colours) {
  const CellSums sums = SumCell(planes);
  std::array<PartSums, kPartitions> partA{};
  std::array<double, kPartitions> explained{};
  for (std::size_t p = 0; p < kPartitions; ++p) {
    partA[p] = SumPartA(sums, p);
    explained[p] = Explained(partA[p], sums.total);
  }
  // The best by their squared error are weighed by their absolute one, with each part's colour.
  Fit best;
  int bestError = 0;
  for (const int candidate : BestPartitions(explained)) {
    const auto p = static_cast<std::size_t>(candidate);
    std::array<int, 3> sumB{};
    for (std::size_t k = 0; k < 3; ++k) sumB[k] = sums.total[k] - partA[p].sum[k];
    Fit fit;
    fit.partition = candidate;
    fit.a = BestColour({planes, kPartMasks[p][0], partA[p].count, partA[p].sum}, colours);
    fit.b = BestColour({planes, kPartMasks[p][1], 64 - partA[p].count, sumB}, colours);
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

}  // namespace vek
