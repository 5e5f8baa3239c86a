/*
 * Turns successive machine records into the escape sequences that carry a terminal from one
 * picture to the next. Update classifies the screen, clears and starts afresh when full_ is set or
 * the mode or geometry changed, lets DrawText or DrawGraphics add the differences, and places the
 * cursor last. cells_ and frame_ remember what was drawn, while pen_, row_ and column_ follow the
 * terminal through the bytes built so far. This bookkeeping holds only if the caller writes out
 * all the bytes in order.
 */
#include "vekscreen/watch_view.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <span>
#include <string_view>

#include "platform/pc/bios_data.h"
#include "platform/pc/cp437.h"
#include "platform/pc/glyphs.h"
#include "platform/pc/video_modes.h"
#include "platform/picture/block_symbols.h"
#include "platform/sequences/sequences.h"

namespace vek::tools {
namespace {

constexpr std::size_t kFrameBytes = kFrameWidth * kFrameHeight;
constexpr int kGraphicsTextRows = 25;

void AppendNumber(int value, std::string& out) { out += std::to_string(value); }

void AppendRgb(const Rgb& c, std::string& out) {
  AppendNumber(c.r, out);
  out += ';';
  AppendNumber(c.g, out);
  out += ';';
  AppendNumber(c.b, out);
}

std::string Hex2(std::uint8_t value) {
  char text[3];
  std::snprintf(text, sizeof text, "%02X", value);
  return text;
}

// Keeps the first `columns` characters of UTF-8 `text`.
std::string FirstCharacters(std::string_view text, int columns) {
  std::size_t end = 0;
  for (int kept = 0; end < text.size() && kept < columns; ++kept) {
    // Takes a lead byte, then its continuation bytes (10xxxxxx), so the cut never splits a
    // character: a three-byte dash counts as one column.
    ++end;
    while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
  }
  return std::string(text.substr(0, end));
}

}  // namespace

WatchCell WatchCellLook(const MachineRecord& machine, const std::array<Rgb, 16>& colours,
                        std::uint8_t code, std::uint8_t attribute) {
  const TextLook look = TextCellLook(machine, colours, attribute);
  return {code, look.foreground, look.background, (attribute & 0x80) != 0, look.underline};
}

void WatchView::SetTerminalSize(int rows, int columns) {
  rows = std::max(rows, 1);
  columns = std::max(columns, 1);
  if (rows != terminalRows_ || columns != terminalColumns_) full_ = true;
  terminalRows_ = rows;
  terminalColumns_ = columns;
}

void WatchView::Clear(std::string& out) {
  // Attributes go first because many terminals erase with the current background colour.
  Append(out, Seq::ResetAttributes);
  Append(out, Seq::EraseDisplay);
  pen_.reset();
  positionKnown_ = false;
}

void WatchView::MoveTo(int row, int column, std::string& out) {
  if (positionKnown_ && row == row_ && column == column_) return;
  // Rows and columns count from 0 here and from 1 in the sequence.
  AppendCursorToCell(out, row + 1, column + 1);
  positionKnown_ = true;
  row_ = row;
  column_ = column;
}

void WatchView::SetPen(const WatchCell& cell, std::string& out) {
  if (pen_ && pen_->foreground == cell.foreground && pen_->background == cell.background &&
      pen_->blink == cell.blink && pen_->underline == cell.underline) {
    return;
  }
  // The leading 0 drops the previous pen's underline and blink, which are only ever added below.
  std::string parameters = "0;38;2;";
  AppendRgb(cell.foreground, parameters);
  parameters += ";48;2;";
  AppendRgb(cell.background, parameters);
  if (cell.underline) parameters += ";4";
  if (cell.blink) parameters += ";5";
  AppendSgr(out, parameters);
  pen_ = cell;
}

void WatchView::DrawText(const MachineRecord& machine, std::string& out) {
  const std::array<Rgb, 16> colours = TextColours(machine);
  const std::size_t base = static_cast<std::size_t>(machine.page) * machine.pageBytes;
  for (int row = 0; row < screenRows_; ++row) {
    for (int column = 0; column < screenColumns_; ++column) {
      // The stride is the machine's full width, not the clipped one: at 80 columns, row 1, column
      // 2 lies (80 + 2) * 2 = 164 bytes into the page. cells_ below is indexed by the clipped
      // width instead.
      const std::size_t at = base + (static_cast<std::size_t>(row) * machineColumns_ + column) * 2;
      // A page that would run past the text buffer shows blanks there.
      const bool inside = at + 1 < kTextBufferBytes;
      const WatchCell cell = WatchCellLook(machine, colours, inside ? machine.textBuffer[at] : 0x20,
                                           inside ? machine.textBuffer[at + 1] : 0x07);
      std::optional<WatchCell>& shown =
          cells_[static_cast<std::size_t>(row) * screenColumns_ + column];
      // After a full redraw `shown` is empty and equals no cell, so even blanks are written once.
      if (shown == cell) continue;
      MoveTo(row, column, out);
      SetPen(cell, out);
      AppendCp437AsUtf8(cell.code, out);
      // At the terminal's last column the cursor stays put (autowrap is off), or the terminal
      // may hold a wrap pending: either way the next glyph gets a cursor move.
      if (column + 1 < terminalColumns_) {
        // The glyph moved the terminal's cursor one cell on, so a run of changed cells needs a
        // single cursor move.
        ++column_;
      } else {
        positionKnown_ = false;
      }
      shown = cell;
    }
  }
}

void WatchView::DrawGraphics(const MachineRecord& machine, std::string& out) {
  std::vector<std::uint8_t> frame(kFrameBytes + 768);
  std::memcpy(frame.data(), machine.frameSegment, kFrameBytes);
  // Only the low six bits of each colour component count, so a change in the upper two causes no
  // redraw.
  for (std::size_t i = 0; i < 768; ++i) frame[kFrameBytes + i] = machine.dac[i / 3][i % 3] & 63;
  if (frame == frame_) return;
  frame_ = std::move(frame);

  // Terminal cells are about twice as high as wide, and the 320x200 screen fills a 4:3 monitor,
  // so the picture is 8 cells wide for every 3 rows.
  const int areaRows = terminalRows_ > kGraphicsTextRows ? terminalRows_ - 1 : terminalRows_;
  // An 80x24 terminal gives 24 * 8 / 3 = 64 columns, then (192 + 4) / 8 = 24 rows, with 8 columns
  // left free on the left; the 4 rounds to the nearest row.
  const int columns = std::max(1, std::min(terminalColumns_, areaRows * 8 / 3));
  const int rows = std::max(1, std::min(areaRows, (columns * 3 + 4) / 8));
  const int left = (terminalColumns_ - columns) / 2;
  // Each row goes to its own place, so the picture never scrolls the terminal.
  positionKnown_ = false;
  out += BlockSymbols(std::span<const std::uint8_t>(frame_.data(), kFrameBytes),
                      std::span<const std::uint8_t, 768>(frame_.data() + kFrameBytes, 768), columns,
                      rows, SymbolColours::TrueColour, left);
  pen_.reset();
  positionKnown_ = false;
}

void WatchView::DrawMessage(const std::string& message, std::string& out) {
  MoveTo(0, 0, out);
  Append(out, Seq::ResetAttributes);
  pen_.reset();
  out += FirstCharacters(message, terminalColumns_);
  positionKnown_ = false;
}

void WatchView::DrawStatus(std::string& out) {
  MoveTo(terminalRows_ - 1, 0, out);
  Append(out, Seq::ReverseVideo);
  pen_.reset();
  out += FirstCharacters(status_, terminalColumns_);
  Append(out, Seq::ResetAttributes);
  positionKnown_ = false;
}

WatchView::Cursor WatchView::WantedCursor(const MachineRecord& machine) const {
  // Reads screen_ and the clipped sizes, so Update must have brought them up to date first; a
  // default Cursor means hidden.
  if (screen_ != Screen::Text || IsCursorHidden(machine.cursorShape)) return {};
  const int row = BiosCursorRow(machine, machine.page);
  const int column = BiosCursorColumn(machine, machine.page);
  if (row >= screenRows_ || column >= screenColumns_) return {};
  return {true, row, column};
}

void WatchView::Update(const MachineRecord& machine, std::string& out) {
  const std::uint8_t mode = machine.mode;
  const int rows = machine.rows, columns = machine.columns;
  Screen screen = Screen::Other;
  std::string message;
  if (mode == kGraphicsMode) {
    screen = Screen::Graphics;
  } else if (!IsTextMode(mode)) {
    message = "mode 0x" + Hex2(mode) + " cannot be shown (text modes and mode 0x13 can)";
  } else if (columns == 0 || rows == 0 || columns > 132 || rows > 60) {
    message = "the machine shows an impossible text screen (" + std::to_string(columns) + "x" +
              std::to_string(rows) + ")";
  } else {
    screen = Screen::Text;
  }
  // The message for an unshowable screen depends on these same values, so drawing it only on a
  // full redraw keeps it current.
  if (screen != screen_ || mode != mode_ || rows != machineRows_ || columns != machineColumns_) {
    full_ = true;
  }

  std::string body;
  if (full_) {
    full_ = false;
    Clear(body);
    screen_ = screen;
    mode_ = mode;
    machineRows_ = rows;
    machineColumns_ = columns;
    // An 80x25 machine on a terminal of 60 columns and 20 rows keeps 20 rows of 60 cells; other
    // screens keep no cells.
    screenRows_ = screen == Screen::Text ? std::min(rows, terminalRows_) : 0;
    screenColumns_ = screen == Screen::Text ? std::min(columns, terminalColumns_) : 0;
    cells_.assign(static_cast<std::size_t>(screenRows_) * screenColumns_, std::nullopt);
    // An empty frame_ differs from any new frame, which forces DrawGraphics to paint again after
    // the clear.
    frame_.clear();
    const int areaRows = screen == Screen::Text ? rows : kGraphicsTextRows;
    // The status needs a spare row: a 25-row screen gets it from 26 terminal rows on. DrawGraphics
    // leaves the last row free by the same test.
    if (terminalRows_ > areaRows) DrawStatus(body);
    if (screen == Screen::Other) DrawMessage(message, body);
    cursorKnown_ = false;
  }
  if (screen_ == Screen::Text) DrawText(machine, body);
  if (screen_ == Screen::Graphics) DrawGraphics(machine, body);

  const Cursor wanted = WantedCursor(machine);
  // `body` is built apart from `out` so that an unchanged screen with an unchanged cursor costs no
  // bytes at all.
  if (body.empty() && cursorKnown_ && wanted == cursor_) return;
  // The cursor stays hidden while cells are drawn, so it never flickers across the screen.
  const bool hidden = cursorKnown_ && !cursor_.shown;
  if (!body.empty() && !hidden) Append(out, Seq::HideCursor);
  out += body;
  if (wanted.shown) {
    // Comes after `body` is appended, because row_ and column_ describe the position those bytes
    // leave behind.
    MoveTo(wanted.row, wanted.column, out);
    Append(out, Seq::ShowCursor);
  } else if (body.empty() && !hidden) {
    // Reached when only the cursor changed; with a body, it was already hidden before the drawing.
    Append(out, Seq::HideCursor);
  }
  cursor_ = wanted;
  cursorKnown_ = true;
}

}  // namespace vek::tools
