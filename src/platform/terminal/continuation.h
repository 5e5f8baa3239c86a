// Where a run continues on a terminal, and where it leaves the terminal's cursor for the shell.
//
// The PC screen keeps its size whatever the terminal's: a smaller terminal shows its top-left
// part, a wider one has columns to its right, a taller one rows above or below it. These rules
// decide where the PC screen sits in the terminal (its origin row) and where the PC's cursor is
// at the start of a run, from what the terminal reports and from the per-terminal record; and
// where the terminal's cursor goes at the end, so that the shell's next output appears where the
// PC would put its next character.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "platform/terminal/terminal_record.h"

namespace vek {

struct TerminalSize {
  int rows = 25;
  int columns = 80;
};
struct PcScreenSize {  // in the same order as TerminalSize
  int rows = 25;
  int columns = 80;
};

struct RunStart {
  int originRow = 0;  // the terminal row (0-based) of the PC's row 1; -1: above the top
  int cursorRow = 0;  // the PC's cursor, 0-based; cursorColumn == the PC's columns: wrap pending
  int cursorColumn = 0;
  bool recordHolds = false;       // the terminal is as the record left it: its cells are the PC's
  bool outsideCellsKept = false;  // the record's cells stand for those the terminal cannot show
  // In a terminal no taller than the PC screen, the shell's output came since a record of this
  // session: the record's cells stand for those the terminal shows too, as the best that is
  // known (the shell's text is on the terminal and not in them).
  bool shownCellsKept = false;
  // The rows the shell's output scrolled the PC screen up since the record: the PC's row r holds
  // the record's row r + recordRowsUp.
  int recordRowsUp = 0;
};

// The start of a run. The record holds when it is this session's, for a terminal and PC screen
// of these sizes, and the terminal reports the position it expects (or, from a terminal that does
// not answer, reports nothing). Otherwise another program wrote, and the run starts from the
// report: in a taller terminal with the cursor below the PC screen's height, the PC screen ends on
// the cursor's row (the cursor on its last row, older output above it left alone), else it starts
// at the top; in a terminal one row short of it (80x24), a cursor on the last row is on the PC's
// last row, the PC's first row above the terminal's top (origin -1); a column right of the PC
// screen is the pending wrap. With neither, the top left.
//
// In a terminal no taller than the PC screen, the shell's output since a record of this session
// continued the PC screen where the record placed it: the report is on the PC's row of the
// record's origin. At 80x24 the shell's line end on the terminal's last row scrolls the terminal
// where the PC's goes on to its last row: a report on the last row is the PC's last row unless
// text alone (no line end) can have brought the cursor there from the record's place. In a
// taller terminal it keeps the record's place while the report lies within the PC screen there.
RunStart StartOfRun(const std::optional<TerminalRecord>& record,
                    const std::optional<CursorReport>& report, TerminalSize terminal, long session,
                    PcScreenSize pc);

// Some terminals (kitty) report a pending wrap on a row above their last as column 1 of the next
// row, which is also where a carriage return and line feed after it would leave the cursor. True
// when `report` is that answer to the record's pending wrap: the terminal is then asked again
// after a carriage return, which goes to column 1 of the record's row only while the wrap is
// still pending.
bool PendingWrapUncertain(const std::optional<TerminalRecord>& record, const CursorReport& report,
                          TerminalSize terminal, long session, PcScreenSize pc);
// Where the terminal's cursor is left at the end of a run, 0-based terminal coordinates.
// How a terminal reports its cursor while its own wrap is pending: on its last column (xterm), or
// on the column right of it (tmux), which tells it from a cursor moved to the last column.
enum class PendingWrapReport { LastColumn, PastEdge };

struct ShellCursor {
  int row = 0;
  int column = 0;
  // The cursor stands on the last column with the terminal's own wrap pending (a glyph was just
  // written there).
  bool terminalWrapPending = false;
  // What the terminal will then report, 1-based.
  CursorReport Report(PendingWrapReport wrap = PendingWrapReport::LastColumn) const {
    const bool pastEdge = terminalWrapPending && wrap == PendingWrapReport::PastEdge;
    return {row + 1, column + (pastEdge ? 2 : 1)};
  }
};

// For the PC cursor (cursorRow, cursorColumn) with the PC screen at `originRow`: the PC's own
// position, clamped to the terminal's columns. A pending wrap is the terminal's own where the
// terminal is as wide as the PC screen, so the shell's carriage return and line feed land where
// the PC's would; in a wider terminal it is column 1 of the next row (the PC puts its next
// character there), or the column right of the PC screen on the last row. A cursor below the
// terminal's edge is the terminal's last cell with its wrap pending (where that cell is the PC
// screen's), so the shell's next line does not overwrite the last row shown.
ShellCursor CursorForShell(int cursorRow, int cursorColumn, int originRow, TerminalSize terminal,
                           PcScreenSize pc);

// The longest answer time a record keeps (the longest first wait there is).
inline constexpr int kLongestRecordedAnswerMs = 60000;

// The longest wait for an answer of a known answer time (a link of 2 s each way, with room),
// unless the first wait is longer.
inline constexpr int kLongestAnswerWaitMs = 6000;

// How long a query waits: for a terminal whose answer time `last` (this session's record, if
// any) knows, a few times that, within kLongestAnswerWaitMs or `firstWaitMs` if it is longer;
// else `firstWaitMs` (the settings' first wait).
int AnswerWaitMs(const TerminalRecord* last, int firstWaitMs);

// A text run as it ends, for the record the next run reads.
struct RunEnd {
  TerminalSize terminal;
  PcScreenSize pc;
  long session = 0;
  int originRow = 0;
  int cursorRow = 0;  // the PC's cursor word
  int cursorColumn = 0;
  std::optional<CursorReport> leftAt;   // where the run left the terminal's cursor
  std::optional<CursorReport> found;    // the terminal's answer at the start
  std::span<const std::uint8_t> cells;  // the PC's text page: character, attribute, row by row
  std::array<std::optional<std::array<std::uint8_t, 3>>, 16> toldColours{};
  int answerMs = 0;  // this run's measured answer time; 0: none measured, -1: no answer
  // The query still unanswered at the end (MonotonicMs; 0: none), and the report the run took
  // the terminal to give it.
  std::int64_t pendingSinceMs = 0;
  std::optional<CursorReport> pendingExpected;
  TerminalCapabilities capabilities;  // what this run's answers told
};

// The record of the run's end. The terminal's cursor is where the run left it, where it was
// found, or where the last run (`last`, this session's record, if any) left it; or not known,
// and then no report matches. The cells are kept whatever the sizes: a terminal cannot report
// what its cells hold, and the PC keeps a cell's attribute where it writes only a character
// there; an answer time measured is rounded up to a power of two, so that the jitter of one run
// to the next leaves the record as it was, and one not measured in this run is the last run's.
TerminalRecord RecordOfRun(const RunEnd& end, const TerminalRecord* last);

}  // namespace vek
