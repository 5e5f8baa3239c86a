// The symbol picture of a terminal without pixels: for each cell the block symbol and the two
// colours that show its pixels best, in 24-bit colour or in the 256-colour table.
#include "platform/picture/block_symbols.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace vek {
namespace {

using Rgb = std::array<std::uint8_t, 3>;

// The pixels a symbol sets in its 8x8 cell, as the block elements are drawn.
bool Sets(char32_t c, int x, int y) {
  const bool left = x < 4;
  const bool upper = y < 4;
  switch (c) {
    case U' ':
      return false;
    case U'\u2588':
      return true;
    case U'\u2580':
      return upper;
    case U'\u2590':
      return !left;
    case U'\u2594':
      return y == 0;
    case U'\u2595':
      return x == 7;
    case U'\u2596':
      return left && !upper;
    case U'\u2597':
      return !left && !upper;
    case U'\u2598':
      return left && upper;
    case U'\u2599':
      return !(upper && !left);
    case U'\u259A':
      return left == upper;
    case U'\u259B':
      return !(!upper && !left);
    case U'\u259C':
      return !(!upper && left);
    case U'\u259D':
      return !left && upper;
    case U'\u259E':
      return left != upper;
    case U'\u259F':
      return !(upper && left);
    default:
      break;
  }
  if (c >= U'\u2581' && c <= U'\u2587') return y >= 8 - static_cast<int>(c - U'\u2580');
  if (c >= U'\u2589' && c <= U'\u258F') return x < 8 - static_cast<int>(c - U'\u2588');
  ADD_FAILURE() << "no block symbol: U+" << std::hex << static_cast<unsigned>(c);
  return false;
}

// xterm's 256 colours from 16 on: the 6x6x6 cube and the grey ramp.
Rgb TableColour(int index) {
  if (index >= 232) {
    const auto g = static_cast<std::uint8_t>(8 + 10 * (index - 232));
    return {g, g, g};
  }
  constexpr std::uint8_t kLevels[6] = {0, 95, 135, 175, 215, 255};
  const int i = index - 16;
  return {kLevels[i / 36], kLevels[i / 6 % 6], kLevels[i % 6]};
}

// The terminal's picture from the escape sequences: cursor positions, 38/48 colours (2;R;G;B or
// 5;N with N at least 16), SGR 0 and the symbols, as 8x8 pixels a cell.
struct Screen {
  int columns;
  int rows;
  std::vector<Rgb> pixels;
  Rgb& At(int x, int y) { return pixels[static_cast<std::size_t>(y) * columns * 8 + x]; }
};

Screen Decode(const std::string& out, int columns, int rows) {
  Screen screen{columns, rows, std::vector<Rgb>(static_cast<std::size_t>(columns) * rows * 64)};
  Rgb foreground{};
  Rgb background{};
  int x = 0;
  int y = 0;
  std::size_t at = 0;
  while (at < out.size()) {
    if (out[at] == '\x1b') {
      EXPECT_EQ(out[at + 1], '[');
      const std::size_t end = out.find_first_of("Hm", at);
      if (end == std::string::npos) {
        ADD_FAILURE() << "an escape sequence cut short";
        break;
      }
      std::vector<int> fields;
      std::size_t from = at + 2;
      while (from <= end) {
        const std::size_t stop = std::min(out.find(';', from), end);
        fields.push_back(std::atoi(out.substr(from, stop - from).c_str()));
        from = stop + 1;
      }
      if (out[end] == 'H') {
        y = fields[0] - 1;
        x = fields.size() > 1 ? fields[1] - 1 : 0;
      } else {
        for (std::size_t k = 0; k < fields.size(); ++k) {
          if (fields[k] == 0) continue;
          EXPECT_TRUE(fields[k] == 38 || fields[k] == 48) << out.substr(at, end - at);
          Rgb colour{};
          if (fields[k + 1] == 5) {
            EXPECT_GE(fields[k + 2], 16)
                << "a colour of the 16 that terminals define each their own";
            colour = TableColour(fields[k + 2]);
          } else {
            colour = {static_cast<std::uint8_t>(fields[k + 2]),
                      static_cast<std::uint8_t>(fields[k + 3]),
                      static_cast<std::uint8_t>(fields[k + 4])};
          }
          (fields[k] == 38 ? foreground : background) = colour;
          k += fields[k + 1] == 5 ? 2 : 4;
        }
      }
      at = end + 1;
      continue;
    }
    char32_t c = U' ';
    if (out[at] == ' ') {
      at += 1;
    } else {
      EXPECT_EQ(out.compare(at, 2, "\xe2\x96"), 0) << "at " << at;
      c = static_cast<char32_t>(0x2580 + static_cast<unsigned char>(out[at + 2]) - 0x80);
      at += 3;
    }
    EXPECT_LT(x, columns);
    EXPECT_LT(y, rows);
    if (x >= columns || y >= rows) break;
    for (int py = 0; py < 8; ++py) {
      for (int px = 0; px < 8; ++px) {
        screen.At(x * 8 + px, y * 8 + py) = Sets(c, px, py) ? foreground : background;
      }
    }
    ++x;
  }
  return screen;
}

CellPixels Cell(const std::function<Rgb(int, int)>& colourAt) {
  CellPixels cell{};
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) cell[static_cast<std::size_t>(y * 8 + x)] = colourAt(x, y);
  }
  return cell;
}

constexpr Rgb kRed{255, 0, 0};
constexpr Rgb kOlive{135, 135, 0};

TEST(BlockSymbols, TheSymbolThatSplitsTheCellAsItsPixels) {
  struct Case {
    const char* name;
    bool (*first)(int x, int y);  // the pixels of the first colour
    char32_t symbol;              // the first colour in the foreground
    char32_t inverse;             // the second colour in the foreground, where a symbol does that
  };
  const Case cases[] = {
      {"lower half", [](int, int y) { return y >= 4; }, U'\u2584', U'\u2580'},
      {"left half", [](int x, int) { return x < 4; }, U'\u258C', U'\u2590'},
      {"lower eighth", [](int, int y) { return y == 7; }, U'\u2581', U'\0'},
      {"upper eighth", [](int, int y) { return y == 0; }, U'\u2594', U'\u2587'},
      {"lower three quarters", [](int, int y) { return y >= 2; }, U'\u2586', U'\0'},
      {"left eighth", [](int x, int) { return x == 0; }, U'\u258F', U'\0'},
      {"right eighth", [](int x, int) { return x == 7; }, U'\u2595', U'\u2589'},
      {"left three eighths", [](int x, int) { return x < 3; }, U'\u258D', U'\0'},
      {"upper left quadrant", [](int x, int y) { return x < 4 && y < 4; }, U'\u2598', U'\u259F'},
      {"lower right quadrant", [](int x, int y) { return x >= 4 && y >= 4; }, U'\u2597', U'\u259B'},
      {"upper left and lower right", [](int x, int y) { return (x < 4) == (y < 4); }, U'\u259A',
       U'\u259E'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CellPixels cell = Cell([&](int x, int y) { return c.first(x, y) ? kRed : kOlive; });
    for (const SymbolColours colours : {SymbolColours::TrueColour, SymbolColours::Indexed256}) {
      const FittedSymbol fitted = FitSymbol(cell, colours);
      EXPECT_TRUE(fitted.codePoint == c.symbol || fitted.codePoint == c.inverse)
          << "U+" << std::hex << static_cast<unsigned>(fitted.codePoint);
      int off = 0;
      for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
          const Rgb shown = Sets(fitted.codePoint, x, y) ? fitted.foreground : fitted.background;
          off += shown != cell[static_cast<std::size_t>(y * 8 + x)];
        }
      }
      EXPECT_EQ(off, 0);
      if (colours == SymbolColours::Indexed256) {
        const bool redFirst = fitted.codePoint == c.symbol;
        EXPECT_EQ(redFirst ? fitted.foregroundIndex : fitted.backgroundIndex, 196);
        EXPECT_EQ(redFirst ? fitted.backgroundIndex : fitted.foregroundIndex, 16 + 36 * 2 + 6 * 2);
      }
    }
  }
}

TEST(BlockSymbols, ACellOfOneColourIsThatColour) {
  struct Case {
    Rgb colour;
    Rgb inTable;
    int index;
  };
  const Case cases[] = {
      {{95, 135, 175}, {95, 135, 175}, 16 + 36 * 1 + 6 * 2 + 3},  // in the cube
      {{118, 118, 118}, {118, 118, 118}, 243},                    // on the grey ramp
      {{120, 20, 250}, {135, 0, 255}, 16 + 36 * 2 + 5},           // the nearest of the cube
      {{30, 31, 29}, {28, 28, 28}, 234},                          // nearer a grey than the cube
  };
  for (const Case& c : cases) {
    const CellPixels cell = Cell([&](int, int) { return c.colour; });
    const FittedSymbol truecolour = FitSymbol(cell, SymbolColours::TrueColour);
    EXPECT_EQ(truecolour.codePoint, U' ');
    EXPECT_EQ(truecolour.background, c.colour);
    const FittedSymbol indexed = FitSymbol(cell, SymbolColours::Indexed256);
    EXPECT_EQ(indexed.codePoint, U' ');
    EXPECT_EQ(indexed.backgroundIndex, c.index);
    EXPECT_EQ(indexed.background, c.inTable);
  }
}

TEST(BlockSymbols, TableColoursChosenByTheErrorOverThePixels) {
  // 3 of every 8 pixels white, scattered so that no symbol separates them: each part of any split
  // is mostly black. Their mean (about 96) lies nearest the grey 98 and the cube's 95, but black
  // leaves less error over the pixels, in 24 bits and in the table alike.
  const CellPixels cell = Cell([](int x, int y) {
    return (x + 3 * y) % 8 < 3 ? Rgb{255, 255, 255} : Rgb{0, 0, 0};
  });
  const FittedSymbol indexed = FitSymbol(cell, SymbolColours::Indexed256);
  EXPECT_EQ(indexed.codePoint, U' ');
  EXPECT_EQ(indexed.backgroundIndex, 16);
  const FittedSymbol truecolour = FitSymbol(cell, SymbolColours::TrueColour);
  EXPECT_EQ(truecolour.codePoint, U' ');
  EXPECT_EQ(truecolour.background, (Rgb{0, 0, 0}));
  // Above, 5 of 8 pixels grey 95 and 3 of 8 grey 215: their mean, 140, is nearest the ramp's grey
  // 138, but the cube's 95 leaves the least error.
  const CellPixels mixed = Cell([](int x, int y) {
    if (y < 4) return (x + y) % 8 < 3 ? Rgb{215, 215, 215} : Rgb{95, 95, 95};
    return Rgb{255, 0, 0};
  });
  const FittedSymbol split = FitSymbol(mixed, SymbolColours::Indexed256);
  EXPECT_EQ(split.codePoint, U'\u2584');
  EXPECT_EQ(split.foregroundIndex, 196);
  EXPECT_EQ(split.backgroundIndex, 16 + 36 + 6 + 1);
}

// In 8 colours each part takes the one of the 8 that leaves the least error over its pixels, as
// SGR 30-37 and 40-47: a yellow sun stays yellow, an orange nearer red than yellow goes red.
TEST(BlockSymbols, EightColoursChooseTheNearestOfThe8) {
  const FittedSymbol sun = FitSymbol(Cell([](int, int) {
                                       return Rgb{252, 252, 84};
                                     }),
                                     SymbolColours::Indexed8);
  EXPECT_EQ(sun.codePoint, U' ');
  EXPECT_EQ(sun.backgroundIndex, 3);
  EXPECT_EQ(sun.background, (Rgb{205, 205, 0}));
  const FittedSymbol split = FitSymbol(Cell([](int, int y) {
                                         return y >= 4 ? Rgb{230, 60, 20} : Rgb{10, 20, 170};
                                       }),
                                       SymbolColours::Indexed8);
  EXPECT_TRUE(split.codePoint == U'\u2584' || split.codePoint == U'\u2580');
  EXPECT_EQ(split.codePoint == U'\u2584' ? split.foregroundIndex : split.backgroundIndex, 1);
  EXPECT_EQ(split.codePoint == U'\u2584' ? split.backgroundIndex : split.foregroundIndex, 4);
  // The frame's rows are written in those parameters only.
  std::array<std::uint8_t, 768> dac{};
  dac[3] = 63, dac[4] = 63, dac[5] = 21;  // 1: the sun's yellow
  std::vector<std::uint8_t> frame(320 * 200, 0);
  for (int y = 96; y < 200; ++y) std::fill_n(frame.begin() + y * 320, 320, std::uint8_t{1});
  const std::string out = BlockSymbols(frame, dac, 80, 25, SymbolColours::Indexed8);
  EXPECT_EQ(out.substr(0, 14), "\x1b[1;1H\x1b[30;40m");
  EXPECT_NE(out.find("\x1b[13;1H\x1b[33;43m"), std::string::npos) << out.substr(0, 400);
  EXPECT_EQ(out.find(";5;"), std::string::npos);
}

// A frame of colours near the cube's (6-bit 0, 23, 33, 43, 53, 63) with edges where the symbols
// can draw them: decoded, the terminal's picture is the frame, every pixel of it, in its own
// colours widened to 8 bits or in the cube's nearest levels.
TEST(BlockSymbols, AFrameOfEdgesTheSymbolsDrawComesOutExactly) {
  std::array<std::uint8_t, 768> dac{};
  constexpr std::uint8_t kSixBit[6] = {0, 23, 33, 43, 53, 63};
  for (std::size_t i = 0; i < 216; ++i) {
    dac[i * 3] = kSixBit[i / 36];
    dac[i * 3 + 1] = kSixBit[i / 6 % 6];
    dac[i * 3 + 2] = kSixBit[i % 6];
  }
  std::vector<std::uint8_t> frame(320 * 200);
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) {
      const int column = x / 4;
      const int row = y / 8;
      const int cx = x % 4;  // a frame pixel is two of the cell's eight across
      const int cy = y % 8;
      const int seed = (column * 7 + row * 13) % 216;
      bool other = false;
      switch ((column + row) % 5) {
        case 0:
          other = cy >= (column % 7) + 1;
          break;  // a row split
        case 1:
          other = cx < (row % 3) + 1;
          break;  // a column split
        case 2:
          other = (cx < 2) == (cy < 4);
          break;  // a diagonal pair of quadrants
        case 3:
          other = cx >= 2 && cy < 4;
          break;  // one quadrant
        default:
          break;  // one colour
      }
      frame[static_cast<std::size_t>(y) * 320 + x] =
          static_cast<std::uint8_t>(other ? (seed + 101) % 216 : seed);
    }
  }
  for (const SymbolColours colours : {SymbolColours::TrueColour, SymbolColours::Indexed256}) {
    SCOPED_TRACE(colours == SymbolColours::TrueColour ? "24-bit" : "256 colours");
    const std::string out = BlockSymbols(frame, dac, 80, 25, colours);
    ASSERT_GE(out.size(), 4u);
    EXPECT_EQ(out.substr(out.size() - 4), "\x1b[0m");
    Screen screen = Decode(out, 80, 25);
    int off = 0;
    for (int y = 0; y < 200; ++y) {
      for (int x = 0; x < 640; ++x) {
        const std::uint8_t index = frame[static_cast<std::size_t>(y) * 320 + x / 2];
        Rgb expected = TableColour(16 + index);
        if (colours == SymbolColours::TrueColour) {
          for (std::size_t k = 0; k < 3; ++k) {
            expected[k] = static_cast<std::uint8_t>((dac[index * 3u + k] * 255 + 31) / 63);
          }
        }
        off += screen.At(x, y) != expected;
      }
    }
    EXPECT_EQ(off, 0);
  }
}

TEST(BlockSymbols, EachRowFromItsOwnPositionAndThePenSetOnlyWhereItChanges) {
  std::array<std::uint8_t, 768> dac{};
  dac[3] = 63;  // 1: red
  std::vector<std::uint8_t> frame(320 * 200, 0);
  for (int x = 160; x < 320; ++x) frame[x] = 1;  // red along the right half of the top line
  const std::string out = BlockSymbols(frame, dac, 80, 25, SymbolColours::Indexed256);
  // The first row: black spaces, then the red top eighth where the pen's colours already are.
  const std::string first =
      "\x1b[1;1H\x1b[38;5;16;48;5;16m" + std::string(40, ' ') + "\x1b[38;5;196m";
  EXPECT_EQ(out.substr(0, first.size()), first);
  std::string rest;
  for (int row = 2; row <= 25; ++row) {
    rest += "\x1b[" + std::to_string(row) + ";1H\x1b[38;5;16;48;5;16m" + std::string(80, ' ');
  }
  rest += "\x1b[0m";
  ASSERT_GE(out.size(), rest.size());
  EXPECT_EQ(out.substr(out.size() - rest.size()), rest);
  const std::string middle = out.substr(first.size(), out.size() - first.size() - rest.size());
  std::string topEighths;
  for (int i = 0; i < 40; ++i) topEighths += "\xe2\x96\x94";
  EXPECT_EQ(middle, topEighths);
  // From a column further right (vekscreen watch centres the picture): every row from there.
  const std::string shifted = BlockSymbols(frame, dac, 60, 19, SymbolColours::Indexed256, 10);
  std::size_t rowsFound = 0;
  for (std::size_t at = shifted.find("\x1b["); at != std::string::npos;
       at = shifted.find("\x1b[", at + 1)) {
    const std::size_t end = shifted.find_first_of("Hm", at);
    if (shifted[end] != 'H') continue;
    ++rowsFound;
    EXPECT_EQ(shifted.substr(at, end - at + 1), "\x1b[" + std::to_string(rowsFound) + ";11H");
  }
  EXPECT_EQ(rowsFound, 19u);
}

// Other sizes than 80x25: each cell pixel is the mean of the frame's pixels under it.
TEST(BlockSymbols, ACellPixelIsTheMeanOfTheFramePixelsUnderIt) {
  std::array<std::uint8_t, 768> dac{};
  dac[3] = dac[4] = dac[5] = 63;  // 1: white
  std::vector<std::uint8_t> frame(320 * 200, 0);
  // Columns of white and black in turn: at 40x12 cells each cell pixel covers one of each, and
  // every cell is the grey halfway between.
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; x += 2) frame[static_cast<std::size_t>(y) * 320 + x] = 1;
  }
  const std::string out = BlockSymbols(frame, dac, 20, 12, SymbolColours::TrueColour);
  Screen screen = Decode(out, 20, 12);
  for (int y = 0; y < 12 * 8; y += 7) {
    for (int x = 0; x < 20 * 8; x += 5) EXPECT_EQ(screen.At(x, y), (Rgb{128, 128, 128}));
  }
  EXPECT_EQ(out.find("\x1b[13;1H"), std::string::npos);
  EXPECT_NE(out.find("\x1b[12;1H"), std::string::npos);
}

TEST(BlockSymbols, NothingForAFrameOfAnotherSizeOrNoCells) {
  const std::array<std::uint8_t, 768> dac{};
  EXPECT_EQ(
      BlockSymbols(std::vector<std::uint8_t>(320 * 100), dac, 80, 25, SymbolColours::TrueColour),
      "");
  EXPECT_EQ(
      BlockSymbols(std::vector<std::uint8_t>(320 * 200), dac, 0, 25, SymbolColours::TrueColour),
      "");
  EXPECT_EQ(
      BlockSymbols(std::vector<std::uint8_t>(320 * 200), dac, 80, 0, SymbolColours::Indexed256),
      "");
}

}  // namespace
}  // namespace vek
