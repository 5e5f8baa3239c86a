// The block symbols of known frames stay byte for byte what they were.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/picture/block_symbols.h"

namespace vek {
namespace {

// The frames of the case table below, drawn from a seed: a photo (gradients and a shaded disc),
// noise of all 256 entries, and flat shapes in a few colours on a 6-bit colour table of its own.
std::vector<std::uint8_t> KnownFrame(int kind) {
  std::vector<std::uint8_t> frame(320 * 200);
  std::uint32_t seed = 12345;
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) {
      seed = seed * 1103515245 + 12345;
      std::uint8_t value = 0;
      if (kind == 0) {
        const int dx = x - 200;
        const int dy = y - 90;
        value = static_cast<std::uint8_t>(
            dx * dx + dy * dy < 3600 ? 128 + (dx + dy + 120) / 2 : (x * 64 / 320) + (y / 50) * 64);
      } else if (kind == 1) {
        value = static_cast<std::uint8_t>(seed >> 24);
      } else {
        value = static_cast<std::uint8_t>(x < 150 && y > 30 ? 3 : (x / 40 + y / 25) % 5);
      }
      frame[static_cast<std::size_t>(y) * 320 + x] = value;
    }
  }
  return frame;
}

std::uint64_t Fnv1a(const std::string& bytes) {
  std::uint64_t hash = 14695981039346656037ULL;
  for (const char c : bytes) {
    hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ULL;
  }
  return hash;
}

// The symbols of known frames at the sizes a terminal gives (80x25 pixel for pixel, the others
// from the means) stay what they were: each case's bytes are kept as their FNV-1a hash. A change
// of the fitter that is meant to change them prints the new hashes to put here.
TEST(BlockSymbols, TheSymbolsOfKnownFramesStayAsTheyWere) {
  std::array<std::uint8_t, 768> dac{};
  for (std::size_t i = 0; i < 256; ++i) {
    dac[i * 3] = static_cast<std::uint8_t>(i % 64);
    dac[i * 3 + 1] = static_cast<std::uint8_t>((i * 5 + 7) % 64);
    dac[i * 3 + 2] = static_cast<std::uint8_t>((255 - i) / 4);
  }
  struct Case {
    int kind;
    int columns;
    int rows;
    int left;
    SymbolColours colours;
    std::uint64_t hash;
  };
  const Case cases[] = {
      {0, 80, 25, 0, SymbolColours::TrueColour, 0x289ba95c76dbab7dULL},
      {0, 80, 25, 0, SymbolColours::Indexed256, 0x533983d101eb65caULL},
      {0, 120, 40, 0, SymbolColours::TrueColour, 0xce17836a7f864e5fULL},
      {0, 120, 40, 0, SymbolColours::Indexed256, 0x648da48ecd2c251ULL},
      {0, 100, 30, 0, SymbolColours::TrueColour, 0x4c2952dfe42139fbULL},
      {0, 100, 30, 0, SymbolColours::Indexed256, 0xdc5ceeaae3eea37ULL},
      {0, 40, 13, 0, SymbolColours::TrueColour, 0x368e10e8501e2b1aULL},
      {0, 40, 13, 0, SymbolColours::Indexed256, 0x186409a058df9909ULL},
      {0, 76, 24, 0, SymbolColours::TrueColour, 0x4fe8a4be4dd728bfULL},
      {0, 76, 24, 0, SymbolColours::Indexed256, 0xeeac8702eb3a3c64ULL},
      {0, 60, 19, 10, SymbolColours::TrueColour, 0x83910c9af24f5d3aULL},
      {0, 60, 19, 10, SymbolColours::Indexed256, 0xbd6be26dc8114caULL},
      {1, 80, 25, 0, SymbolColours::TrueColour, 0x9b2f7580f3b43ee0ULL},
      {1, 80, 25, 0, SymbolColours::Indexed256, 0xda55e5ee11db310eULL},
      {1, 120, 40, 0, SymbolColours::TrueColour, 0x3f29da46eeeff5f4ULL},
      {1, 120, 40, 0, SymbolColours::Indexed256, 0xa1a633da42cafdf8ULL},
      {1, 100, 30, 0, SymbolColours::TrueColour, 0x75c5e8d56d3da660ULL},
      {1, 100, 30, 0, SymbolColours::Indexed256, 0xa0bae2b904392705ULL},
      {1, 40, 13, 0, SymbolColours::TrueColour, 0x13e3e97d46ca53f5ULL},
      {1, 40, 13, 0, SymbolColours::Indexed256, 0x3477f2c143aea3eULL},
      {1, 76, 24, 0, SymbolColours::TrueColour, 0x15c93ab67858bab1ULL},
      {1, 76, 24, 0, SymbolColours::Indexed256, 0xe13e00be78da0c9fULL},
      {1, 60, 19, 10, SymbolColours::TrueColour, 0x5ee2552fbd48078cULL},
      {1, 60, 19, 10, SymbolColours::Indexed256, 0xb663098eb261fa81ULL},
      {2, 80, 25, 0, SymbolColours::TrueColour, 0xaeececc390225f0eULL},
      {2, 80, 25, 0, SymbolColours::Indexed256, 0x9c53a59b1f97072dULL},
      {2, 120, 40, 0, SymbolColours::TrueColour, 0x703f496b3605a1f0ULL},
      {2, 120, 40, 0, SymbolColours::Indexed256, 0x29442566c503e156ULL},
      {2, 100, 30, 0, SymbolColours::TrueColour, 0x8eecc66a3ffcbc3aULL},
      {2, 100, 30, 0, SymbolColours::Indexed256, 0xa0689cb3bb03b381ULL},
      {2, 40, 13, 0, SymbolColours::TrueColour, 0xc8a35cdfeab9ac41ULL},
      {2, 40, 13, 0, SymbolColours::Indexed256, 0x3006326f51400db6ULL},
      {2, 76, 24, 0, SymbolColours::TrueColour, 0xa00318d3325a4720ULL},
      {2, 76, 24, 0, SymbolColours::Indexed256, 0x414bb3834551fad4ULL},
      {2, 60, 19, 10, SymbolColours::TrueColour, 0x3fff27f41d7418bbULL},
      {2, 60, 19, 10, SymbolColours::Indexed256, 0x44bd6aee085bb8faULL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "frame " << c.kind << " at " << c.columns << "x" << c.rows
                 << (c.colours == SymbolColours::TrueColour ? " 24-bit" : " 256"));
    const std::string out =
        BlockSymbols(KnownFrame(c.kind), dac, c.columns, c.rows, c.colours, c.left);
    EXPECT_EQ(Fnv1a(out), c.hash) << "0x" << std::hex << Fnv1a(out) << "ULL";
  }
}

}  // namespace
}  // namespace vek
