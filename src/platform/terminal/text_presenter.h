// TextPresenter: the PC's text screen on the terminal.
//
// The record's text changes (a cell stored, a scroll, a blank, the cursor, the colour table)
// become escape sequences, in order, built into one buffer (TerminalOutput) and sent at the next
// wait, at the end, or when the buffer grows large. It knows which cells the terminal shows of
// the record, what each of the terminal's 16 colours shows, where the PC screen sits in a taller
// terminal, and where the terminal's cursor is left for the shell. The frame presenter draws its
// pictures through the same writer.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "platform/pc/machine_record.h"
#include "platform/terminal/continuation.h"
#include "platform/terminal/terminal_output.h"
#include "platform/terminal/terminal_record.h"

namespace vek {

class TerminalLink;

class TextPresenter {
 public:
  // Presents `record` on the link's terminal, through the writer `out`.
  TextPresenter(MachineRecord& record, TerminalLink& link, TerminalOutput& out);
  // The PC was powered on: the terminal's 16 colours show its standard colours.
  void PoweredOn();

  TerminalSize Terminal() const { return terminal_; }
  // How the terminal reports its own pending wrap, for the report the end of a run expects.
  void SetPendingWrapReport(PendingWrapReport report) { wrapReport_ = report; }

  // ---- the buffer and the cursor ----
  // Something is drawn: the cursor is hidden while it is, and a buffer grown large goes out.
  void BeginDrawing();
  // Sends the buffer.
  void Flush();
  // Before a wait: in a text mode the terminal's cursor goes where the cursor word says, shown as
  // the cursor shape says; then the buffer goes out.
  void FlushForWait(bool inText);
  // Something was drawn or the cursor changed since the last flush for a wait.
  bool Unsettled() const { return drawing_ || cursorMoved_; }
  // The end of the run: the cursor left where the shell continues (in a text mode) or shown,
  // the pen reset, the buffer sent. Where the terminal's cursor was left, in a text mode.
  std::optional<CursorReport> EndOfRun(bool inText);
  // Where the cursor's row lies outside a smaller terminal (a failure report below its edge),
  // the PC's rows that end with it are shown on the alternate screen until BackToPcView; false
  // when the cursor's row is shown already.
  bool ShowCursorRows();
  // The PC screen as the terminal showed it before ShowCursorRows.
  void BackToPcView();

  // ---- the record's changes ----
  void CursorMoved() { cursorMoved_ = true; }
  void CursorShapeChanged();
  void Stored(std::size_t byteOffset, std::size_t bytes);
  void Scrolled(int lines, std::uint8_t attribute, int top, int left, int bottom, int right);
  // A mode set: a cleared screen (or a graphics mode) starts at the terminal's top left.
  void StartAtTop();
  // The PC screen's first row on terminal row `originRow` (0-based).
  void PlaceAt(int originRow);
  // A text mode was set; `cleared`: its screen was cleared.
  void TextModeSet(bool cleared);
  // The colour table changed in a text mode.
  void UpdateColours();
  void Bell() { out_.Bell(); }

  // ---- between runs ----
  // The colours the last run told the terminal, in the colour table too.
  void RestoreToldColours(const TerminalRecord& last);
  // What each of the 16 colours was told and not reset to the terminal's own.
  std::array<std::optional<std::array<std::uint8_t, 3>>, 16> ToldColours() const;
  // The run continues as `start` says: the PC screen's place, its cursor word, and the record's
  // cells where `record` holds them.
  void ContinueFrom(const RunStart& start, const std::optional<TerminalRecord>& record);
  int OriginRow() const { return originRow_; }

 private:
  int Columns() const { return record_.columns; }
  int Rows() const { return record_.rows; }
  int CursorRow() const;
  int CursorColumn() const;
  const std::uint8_t* Dac() const { return &record_.dac[0][0]; }
  std::size_t TextCell(int row, int column) const {
    return (static_cast<std::size_t>(row) * record_.columns + static_cast<std::size_t>(column)) * 2;
  }
  int VisibleRows() const { return std::min(Rows(), terminal_.rows - originRow_); }
  // The first PC row the terminal shows: 1 where the PC's first row is above its top.
  int FirstVisibleRow() const { return std::max(0, -originRow_); }
  void FollowCursor();
  bool CursorShown() const;
  void ResumeAfterStop();
  void SyncCursor();
  CursorReport LeaveCursorForShell();
  void DrawCell(int row, int column);
  std::uint8_t BlankCellPen(int row, int column, std::uint8_t attribute) const;
  void RedrawRows(int top, int bottom, int left, int right);
  void BlankRect(int top, int left, int bottom, int right, std::uint8_t attribute);

  MachineRecord& record_;
  TerminalLink& link_;
  TerminalOutput& out_;
  TerminalSize terminal_;
  PendingWrapReport wrapReport_ = PendingWrapReport::LastColumn;
  bool drawing_ = false;      // something was drawn since the last flush for a wait
  bool cursorMoved_ = false;  // the cursor word or shape changed since the last flush for a wait
  std::uint8_t known_[kTextBufferBytes / 2] = {};  // a cell was stored in this run (or blanked)
  std::uint8_t shownColour_[16][3] = {};           // what each of the terminal's 16 colours shows
  std::uint8_t standardColour_[16][3] = {};        // what they show as the terminal's own colours
  int pcViewOriginRow_ = 0;                        // the origin row before ShowCursorRows
  int originRow_ = 0;  // the terminal row of the PC's row 1 (in a taller terminal; -1: above the
                       // top of a terminal one row short)
};

}  // namespace vek
