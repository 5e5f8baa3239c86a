#include "platform/picture/block_symbols.h"

#include <algorithm>
#include <vector>

#include "platform/pc/colours.h"
#include "platform/pc/glyphs.h"
#include "platform/picture/decimal.h"
#include "platform/picture/symbol_fit.h"
#include "platform/sequences/sequences.h"

namespace vek {
namespace {

// The frame's pixels under each of the cells' pixels along one axis, [first, last): one pixel or
// a few, whose mean the cell's pixel takes.
using Spans = std::vector<std::array<int, 2>>;

Spans PixelSpans(int cells, int pixels) {
  const int parts = cells * 8;
  Spans span(static_cast<std::size_t>(parts));
  for (int i = 0; i < parts; ++i) {
    const int first = static_cast<int>(static_cast<long>(i) * pixels / parts);
    const int last = static_cast<int>((static_cast<long>(i + 1) * pixels + parts - 1) / parts);
    span[static_cast<std::size_t>(i)] = {first, std::max(last, first + 1)};
  }
  return span;
}

bool EachOnePixel(const Spans& spans) {
  return std::all_of(spans.begin(), spans.end(), [](const auto& s) { return s[1] - s[0] == 1; });
}

// The frame laid out in cells: the colour table in 8-bit components and the frame's pixels
// under each cell pixel. Where each cell pixel stands for one frame pixel (80x25 cells and
// more), it is taken as it is, and a cell of one frame colour is that colour, found once for
// each colour.
class CellSampler {
 public:
  CellSampler(std::span<const std::uint8_t> frame, std::span<const std::uint8_t, 768> dac,
              int columns, int rows, SymbolColours colours)
      : frame_(frame),
        colours_(colours),
        across_(PixelSpans(columns, kFrameWidth)),
        down_(PixelSpans(rows, kFrameHeight)),
        direct_(EachOnePixel(across_) && EachOnePixel(down_)) {
    for (std::size_t i = 0; i < 256; ++i) {
      for (std::size_t k = 0; k < 3; ++k) {
        palette_[i][k] = WidenDacComponent(dac[i * 3 + k]);
      }
    }
  }

  Fit FitAt(int row, int column) { return direct_ ? Direct(row, column) : Mean(row, column); }

 private:
  const std::array<int, 2>& Across(int column, std::size_t x) const {
    return across_[static_cast<std::size_t>(column * 8) + x];
  }
  const std::array<int, 2>& Down(int row, std::size_t y) const {
    return down_[static_cast<std::size_t>(row * 8) + y];
  }

  Fit Direct(int row, int column) {
    const std::uint8_t first = frame_[static_cast<std::size_t>(Down(row, 0)[0]) * kFrameWidth +
                                      static_cast<std::size_t>(Across(column, 0)[0])];
    bool uniform = true;
    for (std::size_t y = 0; y < 8; ++y) {
      const std::uint8_t* line =
          frame_.data() + static_cast<std::size_t>(Down(row, y)[0]) * kFrameWidth;
      for (std::size_t x = 0; x < 8; ++x) {
        const std::uint8_t index = line[Across(column, x)[0]];
        uniform &= index == first;
        const Rgb& rgb = palette_[index];
        for (std::size_t k = 0; k < 3; ++k) planes_[k][y * 8 + x] = rgb[k];
      }
    }
    if (!uniform) return FitPlanes(planes_, colours_);
    if (!uniformKnown_[first]) {
      uniformColour_[first] = UniformColour(palette_[first], colours_);
      uniformKnown_[first] = true;
    }
    Fit fit;
    fit.b = uniformColour_[first];
    return fit;
  }

  Fit Mean(int row, int column) {
    for (std::size_t y = 0; y < 8; ++y) {
      const std::array<int, 2> ys = Down(row, y);
      for (std::size_t x = 0; x < 8; ++x) {
        const std::array<int, 2> xs = Across(column, x);
        std::array<int, 3> sum{};
        for (int py = ys[0]; py < ys[1]; ++py) {
          for (int px = xs[0]; px < xs[1]; ++px) {
            const Rgb& p = palette_[frame_[static_cast<std::size_t>(py) * kFrameWidth +
                                           static_cast<std::size_t>(px)]];
            for (std::size_t k = 0; k < 3; ++k) sum[k] += p[k];
          }
        }
        const int count = (ys[1] - ys[0]) * (xs[1] - xs[0]);
        for (std::size_t k = 0; k < 3; ++k) {
          planes_[k][y * 8 + x] = static_cast<std::uint8_t>((sum[k] + count / 2) / count);
        }
      }
    }
    return FitCell(planes_, colours_);
  }

  std::span<const std::uint8_t> frame_;
  SymbolColours colours_;
  std::array<Rgb, 256> palette_{};
  Spans across_;
  Spans down_;
  bool direct_;
  Planes planes_{};
  std::array<PartColour, 256> uniformColour_{};
  std::array<bool, 256> uniformKnown_{};
};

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
  if (colours == SymbolColours::Indexed8) {
    AppendNumber(out, (selector == 38 ? 30 : 40) + colour.index);
    return;
  }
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

// The pen along one row of symbols, set anew on each row so that a row stands on its own, and
// changed only where a cell needs it.
class RowPen {
 public:
  explicit RowPen(SymbolColours colours) : colours_(colours) {}

  // Writes the cell as the glyph and colours of its fit that change the least of the pen.
  void Draw(std::string& out, const Fit& fit) {
    Choice choice{U' ', foreground_, fit.b, 0};
    if (fit.partition < 0) {
      // One colour: a space on it, or a full block in it where that keeps the pen.
      choice.foreground = havePen_ ? foreground_ : fit.b;
      choice.change = Changes(choice.foreground, choice.background);
      const PartColour under = havePen_ ? background_ : fit.b;
      if (Changes(fit.b, under) < choice.change) {
        choice = {U'\u2588', fit.b, under, Changes(fit.b, under)};
      }
    } else {
      const Partition& partition = PartitionAt(fit.partition);
      choice = {partition.glyphA, fit.a, fit.b, Changes(fit.a, fit.b)};
      if (partition.glyphB != U'\0' && Changes(fit.b, fit.a) < choice.change) {
        choice = {partition.glyphB, fit.b, fit.a, Changes(fit.b, fit.a)};
      }
    }
    if (choice.change != 0) {
      AppendCsi(out);
      if (choice.change & 1) AppendColour(out, 38, choice.foreground, colours_);
      if (choice.change == 3) out += ';';
      if (choice.change & 2) AppendColour(out, 48, choice.background, colours_);
      out += 'm';
      foreground_ = choice.foreground;
      background_ = choice.background;
      havePen_ = true;
    }
    AppendGlyph(out, choice.glyph);
  }

 private:
  struct Choice {
    char32_t glyph;
    PartColour foreground;
    PartColour background;
    int change;  // bit 0: the foreground changes, bit 1: the background
  };

  int Changes(const PartColour& fg, const PartColour& bg) const {
    return (!havePen_ || !SameColour(fg, foreground_, colours_) ? 1 : 0) +
           (!havePen_ || !SameColour(bg, background_, colours_) ? 2 : 0);
  }

  SymbolColours colours_;
  bool havePen_ = false;
  PartColour foreground_;
  PartColour background_;
};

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
  symbol.codePoint = PartitionAt(fit.partition).glyphA;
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
  CellSampler cells(frame, dac, columns, rows, colours);
  out.reserve(static_cast<std::size_t>(columns) * rows * 12);
  for (int row = 0; row < rows; ++row) {
    AppendCursorToCell(out, row + 1, left + 1);
    RowPen pen(colours);
    for (int column = 0; column < columns; ++column) pen.Draw(out, cells.FitAt(row, column));
  }
  Append(out, Seq::ResetAttributes);
  return out;
}

}  // namespace vek
