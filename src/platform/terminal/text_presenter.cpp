#include "platform/terminal/text_presenter.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/pc/bios_data.h"
#include "platform/pc/video_modes.h"
#include "platform/terminal/terminal_link.h"
#include "platform/terminal/terminal_session.h"

namespace vek {
namespace {

// The buffer is written out when it grows past this, even in the middle of drawing.
constexpr std::size_t kFlushThreshold = 1 << 16;

// The pen that shows a blank cell of `attribute`: a blank shows its background alone, so one on
// black is the normal attribute's, the terminal's own colours (a light terminal shows no black
// patch for it).
std::uint8_t BlankPen(std::uint8_t attribute) {
  return (attribute & 0x70) == 0 ? kNormalAttribute : attribute;
}

bool IsBlank(std::uint8_t code) { return code == ' ' || code == 0x00 || code == 0xFF; }

}  // namespace

TextPresenter::TextPresenter(MachineRecord& record, TerminalLink& link, TerminalOutput& out)
    : record_(record), link_(link), out_(out), terminal_(link.Size()) {
  out_.SetTerminalSize(terminal_.rows, terminal_.columns);
}

void TextPresenter::PoweredOn() {
  for (int c = 0; c < 16; ++c) {
    std::memcpy(shownColour_[c], Dac() + record_.paletteRegisters[c] * 3, 3);
  }
  std::memcpy(standardColour_, shownColour_, sizeof shownColour_);
}

int TextPresenter::CursorRow() const { return BiosCursorRow(record_, 0); }
int TextPresenter::CursorColumn() const { return BiosCursorColumn(record_, 0); }
bool TextPresenter::CursorShown() const { return !IsCursorHidden(record_.cursorShape); }

// ---- the buffer and the cursor ----

void TextPresenter::BeginDrawing() {
  if (TerminalSession::Resumed()) ResumeAfterStop();
  if (!drawing_) {
    drawing_ = true;
    out_.ShowCursor(false);
  }
  if (out_.Buffer().size() > kFlushThreshold) Flush();
}

void TextPresenter::Flush() { link_.Send(out_); }

void TextPresenter::FlushForWait(bool inText) {
  if (TerminalSession::Resumed()) ResumeAfterStop();
  if (drawing_ || cursorMoved_) {
    if (inText) {
      SyncCursor();
      out_.ShowCursor(CursorShown());
    }
    drawing_ = false;
    cursorMoved_ = false;
  }
  Flush();
}

std::optional<CursorReport> TextPresenter::EndOfRun(bool inText) {
  std::optional<CursorReport> leftAt;
  if (drawing_ || cursorMoved_) {
    if (inText) {
      leftAt = LeaveCursorForShell();
      out_.ShowCursor(CursorShown());
    } else {
      out_.ShowCursor(true);
    }
  }
  if (out_.AttributesChanged()) out_.ResetAttributes();
  Flush();
  return leftAt;
}

void TextPresenter::ResumeAfterStop() {
  TerminalSession::ClearResumed();
  out_.ScreenMayHaveChanged();
}

// Puts the terminal's cursor where the cursor word says. A column just past the last one (the
// pending wrap) is handed on as the terminal's own pending wrap: the last cell of the row is
// written again, which leaves the terminal's cursor there with the wrap pending.
void TextPresenter::SyncCursor() {
  FollowCursor();
  const int row = std::min(CursorRow(), VisibleRows() - 1);
  const int column = CursorColumn();
  if (column < Columns()) {
    out_.MoveTo(row, std::min(column, terminal_.columns - 1));
    return;
  }
  if (Columns() < terminal_.columns) {
    out_.MoveTo(row, Columns());
    return;
  }
  const int last = Columns() - 1;
  if (out_.PositionKnown() && out_.WrapPending() && out_.Row() == row && out_.Column() == last) {
    return;
  }
  if (known_[TextCell(row, last) / 2]) {
    DrawCell(row, last);
    if (out_.PositionKnown() && out_.WrapPending()) return;
  }
  out_.MoveTo(row, last);
}

// The end of a text run: the terminal's cursor where the shell's output should continue.
CursorReport TextPresenter::LeaveCursorForShell() {
  FollowCursor();
  const ShellCursor shell = CursorForShell(CursorRow(), CursorColumn(), originRow_, terminal_,
                                           {.rows = Rows(), .columns = Columns()});
  if (shell.terminalWrapPending) {
    // The last cell written again leaves the terminal's cursor on it with the wrap pending; a
    // cell the run does not know is only moved to.
    const int row = shell.row - originRow_;
    if (!(out_.PositionKnown() && out_.WrapPending() && out_.Row() == row &&
          out_.Column() == shell.column) &&
        known_[TextCell(row, shell.column) / 2]) {
      DrawCell(row, shell.column);
    }
    if (!(out_.PositionKnown() && out_.WrapPending() && out_.Row() == row &&
          out_.Column() == shell.column)) {
      out_.MoveTo(row, shell.column);
    }
  } else {
    out_.MoveTo(shell.row - originRow_, shell.column);
  }
  return shell.Report(wrapReport_);
}

// A terminal one row short of the PC screen shows the rows that hold the cursor: the PC's first
// 24 rows while the cursor is above its last, the last 24 while it is on its last. The view moves
// as the whole terminal scrolls, the PC's first row going up into the scrollback (or coming back
// at the top), and the row it brings in is drawn.
void TextPresenter::FollowCursor() {
  if (terminal_.rows != Rows() - 1) return;
  const int row = CursorRow();
  const int right = std::min(Columns(), terminal_.columns) - 1;
  if (originRow_ == 0 && row == Rows() - 1) {
    BeginDrawing();
    out_.SetAttribute(kNormalAttribute);
    out_.ScrollWholeUp(1);
    originRow_ = -1;
    out_.SetOrigin(originRow_);
    RedrawRows(Rows() - 1, Rows() - 1, 0, right);
  } else if (originRow_ == -1 && row == 0) {
    BeginDrawing();
    out_.SetAttribute(kNormalAttribute);
    out_.ScrollWholeDown(1);
    originRow_ = 0;
    out_.SetOrigin(originRow_);
    RedrawRows(0, 0, 0, right);
  }
}

bool TextPresenter::ShowCursorRows() {
  FollowCursor();
  const int row = CursorRow();
  if (row >= FirstVisibleRow() && row < VisibleRows()) return false;
  BeginDrawing();
  // The main screen keeps the PC view (and the terminal's cursor) for BackToPcView.
  out_.AlternateScreen(true);
  out_.Invalidate();
  out_.SetAttribute(kNormalAttribute);
  out_.EraseDisplay();
  pcViewOriginRow_ = originRow_;
  const int first = std::max(0, row - (terminal_.rows - 1));
  PlaceAt(-first);
  RedrawRows(first, VisibleRows() - 1, 0, std::min(Columns(), terminal_.columns) - 1);
  return true;
}

void TextPresenter::BackToPcView() {
  BeginDrawing();
  out_.AlternateScreen(false);
  out_.Invalidate();
  PlaceAt(pcViewOriginRow_);
}

// ---- the screen ----

void TextPresenter::DrawCell(int row, int column) {
  if (row < FirstVisibleRow() || row >= VisibleRows() || column >= terminal_.columns) return;
  BeginDrawing();
  const std::size_t cell = TextCell(row, column);
  out_.MoveTo(row, column);
  const std::uint8_t code = record_.textBuffer[cell];
  const std::uint8_t attribute = record_.textBuffer[cell + 1];
  out_.SetAttribute(IsBlank(code) ? BlankCellPen(row, column, attribute) : attribute);
  out_.Glyph(code);
}

// A blank on black that continues text of its own colours on its row (the gap between two words
// of coloured text) shows the black that text stands on, not the terminal's own background: a
// light terminal shows "red text" as one black strip, not two with a hole between them.
std::uint8_t TextPresenter::BlankCellPen(int row, int column, std::uint8_t attribute) const {
  const std::uint8_t pen = BlankPen(attribute);
  if (pen != kNormalAttribute || (attribute & 0x7F) == kNormalAttribute) return pen;
  for (int left = column - 1; left >= 0; --left) {
    const std::size_t cell = TextCell(row, left);
    if (record_.textBuffer[cell + 1] != attribute) return pen;
    if (!IsBlank(record_.textBuffer[cell])) return attribute;
  }
  return pen;
}

void TextPresenter::RedrawRows(int top, int bottom, int left, int right) {
  for (int row = top; row <= bottom; ++row) {
    for (int column = left; column <= right; ++column) DrawCell(row, column);
  }
}

void TextPresenter::BlankRect(int top, int left, int bottom, int right, std::uint8_t attribute) {
  const bool wholeRows = left == 0 && right == Columns() - 1 && Columns() >= terminal_.columns;
  if (!wholeRows) {
    RedrawRows(top, bottom, left, right);
    return;
  }
  BeginDrawing();
  out_.SetAttribute(BlankPen(attribute));
  // Erasing takes the pen's background, as every terminal in use does (BCE).
  if (top == 0 && bottom >= VisibleRows() - 1 && Rows() >= terminal_.rows && originRow_ == 0) {
    out_.EraseDisplay();
    return;
  }
  for (int row = std::max(top, FirstVisibleRow()); row <= std::min(bottom, VisibleRows() - 1);
       ++row) {
    out_.EraseRow(row);
  }
}

// ---- the record's changes ----

void TextPresenter::CursorShapeChanged() {
  cursorMoved_ = true;
  if (!CursorShown()) out_.ShowCursor(false);
}

void TextPresenter::StartAtTop() { PlaceAt(0); }

void TextPresenter::PlaceAt(int originRow) {
  originRow_ = originRow;
  out_.SetOrigin(originRow);
}

void TextPresenter::TextModeSet(bool cleared) {
  if (cleared) {
    std::memset(known_, 1, sizeof known_);
    out_.SetAttribute(kNormalAttribute);
    if (originRow_ > 0) {
      // Below older output: the PC screen's rows only.
      BlankRect(0, 0, Rows() - 1, Columns() - 1, kNormalAttribute);
    } else {
      out_.EraseDisplay();
    }
  }
  // The adapter's standard colours came back, in the terminal's palette too, and in its default
  // colours where the normal attribute's had been told.
  out_.ResetPalette();
  if (std::memcmp(shownColour_[7], standardColour_[7], 3) != 0) {
    out_.ResetDefaultColour(DefaultColour::Foreground);
  }
  if (std::memcmp(shownColour_[0], standardColour_[0], 3) != 0) {
    out_.ResetDefaultColour(DefaultColour::Background);
  }
  for (int c = 0; c < 16; ++c) {
    std::memcpy(shownColour_[c], Dac() + record_.paletteRegisters[c] * 3, 3);
  }
}

void TextPresenter::Scrolled(int n, std::uint8_t attribute, int top, int left, int b, int r) {
  // What was shown moves with the text.
  const std::size_t width = static_cast<std::size_t>(r - left + 1);
  for (int row = top; row <= b; ++row) {
    std::uint8_t* targetKnown = &known_[TextCell(row, left) / 2];
    if (row + n <= b) {
      std::memmove(targetKnown, &known_[TextCell(row + n, left) / 2], width);
    } else {
      std::memset(targetKnown, 1, width);
    }
  }
  const int height = b - top + 1;
  if (n == height) {
    BlankRect(top, left, b, r, attribute);
    return;
  }
  const bool wholeRows = left == 0 && r == Columns() - 1;
  const int visibleBottom = std::min(b, VisibleRows() - 1);
  if (top > visibleBottom) return;
  if (!wholeRows || visibleBottom - top + 1 <= n) {
    RedrawRows(top, visibleBottom, left, std::min(r, terminal_.columns - 1));
    return;
  }
  BeginDrawing();
  out_.SetAttribute(BlankPen(attribute));
  const bool whole = top == 0 && originRow_ + Rows() == terminal_.rows;
  if (whole) {
    // The PC screen's bottom is the terminal's: its scroll is the whole terminal's, so the rows
    // above it go up into the scrollback as any program's output does. The PC's rows below the
    // window, which went up too, are pushed back down by the blank rows the window takes.
    out_.ScrollWholeUp(n);
    if (b < Rows() - 1) out_.InsertRows(b + 1 - n, n);
  } else {
    out_.ScrollUp(top, visibleBottom, n);
  }
  if (terminal_.columns > Columns() && BlankPen(attribute) != kNormalAttribute) {
    // The new rows are blank in the PC's colour as wide as the PC screen, no wider.
    out_.SetAttribute(kNormalAttribute);
    for (int row = visibleBottom - n + 1; row <= visibleBottom; ++row) {
      out_.EraseRowFrom(row, Columns());
    }
  }
  if (whole) return;
  if (visibleBottom < b) {
    // Rows that come up from below the terminal's edge were never shown: draw them.
    RedrawRows(visibleBottom - n + 1, visibleBottom, 0, std::min(r, terminal_.columns - 1));
  }
}

void TextPresenter::Stored(std::size_t byteOffset, std::size_t bytes) {
  if (bytes == 0) return;
  const std::size_t visibleCells = static_cast<std::size_t>(Columns()) * Rows();
  const std::size_t firstCell = byteOffset / 2;
  const std::size_t lastCell = (byteOffset + bytes - 1) / 2;
  for (std::size_t cell = firstCell; cell <= lastCell && cell < visibleCells; ++cell) {
    known_[cell] = 1;
    DrawCell(static_cast<int>(cell / static_cast<std::size_t>(Columns())),
             static_cast<int>(cell % static_cast<std::size_t>(Columns())));
  }
}

// The terminal's 16 colours play the colour table as the text colour map reaches it: a text colour
// whose entry changed gets its new colour with OSC 4, so text on the screen changes too.
void TextPresenter::UpdateColours() {
  // Without colours the terminal keeps its own table: the PC's is not told.
  if (out_.NoColour()) return;
  for (int c = 0; c < 16; ++c) {
    const std::uint8_t* rgb = Dac() + (record_.paletteRegisters[c] & 0x3F) * 3;
    if (std::memcmp(rgb, shownColour_[c], 3) == 0) continue;
    // The standard colour is the terminal's own again, as it was before any was set.
    // The normal attribute is shown in the terminal's default colours: colour 7 is its
    // foreground, colour 0 its background too.
    const bool standard = std::memcmp(rgb, standardColour_[c], 3) == 0;
    if (standard) {
      out_.ResetPaletteColour(AnsiColourOf(c));
    } else {
      out_.SetPaletteColour(AnsiColourOf(c), rgb[0], rgb[1], rgb[2]);
    }
    if (c == 7 || c == 0) {
      const DefaultColour which = c == 7 ? DefaultColour::Foreground : DefaultColour::Background;
      if (standard) {
        out_.ResetDefaultColour(which);
      } else {
        out_.SetDefaultColour(which, rgb[0], rgb[1], rgb[2]);
      }
    }
    std::memcpy(shownColour_[c], rgb, 3);
  }
}

// ---- between runs ----

// The colours the terminal was last told are in the colour table, as the adapter keeps its table
// from one program to the next.
void TextPresenter::RestoreToldColours(const TerminalRecord& last) {
  for (std::size_t c = 0; c < 16; ++c) {
    if (!last.toldColours[c]) continue;
    const auto& rgb = *last.toldColours[c];
    std::memcpy(record_.dac[record_.paletteRegisters[c] & 0x3F], rgb.data(), 3);
    std::memcpy(shownColour_[c], rgb.data(), 3);
  }
}

std::array<std::optional<std::array<std::uint8_t, 3>>, 16> TextPresenter::ToldColours() const {
  std::array<std::optional<std::array<std::uint8_t, 3>>, 16> told{};
  for (std::size_t c = 0; c < 16; ++c) {
    if (std::memcmp(shownColour_[c], standardColour_[c], 3) == 0) continue;
    told[c] =
        std::array<std::uint8_t, 3>{shownColour_[c][0], shownColour_[c][1], shownColour_[c][2]};
  }
  return told;
}

void TextPresenter::ContinueFrom(const RunStart& start,
                                 const std::optional<TerminalRecord>& record) {
  originRow_ = start.originRow;
  out_.SetOrigin(originRow_);
  const std::size_t pageBytes = static_cast<std::size_t>(Columns()) * Rows() * 2;
  if ((start.recordHolds || start.outsideCellsKept) && record->cells.size() == pageBytes) {
    // What the terminal cannot show is the record's; all of it while nothing else wrote, or
    // where the record's cells are the best that is known of what it shows.
    const bool all = start.recordHolds || start.shownCellsKept;
    for (int row = 0; row + start.recordRowsUp < Rows(); ++row) {
      for (int column = 0; column < Columns(); ++column) {
        const bool shown =
            row >= FirstVisibleRow() && row < VisibleRows() && column < terminal_.columns;
        if (shown && !all) continue;
        const std::size_t cell = TextCell(row, column);
        const std::size_t from = TextCell(row + start.recordRowsUp, column);
        record_.textBuffer[cell] = static_cast<std::uint8_t>(record->cells[from]);
        record_.textBuffer[cell + 1] = static_cast<std::uint8_t>(record->cells[from + 1]);
        known_[cell / 2] = 1;
      }
    }
  }
  PutBiosCursor(record_, 0, start.cursorRow, start.cursorColumn);
}

}  // namespace vek
