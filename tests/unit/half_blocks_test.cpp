// The plain picture of a terminal without pixels and without the symbols helper: upper half
// blocks, each cell's foreground the mean of the upper half of its pixels, its background the
// lower half's.
#include "platform/picture/half_blocks.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace vek {
namespace {

struct Cell {
  std::string foreground;  // the SGR parameters after 38; / 48;, as "2;R;G;B" or "5;N"
  std::string background;
};

// The cells of each row, as the pen stood at each block; rows by their cursor position.
std::vector<std::vector<Cell>> DecodeHalfBlocks(const std::string& out) {
  std::vector<std::vector<Cell>> rows;
  Cell pen;
  std::size_t at = 0;
  const std::string block = "\xe2\x96\x80";
  while (at < out.size()) {
    if (out.compare(at, block.size(), block) == 0) {
      EXPECT_FALSE(rows.empty()) << "a block before the first row's position";
      if (rows.empty()) return rows;
      rows.back().push_back(pen);
      at += block.size();
      continue;
    }
    EXPECT_EQ(out.compare(at, 2, "\x1b["), 0) << "at " << at << ": " << out.substr(at, 20);
    const std::size_t end = out.find_first_of("Hm", at);
    EXPECT_NE(end, std::string::npos);
    if (end == std::string::npos) return rows;
    const std::string parameters = out.substr(at + 2, end - at - 2);
    if (out[end] == 'H') {
      EXPECT_EQ(parameters, std::to_string(rows.size() + 1) + ";1");
      rows.emplace_back();
      pen = Cell{};  // each row sets its own pen
    } else if (parameters != "0") {
      // 38 or 48, then 2;R;G;B or 5;N.
      std::vector<std::string> fields;
      std::size_t from = 0;
      for (std::size_t semicolon; (semicolon = parameters.find(';', from)) != std::string::npos;
           from = semicolon + 1) {
        fields.push_back(parameters.substr(from, semicolon - from));
      }
      fields.push_back(parameters.substr(from));
      for (std::size_t k = 0; k + 1 < fields.size();) {
        const std::size_t length = fields[k + 1] == "2" ? 4 : 2;
        EXPECT_TRUE(fields[k] == "38" || fields[k] == "48") << parameters;
        EXPECT_LE(k + 1 + length, fields.size()) << parameters;
        if (k + 1 + length > fields.size()) break;
        std::string colour = fields[k + 1];
        for (std::size_t j = 2; j <= length; ++j) colour += ";" + fields[k + j];
        (fields[k] == "38" ? pen.foreground : pen.background) = colour;
        k += 1 + length;
      }
    }
    at = end + 1;
  }
  return rows;
}

TEST(HalfBlocks, EachHalfCellIsTheMeanOfItsPixels) {
  std::vector<std::uint8_t> frame(320 * 200, 0);
  std::array<std::uint8_t, 768> dac{};
  dac[1 * 3] = 63;                                    // 1: red
  dac[2 * 3 + 2] = 63;                                // 2: blue
  dac[3 * 3] = dac[3 * 3 + 1] = dac[3 * 3 + 2] = 63;  // 3: white
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) {
      std::uint8_t& p = frame[static_cast<std::size_t>(y) * 320 + x];
      if (x < 160) {
        p = y < 50 ? 1 : y < 100 ? 2 : 0;  // left: red over blue, black below
      } else {
        p = ((x + y) % 2 == 0) ? 3 : 0;  // right: white and black in a checkerboard
      }
    }
  }
  struct Case {
    SymbolColours colours;
    Cell left;       // the top left cell
    Cell right;      // the top right cell
    Cell lowerLeft;  // the bottom left cell
  };
  const Case cases[] = {
      {SymbolColours::TrueColour,
       {"2;255;0;0", "2;0;0;255"},
       {"2;128;128;128", "2;128;128;128"},
       {"2;0;0;0", "2;0;0;0"}},
      {SymbolColours::Indexed256, {"5;196", "5;21"}, {"5;244", "5;244"}, {"5;16", "5;16"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.colours == SymbolColours::TrueColour ? "24-bit" : "256 colours");
    // Two columns and two rows: each half cell is a quarter of the frame's height.
    const std::string out = HalfBlocks(frame, dac, 2, 2, c.colours);
    EXPECT_EQ(out.substr(out.size() - 4), "\x1b[0m");
    const auto rows = DecodeHalfBlocks(out);
    ASSERT_EQ(rows.size(), 2u);
    ASSERT_EQ(rows[0].size(), 2u);
    ASSERT_EQ(rows[1].size(), 2u);
    EXPECT_EQ(rows[0][0].foreground, c.left.foreground);
    EXPECT_EQ(rows[0][0].background, c.left.background);
    EXPECT_EQ(rows[0][1].foreground, c.right.foreground);
    EXPECT_EQ(rows[0][1].background, c.right.background);
    EXPECT_EQ(rows[1][0].foreground, c.lowerLeft.foreground);
    EXPECT_EQ(rows[1][0].background, c.lowerLeft.background);
  }
}

TEST(HalfBlocks, NothingForAFrameOfAnotherSizeOrNoCells) {
  const std::array<std::uint8_t, 768> dac{};
  EXPECT_EQ(
      HalfBlocks(std::vector<std::uint8_t>(320 * 100), dac, 80, 25, SymbolColours::TrueColour), "");
  EXPECT_EQ(HalfBlocks(std::vector<std::uint8_t>(320 * 200), dac, 0, 25, SymbolColours::TrueColour),
            "");
}

}  // namespace
}  // namespace vek
