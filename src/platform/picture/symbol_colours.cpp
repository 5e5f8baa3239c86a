/*
 * Turns an RGB colour into SGR parameter text appended to the caller's string, searching the fixed
 * palettes by squared RGB distance when the terminal lacks 24-bit colour.
 */
#include "platform/picture/symbol_colours.h"

#include "platform/picture/decimal.h"

namespace vek {
namespace {

// The cube is tried before the greys and only a smaller distance replaces the best, so ties stay
// with the cube: 4,4,4 is 48 from both 16 (black) and 232 (8,8,8), and gives 16.
int Nearest256(int red, int green, int blue) {
  int best = 16;
  int bestDistance = 1 << 30;
  const auto consider = [&](int index, int r, int g, int b) {
    const int dr = r - red;
    const int dg = g - green;
    const int db = b - blue;
    const int distance = dr * dr + dg * dg + db * db;
    if (distance < bestDistance) {
      bestDistance = distance;
      best = index;
    }
  };
  for (int r = 0; r < 6; ++r) {
    for (int g = 0; g < 6; ++g) {
      for (int b = 0; b < 6; ++b) {
        consider(16 + 36 * r + 6 * g + b, kCubeLevels[r], kCubeLevels[g], kCubeLevels[b]);
      }
    }
  }
  for (int i = 0; i < 24; ++i) consider(232 + i, GreyLevel(i), GreyLevel(i), GreyLevel(i));
  return best;
}

// Ties go to the lowest index: 128,128,128 is 28242 from yellow, magenta and cyan alike, nearer
// than white's 30603, and gives 3.
int Nearest8(int red, int green, int blue) {
  int best = 0;
  int bestDistance = 1 << 30;
  for (int i = 0; i < 8; ++i) {
    const int dr = kEightColours[i][0] - red;
    const int dg = kEightColours[i][1] - green;
    const int db = kEightColours[i][2] - blue;
    const int distance = dr * dr + dg * dg + db * db;
    if (distance < bestDistance) {
      bestDistance = distance;
      best = i;
    }
  }
  return best;
}

}  // namespace

void AppendSymbolColour(std::string& out, int selector, int red, int green, int blue,
                        SymbolColours colours) {
  if (colours == SymbolColours::Indexed8) {
    // The selector is folded into the one number: 48 with 255,0,0 gives 41.
    AppendNumber(out, (selector == 38 ? 30 : 40) + Nearest8(red, green, blue));
    return;
  }
  AppendNumber(out, selector);
  if (colours == SymbolColours::TrueColour) {
    out += ";2;";
    AppendNumber(out, red);
    out += ';';
    AppendNumber(out, green);
    out += ';';
    AppendNumber(out, blue);
  } else {
    out += ";5;";
    AppendNumber(out, Nearest256(red, green, blue));
  }
}

}  // namespace vek
