// A 6-bit colour-table entry comes out as the same 8-bit colour in every presentation: the text
// written over a symbol picture has the colour the symbols under it have.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "platform/pc/colours.h"
#include "platform/pc/glyphs.h"
#include "platform/picture/block_symbols.h"
#include "platform/picture/graphics_text.h"

namespace vek {
namespace {

// Entry 0 at grey `level` (6 bits), a flat picture of it with "Hi" written on it in entry 1
// (black): the text's background, entry 0 as the BIOS draws it, is the picture's grey.
struct Grey {
  std::vector<std::uint8_t> frame = std::vector<std::uint8_t>(kFrameSegmentBytes, 0);
  std::array<std::uint8_t, 768> dac{};
  TextCells text;
  // The frame's 320x200 pixels, which the symbols are made of.
  std::span<const std::uint8_t> Pixels() const {
    return {frame.data(), kFrameWidth * kFrameHeight};
  }
  explicit Grey(std::uint8_t level) {
    dac[0] = dac[1] = dac[2] = level;
    const FrameBytes bytes(frame.data(), frame.size());
    for (int column = 0; column < 2; ++column) {
      const std::uint8_t code = column == 0 ? 'H' : 'i';
      DrawGlyph8x8(bytes, 24, column, code, 1);
      text.Drawn(24, column, 1, code, 1);
    }
  }
};

TEST(DacWidening, TextOverSymbolsHasTheColourOfTheSymbolsUnderIt) {
  for (const std::uint8_t level : {std::uint8_t{61}, std::uint8_t{42}, std::uint8_t{1}}) {
    SCOPED_TRACE(int{level});
    Grey grey(level);
    const int wide = WidenDacComponent(level);
    const std::string rgb =
        std::to_string(wide) + ";" + std::to_string(wide) + ";" + std::to_string(wide);
    const std::string over =
        TextOverSymbols(grey.frame, grey.dac, grey.text, 80, 25, SymbolColours::TrueColour, 0);
    EXPECT_NE(over.find("48;2;" + rgb), std::string::npos) << over;
    const std::string symbols =
        BlockSymbols(grey.Pixels(), grey.dac, 80, 25, SymbolColours::TrueColour);
    EXPECT_NE(symbols.find("2;" + rgb), std::string::npos);
  }
  // Grey 61 is 247, nearest the 256-colour cube's white (231), not the grey ramp's 238 (255),
  // which its truncation to 246 came nearest to: a box around the text where they differed.
  Grey grey(61);
  const std::string over =
      TextOverSymbols(grey.frame, grey.dac, grey.text, 80, 25, SymbolColours::Indexed256, 0);
  EXPECT_NE(over.find("48;5;231"), std::string::npos) << over;
  EXPECT_EQ(over.find("48;5;255"), std::string::npos);
  const std::string symbols =
      BlockSymbols(grey.Pixels(), grey.dac, 80, 25, SymbolColours::Indexed256);
  EXPECT_NE(symbols.find("5;231"), std::string::npos);
}

}  // namespace
}  // namespace vek
