#include "platform/picture/sixel.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "platform/picture/decimal.h"
#include "platform/sequences/sequences.h"

namespace vek {
namespace {

// A run of one sixel character, with the repeat introducer where it is shorter.
void AppendRun(std::string& out, char sixel, int count) {
  if (count > 3) {
    out += '!';
    AppendNumber(out, count);
    out += sixel;
  } else {
    out.append(static_cast<std::size_t>(count), sixel);
  }
}

// Empty columns inside one colour's stretch of a band that split it into two pieces, so another
// colour can be drawn in the gap in the same pass; each band tries each of these and keeps the
// shortest (a skip over a gap, "!n?", costs three to four bytes, a new piece its selection).
// The last, no split at all, is not tried in bands of more than kManyColours colours, where one
// pass per colour across the band is mostly skips and costs the most time to try.
constexpr int kNoSplit = 1 << 20;
constexpr std::array<int, 3> kPieceGaps = {6, 16, kNoSplit};
constexpr std::size_t kManyColours = 128;

// One colour's columns [start, end) of a band, drawn in one go.
struct Piece {
  int start;
  int end;
  int colour;  // the index in the band's colours
};

// The sixels of one band by register, and how to draw them. The band is kept in the picture's
// own columns; at a scale of `scale` each column stands for that many identical terminal columns,
// and since a run of one sixel never ends inside such a group (its columns are alike) nor a gap
// of empty columns, every run, skip and gap is the picture's times the scale: the bytes are those
// of the scaled picture, for the work of the picture itself.
class BandPainter {
 public:
  // What carries from band to band: the register selected and the registers defined.
  struct State {
    int selected = -1;
    std::vector<bool> defined;
  };

  BandPainter(int width, int scale, std::size_t registers,
              const std::vector<std::string>& definition)
      : width_(width), scale_(scale), definition_(definition), index_(registers, -1) {
    state.defined.assign(registers, false);
  }

  void Clear() {
    for (const int r : present_) index_[static_cast<std::size_t>(r)] = -1;
    present_.clear();
    pieces_.clear();
    piecesMade_ = false;
    bits_.clear();
    first_.clear();
    last_.clear();
  }

  void Set(int reg, int x, std::uint8_t bit) {
    int& k = index_[static_cast<std::size_t>(reg)];
    if (k < 0) {
      k = static_cast<int>(present_.size());
      present_.push_back(reg);
      bits_.resize(bits_.size() + static_cast<std::size_t>(width_));
      first_.push_back(x);
      last_.push_back(x);
    }
    const auto i = static_cast<std::size_t>(k);
    first_[i] = std::min(first_[i], x);
    last_[i] = std::max(last_[i], x);
    bits_[i * static_cast<std::size_t>(width_) + static_cast<std::size_t>(x)] |= bit;
  }

  std::size_t Colours() const { return present_.size(); }

  void SetRows(int rows) { full_ = static_cast<std::uint8_t>((1 << rows) - 1); }

  // Splits the colours into pieces at gaps of `gap` empty columns or more, for Draw. False when
  // the pieces are those of the last split of this band: Draw would write the same bytes again.
  bool MakePieces(int gap) {
    const std::size_t w = static_cast<std::size_t>(width_);
    previous_.swap(pieces_);
    pieces_.clear();
    for (std::size_t k = 0; k < present_.size(); ++k) {
      const std::uint8_t* line = bits_.data() + k * w;
      int start = first_[k];
      int x = start;
      const int end = last_[k] + 1;
      while (x < end) {
        int gapStart = x;
        while (gapStart < end && line[gapStart] != 0) ++gapStart;
        int gapEnd = gapStart;
        while (gapEnd < end && line[gapEnd] == 0) ++gapEnd;
        if (gapStart == end) {
          pieces_.push_back({start, end, static_cast<int>(k)});
          break;
        }
        if ((gapEnd - gapStart) * scale_ >= gap) {
          pieces_.push_back({start, gapStart, static_cast<int>(k)});
          start = gapEnd;
        }
        x = gapEnd;
      }
    }
    const bool same =
        piecesMade_ && pieces_.size() == previous_.size() &&
        std::equal(pieces_.begin(), pieces_.end(), previous_.begin(),
                   [](const Piece& a, const Piece& b) {
                     return a.start == b.start && a.end == b.end && a.colour == b.colour;
                   });
    piecesMade_ = true;
    return !same;
  }

  // Draws the band into `out`: the colours' pieces (MakePieces) in passes from left to right,
  // each pass taking the next piece that starts at or after where the last one ended, so one
  // pass carries as many colours as fit side by side. A piece may also set pixels that are not
  // drawn yet (they belong to pieces drawn later, which paint them again) where that makes
  // longer runs of one sixel. Stops once `out` is longer than `limit`.
  void Draw(State& drawn, std::string& out, std::size_t limit) {
    const std::size_t w = static_cast<std::size_t>(width_);
    work_ = bits_;
    pending_.assign(w, full_);
    // The pieces waiting, by the column they start in; `leftmost` is the first column whose
    // list may still hold one.
    waiting_.resize(w);
    for (auto& list : waiting_) list.clear();
    for (std::size_t i = 0; i < pieces_.size(); ++i) {
      waiting_[static_cast<std::size_t>(pieces_[i].start)].push_back(static_cast<int>(i));
    }
    std::size_t left = pieces_.size();
    int leftmost = 0;
    int x = 0;
    while (left > 0) {
      int column = x;
      while (column < width_ && waiting_[static_cast<std::size_t>(column)].empty()) ++column;
      if (column == width_) {
        out += '$';
        x = 0;
        while (waiting_[static_cast<std::size_t>(leftmost)].empty()) ++leftmost;
        column = leftmost;
      }
      // Of the pieces that start in the same column, the selected colour's saves a selection.
      std::vector<int>& list = waiting_[static_cast<std::size_t>(column)];
      std::size_t pick = list.size() - 1;
      for (std::size_t k = 0; k < list.size(); ++k) {
        if (present_[static_cast<std::size_t>(pieces_[static_cast<std::size_t>(list[k])].colour)] ==
            drawn.selected) {
          pick = k;
        }
      }
      const Piece piece = pieces_[static_cast<std::size_t>(list[pick])];
      list[pick] = list.back();
      list.pop_back();
      --left;
      const int reg = present_[static_cast<std::size_t>(piece.colour)];
      if (reg != drawn.selected) {
        out += '#';
        AppendNumber(out, reg);
        if (!drawn.defined[static_cast<std::size_t>(reg)]) {
          // A definition does not select the register in every terminal (xterm keeps the one
          // selected before), so the register is selected again after it.
          out += definition_[static_cast<std::size_t>(reg)];
          out += '#';
          AppendNumber(out, reg);
          drawn.defined[static_cast<std::size_t>(reg)] = true;
        }
        drawn.selected = reg;
      }
      if (piece.start > x) AppendRun(out, '?', (piece.start - x) * scale_);
      std::uint8_t* line = work_.data() + static_cast<std::size_t>(piece.colour) * w;
      // Runs of one sixel: each as long as one value lies between the pixels the run must set
      // and those it may set.
      int at = piece.start;
      while (at < piece.end) {
        std::uint8_t must = line[at];
        auto may = static_cast<std::uint8_t>(must | pending_[at]);
        int runEnd = at + 1;
        while (runEnd < piece.end) {
          const std::uint8_t nextMust = must | line[runEnd];
          const std::uint8_t nextMay = may & (line[runEnd] | pending_[runEnd]);
          if ((nextMust & ~nextMay) != 0) break;
          must = nextMust;
          may = nextMay;
          ++runEnd;
        }
        AppendRun(out, static_cast<char>(63 + must), (runEnd - at) * scale_);
        at = runEnd;
      }
      for (int c = piece.start; c < piece.end; ++c) {
        pending_[static_cast<std::size_t>(c)] &= static_cast<std::uint8_t>(~line[c]);
        line[c] = 0;
      }
      x = piece.end;
      if (out.size() > limit) return;
    }
  }

  State state;

 private:
  int width_;  // the picture's columns
  int scale_;  // terminal columns a picture column stands for
  const std::vector<std::string>& definition_;
  std::vector<int> index_;          // by register: its index in the band's colours, or -1
  std::vector<int> present_;        // the band's colours: their registers, in the order first met
  std::vector<std::uint8_t> bits_;  // by colour and column
  std::vector<int> first_;
  std::vector<int> last_;
  std::uint8_t full_ = 0x3F;
  std::vector<std::uint8_t> work_;
  std::vector<std::uint8_t> pending_;  // by column: the pixels not drawn yet
  std::vector<Piece> pieces_;
  std::vector<Piece> previous_;  // the band's last split before this one
  bool piecesMade_ = false;      // the band was split once already
  std::vector<std::vector<int>> waiting_;
};

}  // namespace

int SixelPercent(std::uint8_t value) {
  // Terminals turn a percent p into 8 bits either as p * 255 / 100 truncated (xterm) or rounded
  // (mlterm, libsixel). Each percent is the one whose both readings are nearest the 6-bit value's
  // 8-bit width, round(v * 255 / 63); every value but 6 lands within 1 level both ways. For 6
  // (24) no percent does: 9 % reads as 22 or 23, 10 % as 25 or 26; 9 % keeps rounding terminals
  // within 1.
  static constexpr std::array<std::uint8_t, 64> kPercent = {
      0,  2,  3,  5,  6,  8,  9,  11, 13, 14, 16, 18, 19, 21, 22, 24, 26, 27, 29, 30, 32, 33,
      35, 37, 38, 40, 41, 43, 44, 46, 48, 49, 51, 53, 54, 56, 57, 59, 60, 62, 64, 65, 67, 68,
      70, 71, 73, 75, 76, 78, 79, 81, 82, 84, 86, 88, 89, 91, 92, 94, 95, 97, 99, 100};
  return kPercent[value & 0x3F];
}

std::string EncodeSixel(std::span<const std::uint8_t> pixels, int width, int height,
                        std::span<const std::uint8_t, 768> dac, int scale) {
  scale = std::max(scale, 1);
  const int outWidth = width * scale;
  const int outHeight = height * scale;
  std::string out;
  out.reserve(static_cast<std::size_t>(outWidth) * static_cast<std::size_t>(outHeight) / 6);
  // P1 = 9: square pixels; P2 = 1: pixels never drawn keep the background. Raster attributes:
  // aspect 1:1 and the exact size, so the terminal reserves no more than the picture.
  AppendSixelStart(out, outWidth, outHeight);

  // Entries of the same colour share one register, and the registers are numbered from the
  // colour in the most bands down: a colour is selected about once a band it is in, so the
  // colours selected most often get the shortest numbers.
  std::array<int, 256> count{};
  for (int i = 0; i < width * height; ++i) ++count[pixels[static_cast<std::size_t>(i)]];
  std::array<int, 256> sameAs{};  // the first entry with this entry's colour
  for (int c = 0; c < 256; ++c) {
    sameAs[static_cast<std::size_t>(c)] = c;
    if (count[static_cast<std::size_t>(c)] == 0) continue;
    const std::uint8_t* rgb = &dac[static_cast<std::size_t>(c) * 3];
    for (int d = 0; d < c; ++d) {
      const std::uint8_t* other = &dac[static_cast<std::size_t>(d) * 3];
      if (count[static_cast<std::size_t>(d)] > 0 && sameAs[static_cast<std::size_t>(d)] == d &&
          ((rgb[0] ^ other[0]) & 0x3F) == 0 && ((rgb[1] ^ other[1]) & 0x3F) == 0 &&
          ((rgb[2] ^ other[2]) & 0x3F) == 0) {
        sameAs[static_cast<std::size_t>(c)] = d;
        break;
      }
    }
  }
  std::array<int, 256> bands{};
  for (int bandTop = 0; bandTop < outHeight; bandTop += 6) {
    std::array<bool, 256> in{};
    const int sourceEnd = std::min(height, (bandTop + 6 + scale - 1) / scale);
    for (int y = bandTop / scale; y < sourceEnd; ++y) {
      const std::uint8_t* row = pixels.data() + static_cast<std::size_t>(y) * width;
      for (int x = 0; x < width; ++x) in[static_cast<std::size_t>(sameAs[row[x]])] = true;
    }
    for (int c = 0; c < 256; ++c)
      bands[static_cast<std::size_t>(c)] += in[static_cast<std::size_t>(c)];
  }
  std::vector<int> colours;
  for (int c = 0; c < 256; ++c) {
    if (bands[static_cast<std::size_t>(c)] > 0) colours.push_back(c);
  }
  std::stable_sort(colours.begin(), colours.end(), [&](int a, int b) {
    return bands[static_cast<std::size_t>(a)] > bands[static_cast<std::size_t>(b)];
  });
  // A register is defined where it is first selected, and selected again right after.
  std::array<int, 256> registerOf{};
  std::vector<std::string> definition(colours.size());
  for (std::size_t r = 0; r < colours.size(); ++r) {
    const int c = colours[r];
    registerOf[static_cast<std::size_t>(c)] = static_cast<int>(r);
    std::string& text = definition[r];
    text += ";2;";
    AppendNumber(text, SixelPercent(dac[static_cast<std::size_t>(c) * 3]));
    text += ';';
    AppendNumber(text, SixelPercent(dac[static_cast<std::size_t>(c) * 3 + 1]));
    text += ';';
    AppendNumber(text, SixelPercent(dac[static_cast<std::size_t>(c) * 3 + 2]));
  }
  for (int c = 0; c < 256; ++c) {
    registerOf[static_cast<std::size_t>(c)] =
        registerOf[static_cast<std::size_t>(sameAs[static_cast<std::size_t>(c)])];
  }

  // Per band of six rows: each register's sixels, column by column. Each band is drawn in each
  // of a few ways, which differ in the gap that splits a colour into pieces, and the shortest
  // kept.
  const std::size_t registers = colours.size();
  BandPainter painter(width, scale, registers, definition);
  std::string best;
  std::string trial;
  for (int bandTop = 0; bandTop < outHeight; bandTop += 6) {
    if (bandTop > 0) out += '-';
    painter.Clear();
    const int bandRows = std::min(6, outHeight - bandTop);
    for (int k = 0; k < bandRows; ++k) {
      const int sourceRow = (bandTop + k) / scale;
      const std::uint8_t* row = pixels.data() + static_cast<std::size_t>(sourceRow) * width;
      const auto bit = static_cast<std::uint8_t>(1 << k);
      for (int x = 0; x < width; ++x) painter.Set(registerOf[row[x]], x, bit);
    }
    painter.SetRows(bandRows);
    BandPainter::State chosen;
    bool have = false;
    for (const int gap : kPieceGaps) {
      if (gap == kNoSplit && painter.Colours() > kManyColours) continue;
      // The same pieces as the trial before draw the same bytes, which are not shorter.
      if (!painter.MakePieces(gap)) continue;
      BandPainter::State state = painter.state;
      trial.clear();
      painter.Draw(state, trial, have ? best.size() : std::string::npos);
      if (!have || trial.size() < best.size()) {
        best.swap(trial);
        chosen = std::move(state);
        have = true;
      }
    }
    out += best;
    painter.state = std::move(chosen);
  }
  Append(out, Seq::StringTerminator);
  return out;
}

}  // namespace vek
