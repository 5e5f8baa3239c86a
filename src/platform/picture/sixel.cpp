#include "platform/picture/sixel.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/picture/decimal.h"
#include "platform/picture/sixel_registers.h"
#include "platform/sequences/sequences.h"

namespace vek {
namespace {

// A band's bytes, written through a pointer into room made ahead of them (and not filled): a
// band writes a byte or more for every piece and run it draws, which a string's own appends
// would check one by one. Room is made once for all a drawing can write.
class BandBytes {
 public:
  void Clear() { end_ = 0; }
  std::size_t Size() const { return end_; }
  const char* Data() const { return bytes_.get(); }
  void Swap(BandBytes& other) {
    bytes_.swap(other.bytes_);
    std::swap(room_, other.room_);
    std::swap(end_, other.end_);
  }
  // Room for `count` more bytes.
  void Reserve(std::size_t count) {
    if (room_ >= end_ + count) return;
    room_ = std::max(room_ * 2, end_ + count);
    auto bytes = std::make_unique_for_overwrite<char[]>(room_);
    std::copy_n(bytes_.get(), end_, bytes.get());
    bytes_ = std::move(bytes);
  }
  void Put(char c) { bytes_[end_++] = c; }
  // The first `length` of the bytes `text` (room for all of them).
  template <std::size_t size>
  void Put(const std::array<char, size>& text, std::size_t length) {
    std::copy_n(text.data(), size, bytes_.get() + end_);
    end_ += length;
  }
  // A run of one sixel character, with the repeat introducer where it is shorter (room for
  // three bytes at least).
  void Run(char sixel, int count) {
    char* at = bytes_.get() + end_;
    if (count > 3) {
      *at = '!';
      at = PutDigits(at + 1, count);
      *at = sixel;
      end_ = static_cast<std::size_t>(at + 1 - bytes_.get());
    } else {
      at[0] = at[1] = at[2] = sixel;
      end_ += static_cast<std::size_t>(count);
    }
  }

 private:
  std::unique_ptr<char[]> bytes_;
  std::size_t room_ = 0;
  std::size_t end_ = 0;
};

// The most bytes of one selection (a number, a definition, the number again), of one run and of
// one skip: numbers of up to 11 characters.
constexpr std::size_t kSelectionBytes = 1 + 11 + 16 + 1 + 11;
constexpr std::size_t kRunBytes = 1 + 11 + 1;

// Empty columns inside one colour's stretch of a band that split it into two pieces, so another
// colour can be drawn in the gap in the same pass; each band tries each of these and keeps the
// shortest (a skip over a gap, "!n?", costs three to four bytes, a new piece its selection).
// The last, no split at all, is not tried in bands of more than kManyColours colours, where one
// pass per colour across the band is mostly skips and costs the most time to try.
constexpr int kNoSplit = 1 << 20;
constexpr std::array<int, 3> kPieceGaps = {6, 16, kNoSplit};
constexpr std::size_t kManyColours = 128;

// One column of one colour in a band: the band's rows that have the colour there (bit k for
// row k).
struct Column {
  int x;
  std::uint8_t bits;
};

// One colour's columns [start, end) of a band, drawn in one go: the band's Columns [first,
// last), all of one colour.
struct Piece {
  int first;
  int last;
  int start;
  int end;
  int reg;  // the colour's register
};

// The sixels of one band by register, and how to draw them. The band is kept in the picture's
// own columns; at a scale of `scale` each column stands for that many identical terminal columns,
// and since a run of one sixel never ends inside such a group (its columns are alike) nor a gap
// of empty columns, every run, skip and gap is the picture's times the scale: the bytes are those
// of the scaled picture, for the work of the picture itself. Each colour is kept as the list of
// the columns it has, so a colour costs only where it is.
class BandPainter {
 public:
  using Rows = std::array<const std::uint8_t*, 6>;  // a band's distinct rows
  // What carries from band to band: the register selected and the registers defined.
  struct State {
    int selected = -1;
    std::vector<std::uint8_t> defined;  // by register: defined already
  };

  BandPainter(int width, int scale, const Registers& registers)
      : width_(width),
        scale_(scale),
        registers_(registers),
        index_(registers.selection.size(), -1) {
    state.defined.assign(registers.selection.size(), 0);
  }

  // Takes the band: `count` rows of the picture's entries, `rows[k]` for the band's row k, and
  // the band's entries in the order they are first met row by row. Rows that are one source row
  // (a scaled picture's) are taken once, with the bits of all of them.
  void Collect(const std::uint8_t* const* rows, int count, std::span<const std::uint8_t> entries) {
    for (const int r : present_) index_[static_cast<std::size_t>(r)] = -1;
    present_.clear();
    piecesMade_ = false;
    full_ = static_cast<std::uint8_t>((1 << count) - 1);
    Rows source{};
    int distinct = 0;
    for (int k = 0; k < count; ++k) {
      if (k == 0 || rows[k] != rows[k - 1]) {
        source[static_cast<std::size_t>(distinct)] = rows[k];
        rowBits_[static_cast<std::size_t>(distinct++)] = 0;
      }
      rowBits_[static_cast<std::size_t>(distinct - 1)] |= static_cast<std::uint8_t>(1 << k);
    }
    // The colours in the order they are first met row by row.
    for (const std::uint8_t entry : entries) {
      const int reg = registers_.of[entry];
      int& i = index_[static_cast<std::size_t>(reg)];
      if (i < 0) {
        i = static_cast<int>(present_.size());
        present_.push_back(reg);
      }
      colourOf_[entry] = static_cast<std::uint16_t>(i);
    }
    CollectColumns(source, distinct);
    FindGaps();
  }

  // The gaps in each colour's columns that any split cuts at (the narrowest of kPieceGaps or
  // wider): colour i's are gaps_[gapsStart_[i]] to gaps_[gapsStart_[i + 1]], so each split of
  // the band walks only those.
  void FindGaps() {
    gaps_.clear();
    gapsStart_.resize(present_.size() + 1);
    const Column* list = columns_.data();
    for (std::size_t k = 0; k < present_.size(); ++k) {
      gapsStart_[k] = gaps_.size();
      for (int j = start_[k] + 1; j < end_[k]; ++j) {
        const int width = (list[j].x - list[j - 1].x - 1) * scale_;
        if (width >= kPieceGaps[0]) gaps_.push_back({j, width});
      }
    }
    gapsStart_[present_.size()] = gaps_.size();
  }

  // Each colour's columns, from left to right: colour i's are columns_[start_[i]] to
  // columns_[end_[i]]. One pass down the band's columns finds each column's colours (a row of
  // the entry above it adds its bit to that entry's), then they are sorted by colour.
  void CollectColumns(const Rows& source, int distinct) {
    const std::size_t colours = present_.size();
    sizes_.assign(colours, 0);
    lastX_.assign(colours, -1);
    at_.resize(colours);
    found_.resize(static_cast<std::size_t>(width_) * 6);
    std::size_t count = 0;
    for (int x = 0; x < width_; ++x) {
      int above = -1;  // the entry above, and its place in found_
      std::size_t aboveAt = 0;
      for (std::size_t k = 0; k < static_cast<std::size_t>(distinct); ++k) {
        const std::uint8_t entry = source[k][x];
        if (entry == above) {
          found_[aboveAt].bits |= rowBits_[k];
          continue;
        }
        above = entry;
        const std::uint16_t i = colourOf_[entry];
        if (lastX_[i] == x) {
          aboveAt = at_[i];
          found_[aboveAt].bits |= rowBits_[k];
          continue;
        }
        lastX_[i] = x;
        at_[i] = aboveAt = count;
        found_[count++] = {x, i, rowBits_[k]};
        ++sizes_[i];
      }
    }
    start_.resize(colours);
    end_.resize(colours);
    for (std::size_t i = 0, at = 0; i < colours; at += sizes_[i++])
      start_[i] = end_[i] = static_cast<int>(at);
    columns_.resize(count);
    for (std::size_t j = 0; j < count; ++j)
      columns_[static_cast<std::size_t>(end_[found_[j].colour]++)] = {found_[j].x, found_[j].bits};
  }

  // Draws the band in each of a few ways, which differ in the gap that splits a colour into
  // pieces, and appends the shortest to `out`.
  void DrawShortest(std::string& out) {
    bool have = false;
    for (const int gap : kPieceGaps) {
      if (gap == kNoSplit && present_.size() > kManyColours) continue;
      // The same pieces as the trial before draw the same bytes, which are not shorter.
      if (!MakePieces(gap)) continue;
      drawn_ = state;
      trial_.Clear();
      Draw(drawn_, trial_, have ? best_.Size() : std::string::npos);
      if (!have || trial_.Size() < best_.Size()) {
        best_.Swap(trial_);
        std::swap(chosen_, drawn_);
        have = true;
      }
    }
    out.append(best_.Data(), best_.Size());
    std::swap(state, chosen_);
  }

  State state;

 private:
  // Splits the colours into pieces at gaps of `gap` empty columns or more, for Draw. False when
  // the pieces are those of the last split of this band: Draw would write the same bytes again.
  bool MakePieces(int gap) {
    previous_.swap(pieces_);
    pieces_.resize(present_.size() + gaps_.size());
    Piece* piece = pieces_.data();
    const Column* list = columns_.data();
    for (std::size_t k = 0; k < present_.size(); ++k) {
      int first = start_[k];
      const int reg = present_[k];
      for (std::size_t g = gapsStart_[k]; g < gapsStart_[k + 1]; ++g) {
        if (gaps_[g].width < gap) continue;
        const int j = gaps_[g].at;
        *piece++ = {first, j, list[first].x, list[j - 1].x + 1, reg};
        first = j;
      }
      *piece++ = {first, end_[k], list[first].x, list[end_[k] - 1].x + 1, reg};
    }
    pieces_.resize(static_cast<std::size_t>(piece - pieces_.data()));
    const bool same = piecesMade_ && pieces_.size() == previous_.size() &&
                      std::equal(pieces_.begin(), pieces_.end(), previous_.begin(),
                                 [](const Piece& a, const Piece& b) {
                                   return a.start == b.start && a.end == b.end && a.reg == b.reg;
                                 });
    piecesMade_ = true;
    return !same;
  }

  // Draws the band into `out`: the pieces in passes from left to right, each pass taking the
  // next piece that starts at or after where the last one ended, so one pass carries as many
  // colours as fit side by side. Stops once `out` is longer than `limit`.
  void Draw(State& drawn, BandBytes& out, std::size_t limit) {
    out.Reserve(Queue());
    pending_.assign(static_cast<std::size_t>(width_), full_);
    std::size_t left = pieces_.size();
    int x = 0;
    while (left > 0) {
      int column = NextWaiting(x);
      if (column == width_) {
        out.Put('$');
        x = 0;
        column = NextWaiting(0);
      }
      const Piece piece = Take(column, drawn.selected);
      --left;
      Select(drawn, piece.reg, out);
      if (piece.start > x) out.Run('?', (piece.start - x) * scale_);
      DrawRuns(piece, out);
      x = piece.end;
      if (out.Size() > limit) return;
    }
  }

  // Files every piece as waiting in the column it starts in: column x's are waiting_[slot_[x]]
  // on, count_[x] of them, and bit x of waitingIn_ says there are any. Returns the most bytes
  // the pieces can be drawn in.
  std::size_t Queue() {
    const auto w = static_cast<std::size_t>(width_);
    count_.assign(w, 0);
    waitingIn_.assign((w + 63) / 64, 0);
    std::size_t room = 0;
    for (const Piece& piece : pieces_) {
      const auto start = static_cast<std::size_t>(piece.start);
      ++count_[start];
      waitingIn_[start / 64] |= std::uint64_t{1} << (start % 64);
      // A line end, a selection, the skip to the piece and a run a column at most.
      room +=
          1 + kSelectionBytes + kRunBytes * static_cast<std::size_t>(piece.end - piece.start + 1);
    }
    // Each column's slots end where the next column's begin; filled from the last piece back,
    // a column's pieces stand in their order and its slots then begin at slot_[x].
    slot_.resize(w);
    for (std::size_t x = 0, at = 0; x < w; ++x)
      slot_[x] = static_cast<int>(at += static_cast<std::size_t>(count_[x]));
    waiting_.resize(pieces_.size());
    for (std::size_t i = pieces_.size(); i-- > 0;)
      waiting_[static_cast<std::size_t>(--slot_[static_cast<std::size_t>(pieces_[i].start)])] =
          static_cast<int>(i);
    return room;
  }

  // Takes one of the pieces that start in `column`: the selected colour's, which saves a
  // selection, or else the last.
  Piece Take(int column, int selected) {
    int* list = &waiting_[static_cast<std::size_t>(slot_[static_cast<std::size_t>(column)])];
    int& count = count_[static_cast<std::size_t>(column)];
    int pick = count - 1;
    for (int k = 0; k < count; ++k) {
      if (pieces_[static_cast<std::size_t>(list[k])].reg == selected) pick = k;
    }
    const Piece piece = pieces_[static_cast<std::size_t>(list[pick])];
    list[pick] = list[--count];
    if (count == 0)
      waitingIn_[static_cast<std::size_t>(column) / 64] &= ~(std::uint64_t{1} << (column % 64));
    return piece;
  }

  // The first column from `x` on in which pieces wait, or the width when there is none.
  int NextWaiting(int x) const {
    auto word = static_cast<std::size_t>(x) / 64;
    if (word >= waitingIn_.size()) return width_;
    std::uint64_t bits = waitingIn_[word] & (~std::uint64_t{0} << (x % 64));
    while (bits == 0) {
      if (++word == waitingIn_.size()) return width_;
      bits = waitingIn_[word];
    }
    return static_cast<int>(word * 64) + std::countr_zero(bits);
  }

  void Select(State& drawn, int reg, BandBytes& out) const {
    if (reg == drawn.selected) return;
    const auto r = static_cast<std::size_t>(reg);
    const Selection& selection = registers_.selection[r];
    if (drawn.defined[r]) {
      out.Put(selection.select, selection.selectLength);
    } else {
      out.Put(selection.define, selection.defineLength);
      drawn.defined[r] = 1;
    }
    drawn.selected = reg;
  }

  // The piece's runs of one sixel, each as long as one value lies between the pixels the run
  // must set (the piece's own) and those it may set (its own and those no piece has drawn yet,
  // which the pieces they belong to paint again later).
  void DrawRuns(const Piece& piece, BandBytes& out) {
    if (piece.last - piece.first == 1) {  // one column, one run
      const Column& column = columns_[static_cast<std::size_t>(piece.first)];
      out.Run(static_cast<char>(63 + column.bits), scale_);
      pending_[static_cast<std::size_t>(column.x)] &= static_cast<std::uint8_t>(~column.bits);
      return;
    }
    const Column* next = columns_.data() + piece.first;
    const Column* const end = next + (piece.last - piece.first);
    // The colour's pixels in column `x`, `next` being its first column at or after x.
    const auto own = [&](int x) -> std::uint8_t { return next->x == x ? (next++)->bits : 0; };
    int at = piece.start;
    std::uint8_t must = own(at);
    while (at < piece.end) {
      auto may = static_cast<std::uint8_t>(must | pending_[static_cast<std::size_t>(at)]);
      int runEnd = at + 1;
      std::uint8_t line = 0;
      while (runEnd < piece.end) {
        line = own(runEnd);
        const auto nextMust = static_cast<std::uint8_t>(must | line);
        const auto nextMay =
            static_cast<std::uint8_t>(may & (line | pending_[static_cast<std::size_t>(runEnd)]));
        if ((nextMust & ~nextMay) != 0) break;
        must = nextMust;
        may = nextMay;
        ++runEnd;
      }
      out.Run(static_cast<char>(63 + must), (runEnd - at) * scale_);
      at = runEnd;
      must = line;
    }
    for (const Column* c = end - (piece.last - piece.first); c < end; ++c)
      pending_[static_cast<std::size_t>(c->x)] &= static_cast<std::uint8_t>(~c->bits);
  }

  int width_;  // the picture's columns
  int scale_;  // terminal columns a picture column stands for
  const Registers& registers_;
  std::vector<int> index_;    // by register: its index in the band's colours, or -1
  std::vector<int> present_;  // the band's colours: their registers, in the order first met
  std::array<std::uint8_t, 6> rowBits_{};      // by distinct row: the band's rows that are it
  std::array<std::uint16_t, 256> colourOf_{};  // by entry: its colour's index in the band
  std::vector<std::size_t> sizes_;             // by colour: its columns
  std::vector<int> lastX_;                     // by colour: the last column it was found in
  std::vector<std::size_t> at_;                // by colour: its entry there in found_
  // A colour found in a column: the column, the colour's index and its rows there.
  struct Found {
    int x;
    std::uint16_t colour;
    std::uint8_t bits;
  };
  std::vector<Found> found_;
  std::vector<Column> columns_;   // each colour's columns, from left to right
  std::vector<int> start_, end_;  // by colour: where its columns begin and end
  std::uint8_t full_ = 0x3F;
  std::vector<std::uint8_t> pending_;  // by column: the pixels not drawn yet
  // A gap in one colour's columns: before columns_[at], `width` terminal columns wide.
  struct Gap {
    int at;
    int width;
  };
  std::vector<Gap> gaps_;
  std::vector<std::size_t> gapsStart_;  // by colour: its first gap in gaps_
  std::vector<Piece> pieces_;
  std::vector<Piece> previous_;  // the band's last split before this one
  bool piecesMade_ = false;      // the band was split once already
  std::vector<int> count_, slot_;
  std::vector<int> waiting_;
  std::vector<std::uint64_t> waitingIn_;
  BandBytes best_, trial_;
  State drawn_, chosen_;  // the state after the trial drawn, and after the shortest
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
  const BandEntries entries = EntriesOfBands(pixels, width, height, scale);
  const Registers registers = MakeRegisters(entries, dac);
  BandPainter painter(width, scale, registers);
  std::array<const std::uint8_t*, 6> rows{};
  const int bands = (outHeight + 5) / 6;
  for (int bandTop = 0, band = 0; bandTop < outHeight; bandTop += 6, ++band) {
    if (bandTop > 0) out += '-';
    const int bandRows = std::min(6, outHeight - bandTop);
    for (int k = 0; k < bandRows; ++k)
      rows[static_cast<std::size_t>(k)] =
          pixels.data() + static_cast<std::size_t>((bandTop + k) / scale) * width;
    painter.Collect(rows.data(), bandRows, entries.Of(static_cast<std::size_t>(band)));
    const std::size_t before = out.size();
    painter.DrawShortest(out);
    // Room for the bands left, each a quarter more than this one, so the picture is seldom
    // copied to grow it.
    const std::size_t left = (out.size() - before + 1) * static_cast<std::size_t>(bands - band - 1);
    if (out.capacity() - out.size() < left) out.reserve(out.size() + left + left / 4);
  }
  Append(out, Seq::StringTerminator);
  return out;
}

}  // namespace vek
