#include "platform/terminal/continuation.h"

#include <algorithm>
#include <bit>

namespace vek {

namespace {

bool SameTerminal(const std::optional<TerminalRecord>& record, TerminalSize terminal, long session,
                  PcScreenSize pc) {
  return record && record->session == session && record->terminalRows == terminal.rows &&
         record->terminalColumns == terminal.columns && record->pcColumns == pc.columns &&
         record->pcRows == pc.rows;
}

}  // namespace

bool PendingWrapUncertain(const std::optional<TerminalRecord>& record, const CursorReport& report,
                          TerminalSize terminal, long session, PcScreenSize pc) {
  // The record's pending wrap is the terminal's own only where the terminal is as wide as the PC
  // screen and the PC's cursor is right of its last column, on a row above the terminal's last.
  return SameTerminal(record, terminal, session, pc) && terminal.columns == pc.columns &&
         record->cursorColumn >= pc.columns && record->reportColumn == terminal.columns &&
         record->reportRow >= 1 && record->reportRow < terminal.rows &&
         report == CursorReport{record->reportRow + 1, 1};
}

namespace {

// The report is where the record left the terminal's cursor. A record on the last column also
// takes the column right of it, which some terminals (tmux) report while their wrap is pending;
// a record right of the last column is such a terminal's pending wrap, told from a cursor that
// was moved to the last column.
bool ReportMatches(const TerminalRecord& record, const CursorReport& report,
                   TerminalSize terminal) {
  return report.row == record.reportRow &&
         (report.column == record.reportColumn ||
          (record.reportColumn == terminal.columns && report.column == terminal.columns + 1));
}

// At 80x24 with the PC's first row on the terminal's top row: the shell's cursor on the last row
// came there by text alone when it is right of where the record left it on that row, or when
// the record left it on a row above (the text wrapped). A report on column 1 follows a line end,
// which on the terminal's last row scrolls it.
bool TextAloneToLastRow(const TerminalRecord& record, const CursorReport& report,
                        TerminalSize terminal, PcScreenSize pc) {
  if (report.column <= 1) return false;
  if (record.reportRow < terminal.rows) return true;
  return record.cursorColumn < pc.columns && report.column > record.reportColumn;
}

// The shell's output since the record, in a terminal no taller than the PC screen: the PC screen
// where the record placed it, the cursor on the PC's row of the report.
RunStart ContinuedAfterShell(const TerminalRecord& record, const CursorReport& report,
                             TerminalSize terminal, PcScreenSize pc) {
  RunStart start;
  const bool oneShort = terminal.rows == pc.rows - 1;
  const int row = std::clamp(report.row - 1, 0, terminal.rows - 1);
  start.originRow = std::clamp(record.originRow, oneShort ? -1 : 0, 0);
  if (oneShort && row == terminal.rows - 1) {
    if (start.originRow == 0 && !TextAloneToLastRow(record, report, terminal, pc)) {
      // The line end went on to the PC's last row, and the terminal scrolled its first out.
      start.originRow = -1;
    } else if (start.originRow == -1 && record.reportRow == terminal.rows && report.column == 1) {
      // A line end on the PC's last row scrolled the PC screen with the terminal.
      start.recordRowsUp = 1;
    }
  }
  start.cursorRow = row - start.originRow;
  start.cursorColumn = std::min(std::max(report.column - 1, 0), pc.columns);
  start.outsideCellsKept = !record.cells.empty();
  start.shownCellsKept = start.outsideCellsKept;
  return start;
}

}  // namespace

RunStart StartOfRun(const std::optional<TerminalRecord>& record,
                    const std::optional<CursorReport>& report, TerminalSize terminal, long session,
                    PcScreenSize pc) {
  RunStart start;
  const bool sameTerminal = SameTerminal(record, terminal, session, pc);
  const bool smaller = terminal.rows < pc.rows || terminal.columns < pc.columns;
  // A terminal one row short of the PC screen (80x24) shows the PC's rows that hold the cursor.
  const bool oneShort = terminal.rows == pc.rows - 1;
  if (sameTerminal && (!report || ReportMatches(*record, *report, terminal))) {
    start.recordHolds = true;
    start.originRow =
        std::clamp(record->originRow, oneShort ? -1 : 0, std::max(0, terminal.rows - pc.rows));
    start.cursorRow = record->cursorRow;
    start.cursorColumn = record->cursorColumn;
    return start;
  }
  if (!report) return start;
  if (sameTerminal && smaller && terminal.rows <= pc.rows) {
    return ContinuedAfterShell(*record, *report, terminal, pc);
  }
  const int row = std::clamp(report->row - 1, 0, terminal.rows - 1);
  const int column = std::max(report->column - 1, 0);
  if (sameTerminal && terminal.rows > pc.rows && record->originRow >= 0 &&
      record->originRow + pc.rows <= terminal.rows && row >= record->originRow &&
      row < record->originRow + pc.rows) {
    // In a taller terminal the shell's output since the record stayed within the PC screen
    // where the record placed it (a place that fits this terminal: a damaged record's does not).
    start.originRow = record->originRow;
    start.cursorRow = row - record->originRow;
    start.cursorColumn = std::min(column, pc.columns);
    return start;
  }
  if (terminal.rows > pc.rows && row >= pc.rows) {
    start.originRow = row - (pc.rows - 1);
    start.cursorRow = pc.rows - 1;
  } else if (oneShort && row == terminal.rows - 1) {
    // The shell's output ended on the terminal's last row: the PC's last row, as the PC's own
    // output would leave it, with the PC's first row above the terminal's top.
    start.originRow = -1;
    start.cursorRow = pc.rows - 1;
  } else {
    start.cursorRow = std::min(row, pc.rows - 1);
  }
  start.cursorColumn = std::min(column, pc.columns);
  start.outsideCellsKept = sameTerminal && smaller && !record->cells.empty();
  return start;
}

ShellCursor CursorForShell(int cursorRow, int cursorColumn, int originRow, TerminalSize terminal,
                           PcScreenSize pc) {
  ShellCursor cursor;
  const int row = std::max(originRow + cursorRow, 0);
  if (row >= terminal.rows) {
    // Below the terminal's edge: its last cell, with the wrap pending where that cell is the PC
    // screen's, so the shell's next line starts on a row of its own below what is shown.
    cursor.row = terminal.rows - 1;
    cursor.column = std::min(pc.columns, terminal.columns) - 1;
    cursor.terminalWrapPending = terminal.columns <= pc.columns;
    return cursor;
  }
  if (cursorColumn >= pc.columns) {
    if (terminal.columns == pc.columns) {
      // The terminal's own pending wrap, as the PC's: a character goes to the next row, and a
      // carriage return and line feed land on the next row, not on the one after it.
      cursor.row = row;
      cursor.column = pc.columns - 1;
      cursor.terminalWrapPending = true;
      return cursor;
    }
    if (row + 1 < terminal.rows) {
      cursor.row = row + 1;
      cursor.column = 0;
      return cursor;
    }
    cursor.row = row;
    cursor.column = std::min(pc.columns, terminal.columns - 1);
    return cursor;
  }
  cursor.row = row;
  cursor.column = std::min(cursorColumn, terminal.columns - 1);
  return cursor;
}

int AnswerWaitMs(const TerminalRecord* last, int firstWaitMs) {
  if (last != nullptr && last->answerMs > 0) {
    return std::min(3 * last->answerMs + 200, std::max(firstWaitMs, kLongestAnswerWaitMs));
  }
  return firstWaitMs;
}

TerminalRecord RecordOfRun(const RunEnd& end, const TerminalRecord* last) {
  std::optional<CursorReport> at = end.leftAt ? end.leftAt : end.found;
  if (!at && last != nullptr) at = CursorReport{last->reportRow, last->reportColumn};
  TerminalRecord r;
  r.terminalRows = end.terminal.rows;
  r.terminalColumns = end.terminal.columns;
  r.reportRow = at ? std::clamp(at->row, 1, end.terminal.rows) : 0;
  r.reportColumn = at ? std::clamp(at->column, 1, end.terminal.columns + 1) : 0;
  r.session = end.session;
  r.pcColumns = end.pc.columns;
  r.pcRows = end.pc.rows;
  r.originRow = end.originRow;
  r.cursorRow = std::min(end.cursorRow, end.pc.rows - 1);
  r.cursorColumn = std::min(end.cursorColumn, end.pc.columns);
  const std::size_t bytes =
      std::min(end.cells.size(), static_cast<std::size_t>(end.pc.columns) * end.pc.rows * 2);
  r.cells.assign(reinterpret_cast<const char*>(end.cells.data()), bytes);
  r.toldColours = end.toldColours;
  r.answerMs = end.answerMs > 0
                   ? std::min(static_cast<int>(std::bit_ceil(static_cast<unsigned>(end.answerMs))),
                              kLongestRecordedAnswerMs)
               : end.answerMs != 0 ? end.answerMs
               : last != nullptr   ? last->answerMs
                                   : 0;
  r.pendingSinceMs = end.pendingSinceMs;
  // What the pictures' probe told, this run's where it asked, else the last run's.
  r.capabilities =
      end.capabilities.picturesAsked || last == nullptr ? end.capabilities : last->capabilities;
  r.capabilities.answerMs = 0;
  if (end.pendingSinceMs > 0 && end.pendingExpected) {
    r.pendingRow = end.pendingExpected->row;
    r.pendingColumn = end.pendingExpected->column;
  }
  return r;
}

}  // namespace vek
