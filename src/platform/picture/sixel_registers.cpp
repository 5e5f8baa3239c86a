#include "platform/picture/sixel_registers.h"

#include <algorithm>
#include <utility>

#include "platform/picture/decimal.h"
#include "platform/picture/sixel.h"

namespace vek {
namespace {

// The first entry with each used entry's colour (itself when no entry before it has it); `count`
// is above 0 for the entries the picture uses.
std::array<int, 256> FirstOfColour(const std::array<int, 256>& count,
                                   std::span<const std::uint8_t, 768> dac) {
  std::array<int, 256> sameAs{};
  // The used entries in the order of their colours (6 bits a component), the lower entry first
  // among those of one colour: the first of each run of one colour stands for it.
  std::vector<std::pair<int, int>> used;  // colour, entry
  for (int c = 0; c < 256; ++c) {
    sameAs[static_cast<std::size_t>(c)] = c;
    if (count[static_cast<std::size_t>(c)] == 0) continue;
    const std::uint8_t* rgb = &dac[static_cast<std::size_t>(c) * 3];
    used.emplace_back((rgb[0] & 0x3F) << 12 | (rgb[1] & 0x3F) << 6 | (rgb[2] & 0x3F), c);
  }
  std::sort(used.begin(), used.end());
  for (std::size_t i = 1; i < used.size(); ++i) {
    if (used[i].first == used[i - 1].first)
      sameAs[static_cast<std::size_t>(used[i].second)] =
          sameAs[static_cast<std::size_t>(used[i - 1].second)];
  }
  return sameAs;
}

// How many bands each colour is in, an entry standing for the colour `sameAs` says (a band with
// several entries of one colour counts once).
std::array<int, 256> BandsOf(const BandEntries& entries, const std::array<int, 256>& sameAs) {
  std::array<int, 256> bands{};
  std::array<int, 256> counted;
  counted.fill(-1);
  for (std::size_t band = 0; band + 1 < entries.start.size(); ++band) {
    for (const std::uint8_t entry : entries.Of(band)) {
      const auto c = static_cast<std::size_t>(sameAs[entry]);
      if (counted[c] != static_cast<int>(band)) counted[c] = static_cast<int>(band), ++bands[c];
    }
  }
  return bands;
}

}  // namespace

BandEntries EntriesOfBands(std::span<const std::uint8_t> pixels, int width, int height, int scale) {
  BandEntries bands;
  std::array<int, 256> lastBand;
  lastBand.fill(-1);
  for (int bandTop = 0, band = 0; bandTop < height * scale; bandTop += 6, ++band) {
    bands.start.push_back(bands.entries.size());
    const int sourceEnd = std::min(height, (bandTop + 6 + scale - 1) / scale);
    for (int y = bandTop / scale; y < sourceEnd; ++y) {
      const std::uint8_t* row = pixels.data() + static_cast<std::size_t>(y) * width;
      for (int x = 0; x < width; ++x) {
        if (lastBand[row[x]] == band) continue;
        lastBand[row[x]] = band;
        bands.entries.push_back(row[x]);
      }
    }
  }
  bands.start.push_back(bands.entries.size());
  return bands;
}

Registers MakeRegisters(const BandEntries& entries, std::span<const std::uint8_t, 768> dac) {
  std::array<int, 256> own;
  for (int c = 0; c < 256; ++c) own[static_cast<std::size_t>(c)] = c;
  std::array<int, 256> bands = BandsOf(entries, own);
  const std::array<int, 256> sameAs = FirstOfColour(bands, dac);
  if (sameAs != own) bands = BandsOf(entries, sameAs);
  std::vector<int> colours;
  for (int c = 0; c < 256; ++c) {
    if (bands[static_cast<std::size_t>(c)] > 0) colours.push_back(c);
  }
  std::stable_sort(colours.begin(), colours.end(), [&](int a, int b) {
    return bands[static_cast<std::size_t>(a)] > bands[static_cast<std::size_t>(b)];
  });
  Registers registers;
  registers.selection.resize(colours.size());
  for (std::size_t r = 0; r < colours.size(); ++r) {
    const auto c = static_cast<std::size_t>(colours[r]);
    registers.of[c] = static_cast<int>(r);
    Selection& selection = registers.selection[r];
    selection.select[0] = '#';
    char* end = PutDigits(&selection.select[1], static_cast<int>(r));
    const auto selectLength = static_cast<std::size_t>(end - selection.select.data());
    selection.selectLength = static_cast<std::uint8_t>(selectLength);
    end = std::copy_n(selection.select.data(), selectLength, selection.define.data());
    for (std::size_t k = 0; k < 3; ++k) {
      end = k == 0 ? std::copy_n(";2;", 3, end) : std::copy_n(";", 1, end);
      end = PutDigits(end, SixelPercent(dac[c * 3 + k]));
    }
    end = std::copy_n(selection.select.data(), selectLength, end);
    selection.defineLength = static_cast<std::uint8_t>(end - selection.define.data());
  }
  for (std::size_t c = 0; c < 256; ++c)
    registers.of[c] = registers.of[static_cast<std::size_t>(sameAs[c])];
  return registers;
}

}  // namespace vek
