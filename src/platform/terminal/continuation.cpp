#include "platform/terminal/continuation.h"

#include <algorithm>

namespace vek {

RunStart StartOfRun(const std::optional<TerminalRecord>& record,
                    const std::optional<CursorReport>& report, TerminalSize terminal, long session,
                    PcScreenSize pc) {
  RunStart start;
  const bool sameTerminal = record && record->session == session &&
                            record->terminalRows == terminal.rows &&
                            record->terminalColumns == terminal.columns &&
                            record->pcColumns == pc.columns && record->pcRows == pc.rows;
  const bool smaller = terminal.rows < pc.rows || terminal.columns < pc.columns;
  // Cells the terminal cannot show can only have been written by vek.
  start.outsideCellsKept = sameTerminal && smaller && !record->cells.empty();
  if (sameTerminal &&
      (!report || *report == CursorReport{record->reportRow, record->reportColumn})) {
    start.recordHolds = true;
    start.originRow = std::clamp(record->originRow, 0, std::max(0, terminal.rows - pc.rows));
    start.cursorRow = record->cursorRow;
    start.cursorColumn = record->cursorColumn;
    return start;
  }
  if (!report) return start;
  const int row = std::clamp(report->row - 1, 0, terminal.rows - 1);
  const int column = std::max(report->column - 1, 0);
  if (terminal.rows > pc.rows && row >= pc.rows) {
    start.originRow = row - (pc.rows - 1);
    start.cursorRow = pc.rows - 1;
  } else {
    start.cursorRow = std::min(row, pc.rows - 1);
  }
  start.cursorColumn = std::min(column, pc.columns);
  return start;
}

ShellCursor CursorForShell(int cursorRow, int cursorColumn, int originRow, TerminalSize terminal,
                           PcScreenSize pc) {
  ShellCursor cursor;
  const int row = originRow + cursorRow;
  if (cursorColumn >= pc.columns) {
    if (row + 1 < terminal.rows) {
      cursor.row = row + 1;
      cursor.column = 0;
      return cursor;
    }
    cursor.row = std::min(row, terminal.rows - 1);
    if (terminal.columns == pc.columns) {
      cursor.column = pc.columns - 1;
      cursor.terminalWrapPending = true;
    } else {
      cursor.column = std::min(pc.columns, terminal.columns - 1);
    }
    return cursor;
  }
  cursor.row = std::min(row, terminal.rows - 1);
  cursor.column = std::min(cursorColumn, terminal.columns - 1);
  return cursor;
}

int AnswerWaitMs(const TerminalRecord* last, int firstWaitMs) {
  if (last != nullptr && last->answerMs > 0) {
    return std::min(3 * last->answerMs + 200, kLongestAnswerWaitMs);
  }
  return std::min(firstWaitMs, kLongestAnswerWaitMs);
}

TerminalRecord RecordOfRun(const RunEnd& end, const TerminalRecord* last) {
  std::optional<CursorReport> at = end.leftAt ? end.leftAt : end.found;
  if (!at && last != nullptr) at = CursorReport{last->reportRow, last->reportColumn};
  TerminalRecord r;
  r.terminalRows = end.terminal.rows;
  r.terminalColumns = end.terminal.columns;
  r.reportRow = at ? std::clamp(at->row, 1, end.terminal.rows) : 0;
  r.reportColumn = at ? std::clamp(at->column, 1, end.terminal.columns) : 0;
  r.session = end.session;
  r.pcColumns = end.pc.columns;
  r.pcRows = end.pc.rows;
  r.originRow = end.originRow;
  r.cursorRow = std::min(end.cursorRow, end.pc.rows - 1);
  r.cursorColumn = std::min(end.cursorColumn, end.pc.columns);
  if (end.terminal.rows < end.pc.rows || end.terminal.columns < end.pc.columns) {
    const std::size_t bytes =
        std::min(end.cells.size(), static_cast<std::size_t>(end.pc.columns) * end.pc.rows * 2);
    r.cells.assign(reinterpret_cast<const char*>(end.cells.data()), bytes);
  }
  r.toldColours = end.toldColours;
  r.answerMs = end.answerMs != 0 ? end.answerMs : last != nullptr ? last->answerMs : 0;
  return r;
}

}  // namespace vek
