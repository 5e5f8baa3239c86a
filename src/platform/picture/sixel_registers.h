// The colour registers of a sixel image and the entries each of its bands has: what the band
// painter of sixel.cpp needs before it draws a band.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace vek {

// The entries each band has, band by band, each in the order it is first met row by row: band
// b's are entries[start[b]] to entries[start[b + 1]], from one pass over each band's source rows.
struct BandEntries {
  std::vector<std::uint8_t> entries;
  std::vector<std::size_t> start;

  std::span<const std::uint8_t> Of(std::size_t band) const {
    return {entries.data() + start[band], start[band + 1] - start[band]};
  }
};

// The bands of `height` rows of `width` entries at `scale` (six terminal rows a band).
BandEntries EntriesOfBands(std::span<const std::uint8_t> pixels, int width, int height, int scale);

// How a register is selected: "#N", and the first time "#N;2;R;G;B#N" (its colour in percents;
// a definition does not select the register in every terminal, xterm keeps the one selected
// before, so it is selected again after it). Each is written whole and then cut to its length.
struct Selection {
  std::array<char, 4> select;  // at most 256 registers: "#255"
  std::uint8_t selectLength;
  std::array<char, 24> define;  // "#255;2;100;100;100#255" at most
  std::uint8_t defineLength;
};

// The colour registers: entries of the same colour share one.
struct Registers {
  std::array<int, 256> of{};         // by DAC entry: its register
  std::vector<Selection> selection;  // by register
};

// Entries of the same colour share one register, and the registers are numbered from the colour
// in the most bands down: a colour is selected about once a band it is in, so the colours
// selected most often get the shortest numbers. `dac` has 256 entries of red, green, blue.
Registers MakeRegisters(const BandEntries& entries, std::span<const std::uint8_t, 768> dac);

}  // namespace vek
