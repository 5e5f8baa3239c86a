// Where a run continues on a terminal of any size, and where the shell continues after it.
#include "platform/terminal/continuation.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vek {
namespace {

// Checks how a run's screen position survives from one run to the next. CursorForShell turns the
// PC's cursor into the place where the shell goes on, RecordOfRun stores that with the PC's own
// position, and StartOfRun weighs the stored record against the terminal's new cursor report;
// AnswerWaitMs uses the stored answer time to limit the wait for such a report. PC positions count
// from 0 and reports from 1. A PC column of 80 is a wrap pending after the last column, and
// originRow is the terminal row, from 0, on which the PC's first row stands.
constexpr long kSession = 77;
constexpr PcScreenSize kPc{.rows = 25, .columns = 80};

// Builds a record from both views of one cursor: the report counts from 1, cursorRow and
// cursorColumn from 0. When the PC row is visible, the report row is originRow + cursorRow + 1, as
// in 15 + 24 + 1 = 40 on a terminal of 40 rows. The cells stay unset, so tests about cells must
// fill them.
TerminalRecord RecordOf(TerminalSize terminal, CursorReport report, int cursorRow, int cursorColumn,
                        int originRow = 0) {
  TerminalRecord r;
  r.terminalRows = terminal.rows;
  r.terminalColumns = terminal.columns;
  r.reportRow = report.row;
  r.reportColumn = report.column;
  r.session = kSession;
  r.cursorRow = cursorRow;
  r.cursorColumn = cursorColumn;
  r.originRow = originRow;
  return r;
}

TEST(StartOfRun, FromTheRecordOnlyWhileTheTerminalIsAsItLeftIt) {
  const TerminalSize exact{25, 80};
  // The PC's cursor waits right of row 22 while the terminal was left at column 1 of its row 24,
  // the row below. The report alone would mean row 23, column 0; just the record can bring back
  // 22, 80.
  const auto pending = RecordOf(exact, {24, 1}, 22, 80);
  struct Case {
    const char* name;
    std::optional<TerminalRecord> record;
    // No value stands for a terminal that did not answer. A record of the same session and size
    // then holds by itself, since nothing contradicts it.
    std::optional<CursorReport> report;
    TerminalSize terminal;
    int originRow, cursorRow, cursorColumn;
    bool holds;
  };
  // Differs from the pending record in its session alone, so the fall back to the bare report can
  // have no other cause.
  TerminalRecord otherSession = pending;
  otherSession.session = kSession + 1;
  // Where the record does not hold, the PC row is the report row - 1 - originRow. On 40 rows a
  // cursor at row 40 lies below the PC's height, so the origin becomes 40 - 25 = 15 and the PC row
  // 24. On 24 rows a line end onto the last row gives origin -1 and again PC row 24. A recorded
  // origin is kept while the PC screen fits and holds the cursor: origin 6 covers terminal rows 7
  // to 31, so row 22 keeps it and row 35 moves it to 10.
  const Case cases[] = {
      {"nothing known: the top left", std::nullopt, std::nullopt, exact, 0, 0, 0, false},
      {"a report alone", std::nullopt, CursorReport{5, 10}, exact, 0, 4, 9, false},
      {"the expected report: the pending wrap", pending, CursorReport{24, 1}, exact, 0, 22, 80,
       true},
      {"another report: another program wrote", pending, CursorReport{23, 80}, exact, 0, 22, 79,
       false},
      {"another session", otherSession, CursorReport{24, 1}, exact, 0, 23, 0, false},
      {"another size", pending, CursorReport{24, 1}, TerminalSize{30, 100}, 0, 23, 0, false},
      {"a terminal that does not answer", pending, std::nullopt, exact, 0, 22, 80, true},
      {"the terminal's own pending wrap, reported right of its last column",
       RecordOf(exact, {23, 80}, 22, 80), CursorReport{23, 81}, exact, 0, 22, 80, true},
      {"smaller, below its edge: the wrap pending on its last cell",
       RecordOf({20, 60}, {20, 60}, 22, 80), CursorReport{20, 61}, TerminalSize{20, 60}, 0, 22, 80,
       true},
      {"one row short, the cursor on its last row: the PC's last row", std::nullopt,
       CursorReport{24, 1}, TerminalSize{24, 80}, -1, 24, 0, false},
      {"one row short, the cursor above its last row", std::nullopt, CursorReport{10, 3},
       TerminalSize{24, 80}, 0, 9, 2, false},
      {"taller, the cursor below the PC's height", std::nullopt, CursorReport{40, 1},
       TerminalSize{40, 120}, 15, 24, 0, false},
      {"taller, the cursor within the PC's height", std::nullopt, CursorReport{10, 5},
       TerminalSize{40, 120}, 0, 9, 4, false},
      {"wider, right of the PC screen: the pending wrap", std::nullopt, CursorReport{23, 90},
       TerminalSize{30, 100}, 0, 22, 80, false},
      {"taller, the record's placement", RecordOf({40, 120}, {40, 1}, 24, 0, 15),
       CursorReport{40, 1}, TerminalSize{40, 120}, 15, 24, 0, true},
      {"a pending wrap reported right of the last column: a cursor moved to the last column is "
       "another program's",
       RecordOf(exact, {23, 81}, 22, 80), CursorReport{23, 80}, exact, 0, 22, 79, false},
      {"one row short, text alone from the pending wrap above onto its last row: the PC's row 24",
       RecordOf({24, 80}, {23, 80}, 22, 80), CursorReport{24, 11}, TerminalSize{24, 80}, 0, 23, 10,
       false},
      {"one row short, a line end onto its last row: the PC's last row, its first scrolled out",
       RecordOf({24, 80}, {23, 80}, 22, 80), CursorReport{24, 1}, TerminalSize{24, 80}, -1, 24, 0,
       false},
      {"one row short, text on its last row left of where the record left it: a line end came",
       RecordOf({24, 80}, {24, 30}, 23, 29), CursorReport{24, 5}, TerminalSize{24, 80}, -1, 24, 4,
       false},
      {"one row short, the PC's first row above the top stays so after the shell's line",
       RecordOf({24, 80}, {14, 1}, 14, 0, -1), CursorReport{15, 1}, TerminalSize{24, 80}, -1, 15, 0,
       false},
      {"taller: the shell's output within the PC screen keeps the record's placement",
       RecordOf({40, 120}, {21, 1}, 14, 0, 6), CursorReport{22, 1}, TerminalSize{40, 120}, 6, 15, 0,
       false},
      {"taller: the shell's output below the PC screen ends it on the cursor's row",
       RecordOf({40, 120}, {21, 1}, 14, 0, 6), CursorReport{35, 1}, TerminalSize{40, 120}, 10, 24,
       0, false},
      {"taller: a damaged record's placement past the terminal's bottom is not kept",
       RecordOf({40, 120}, {39, 81}, 24, 80, 30), CursorReport{35, 1}, TerminalSize{40, 120}, 10,
       24, 0, false},
      {"smaller: the shell's cursor on the PC's row of the record's placement",
       RecordOf({20, 60}, {20, 60}, 22, 80), CursorReport{20, 33}, TerminalSize{20, 60}, 0, 19, 32,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RunStart start = StartOfRun(c.record, c.report, c.terminal, kSession, kPc);
    EXPECT_EQ(start.originRow, c.originRow);
    EXPECT_EQ(start.cursorRow, c.cursorRow);
    EXPECT_EQ(start.cursorColumn, c.cursorColumn);
    EXPECT_EQ(start.recordHolds, c.holds);
  }
}

TEST(PendingWrapUncertain, OnlyColumnOneOfTheNextRowAfterTheRecordsOwnPendingWrap) {
  const TerminalSize shortTerminal{24, 80};
  // The PC's cursor right of its last column on row 23: the terminal's wrap pending on its
  // row 23, above its last.
  const auto pending = RecordOf(shortTerminal, {23, 80}, 22, 80);
  TerminalRecord otherSession = pending;
  otherSession.session = kSession + 1;
  struct Case {
    const char* name;
    std::optional<TerminalRecord> record;
    CursorReport report;
    TerminalSize terminal;
    bool uncertain;
  };
  // The first row meets every condition, and the rows after it break them: the report's row or
  // column, the record, its session, the terminal's size, the pending wrap itself, a next row to
  // go to, and a last column shared with the PC.
  const Case cases[] = {
      {"column 1 of the next row", pending, {24, 1}, shortTerminal, true},
      {"the pending wrap as reported on its own row", pending, {23, 80}, shortTerminal, false},
      {"another column of the next row", pending, {24, 2}, shortTerminal, false},
      {"no record", std::nullopt, {24, 1}, shortTerminal, false},
      {"another session", otherSession, {24, 1}, shortTerminal, false},
      {"another size", pending, {24, 1}, TerminalSize{25, 80}, false},
      {"the cursor on the last column without a pending wrap",
       RecordOf(shortTerminal, {23, 80}, 22, 79),
       {24, 1},
       shortTerminal,
       false},
      {"on the terminal's last row: there is no next row",
       RecordOf(shortTerminal, {24, 80}, 24, 80, -1),
       {25, 1},
       shortTerminal,
       false},
      {"a narrower terminal: its last column is not the PC's",
       RecordOf({20, 60}, {10, 60}, 9, 80),
       {11, 1},
       TerminalSize{20, 60},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(PendingWrapUncertain(c.record, c.report, c.terminal, kSession, kPc), c.uncertain);
  }
}

TEST(StartOfRun, CellsOutsideASmallerTerminalAreTheRecordsEvenAfterOthersWrote) {
  auto record = RecordOf({20, 60}, {20, 60}, 22, 80);
  // A full PC page has two bytes for each of its 80 x 25 cells, 4000 in all. RecordOf leaves the
  // cells empty, and a record without them would have nothing to keep.
  record.cells.assign(80 * 25 * 2, 'x');
  // The report differs from the recorded {20, 60}, so another program has moved the cursor and the
  // record no longer holds. The cells beyond 20 rows and 60 columns were out of that program's
  // reach and are still the record's; the cursor comes from the report, 3 - 1 = 2.
  const RunStart moved = StartOfRun(record, CursorReport{3, 1}, {20, 60}, kSession, kPc);
  EXPECT_FALSE(moved.recordHolds);
  EXPECT_TRUE(moved.outsideCellsKept);
  EXPECT_EQ(moved.cursorRow, 2);
  EXPECT_FALSE(
      StartOfRun(record, CursorReport{3, 1}, {20, 60}, kSession + 1, kPc).outsideCellsKept);
  // The record was made at 20x60. At another size it no longer tells which cells were out of view,
  // so none are kept.
  EXPECT_FALSE(StartOfRun(record, CursorReport{3, 1}, {25, 80}, kSession, kPc).outsideCellsKept);
}

// After the shell's output the cells a smaller terminal shows are the record's too, the best
// that is known; at 80x24 a line end on the PC's last row scrolled them up with the terminal.
TEST(StartOfRun, TheRecordsCellsStandForThoseShownAfterTheShellsOutput) {
  struct Case {
    const char* name;
    TerminalRecord record;
    CursorReport report;
    TerminalSize terminal;
    bool shownKept;
    // How far the recorded cells must move up to match the screen. A record with origin -1 already
    // shows the PC's last row, so a line end there scrolls the PC screen itself by one. Going from
    // origin 0 to -1 just shifts the view over the same PC rows and counts 0.
    int rowsUp;
  };
  const Case cases[] = {
      {"smaller", RecordOf({20, 60}, {20, 60}, 22, 80), {20, 33}, {20, 60}, true, 0},
      {"one row short, the PC's first row scrolled out by the shell",
       RecordOf({24, 80}, {23, 80}, 22, 80),
       {24, 1},
       {24, 80},
       true,
       0},
      {"one row short, a line end on the PC's last row",
       RecordOf({24, 80}, {24, 5}, 24, 4, -1),
       {24, 1},
       {24, 80},
       true,
       1},
      {"exact: the terminal shows every cell",
       RecordOf({25, 80}, {3, 3}, 2, 2),
       {9, 1},
       {25, 80},
       false,
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TerminalRecord record = c.record;
    record.cells.assign(80 * 25 * 2, 'x');
    const RunStart start = StartOfRun(record, c.report, c.terminal, kSession, kPc);
    // These reports all differ from what their records expect, so the kept cells are tested apart
    // from a record that holds.
    EXPECT_FALSE(start.recordHolds);
    EXPECT_EQ(start.shownCellsKept, c.shownKept);
    EXPECT_EQ(start.recordRowsUp, c.rowsUp);
  }
}

TEST(CursorForShell, WhereThePcWouldPutItsNextCharacter) {
  struct Case {
    const char* name;
    int cursorRow, cursorColumn, originRow;
    TerminalSize terminal;
    int row, column;
    bool terminalWrapPending;
  };
  // A wrap can be handed to the terminal where the shown cell is in its own last column: PC row
  // 10, column 80 with origin 15 on 40x80 becomes row 25, column 79, pending. A wider terminal has
  // no wrap at column 80, so the cursor goes to the row below if there is one, and otherwise stays
  // at column 80. A row below a smaller terminal's edge ends on the last visible cell, with the
  // wrap pending just when that cell is in the terminal's last column.
  const Case cases[] = {
      {"a plain position", 5, 10, 0, {25, 80}, 5, 10, false},
      {"pending wrap: the terminal's own, so CR LF lands on the next row",
       22,
       80,
       0,
       {25, 80},
       22,
       79,
       true},
      {"pending wrap, as wide and taller: the terminal's own", 10, 80, 15, {40, 80}, 25, 79, true},
      {"pending wrap on the last row: the terminal's own", 24, 80, 0, {25, 80}, 24, 79, true},
      {"wider, pending on the last PC row: the row below", 24, 80, 0, {30, 100}, 25, 0, false},
      {"wider and as high: right of the PC screen", 24, 80, 0, {25, 100}, 24, 80, false},
      {"smaller: clamped", 5, 70, 0, {20, 60}, 5, 59, false},
      {"smaller, below its edge: its last cell with the wrap pending",
       23,
       0,
       0,
       {20, 60},
       19,
       59,
       true},
      {"smaller, pending below its edge: the same", 22, 80, 0, {20, 60}, 19, 59, true},
      {"shorter but wider, below its edge: the PC screen's last cell",
       23,
       0,
       0,
       {20, 100},
       19,
       79,
       false},
      {"taller: below the origin", 23, 0, 15, {40, 120}, 38, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ShellCursor cursor =
        CursorForShell(c.cursorRow, c.cursorColumn, c.originRow, c.terminal, kPc);
    EXPECT_EQ(cursor.row, c.row);
    EXPECT_EQ(cursor.column, c.column);
    EXPECT_EQ(cursor.terminalWrapPending, c.terminalWrapPending);
    // The report counts from 1 and leaves the pending wrap out: row 22, column 79 gives {23, 80}
    // with or without it. The flag carries that difference.
    EXPECT_EQ(cursor.Report(), (CursorReport{c.row + 1, c.column + 1}));
  }
}

TEST(RecordOfRun, TheTerminalsCursorFromTheBestThatIsKnown) {
  TerminalRecord last = RecordOf({25, 80}, {3, 3}, 2, 2);
  last.answerMs = 40;
  struct Case {
    const char* name;
    std::optional<CursorReport> leftAt, found;
    const TerminalRecord* last;
    int reportRow, reportColumn;
  };
  // The order is where the run left the cursor, where it was found, then the last record. With
  // none of them 0, 0 is stored, which no report can equal because reports start at 1. A report of
  // {30, 90} on 25x80 is cut to row 25 and column 81, one past the edge, which keeps the wrap
  // pending.
  const Case cases[] = {
      {"where the run left it", CursorReport{5, 10}, CursorReport{1, 1}, &last, 5, 10},
      {"not left anywhere: where it was found", std::nullopt, CursorReport{7, 2}, &last, 7, 2},
      {"neither: where the last run left it", std::nullopt, std::nullopt, &last, 3, 3},
      {"nothing known: no report matches", std::nullopt, std::nullopt, nullptr, 0, 0},
      {"clamped to the terminal, right of its last column a wrap pending", CursorReport{30, 90},
       std::nullopt, nullptr, 25, 81},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunEnd end;
    end.terminal = {25, 80};
    end.leftAt = c.leftAt;
    end.found = c.found;
    const TerminalRecord r = RecordOfRun(end, c.last);
    EXPECT_EQ(r.reportRow, c.reportRow);
    EXPECT_EQ(r.reportColumn, c.reportColumn);
  }
}

// Every cell is kept whatever the sizes: the terminal cannot report a cell's attribute, which the
// PC keeps where it writes only a character.
TEST(RecordOfRun, EveryCellAndTheAnswerTimeOnceMeasured) {
  std::vector<std::uint8_t> page(static_cast<std::size_t>(kPc.columns) * kPc.rows * 2, 0x41);
  TerminalRecord last;
  last.answerMs = 40;
  struct Case {
    const char* name;
    TerminalSize terminal;
    // Above 0 is a measured time, 0 means not measured and takes over the last record's value, and
    // -1 means no answer and replaces even a known 40.
    int answerMs;
    const TerminalRecord* last;
    std::size_t cells;
    int recordedAnswerMs;
  };
  // 12 is rounded up to 16 and 16 stays. 40000 would become 65536 but is stored as 60000, the
  // upper limit.
  const Case cases[] = {
      // Rounded up to a power of two: the next run's 13 ms leaves the record as it is.
      {"exact, measured", {25, 80}, 12, &last, page.size(), 16},
      {"exact, measured a power of two", {25, 80}, 16, &last, page.size(), 16},
      {"exact, measured near a minute", {25, 80}, 40000, &last, page.size(), 60000},
      {"narrower, not measured: the last run's", {25, 60}, 0, &last, page.size(), 40},
      {"lower, no answer", {20, 80}, -1, &last, page.size(), -1},
      {"wider, never measured", {30, 100}, 0, nullptr, page.size(), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunEnd end;
    end.terminal = c.terminal;
    end.cells = page;
    end.answerMs = c.answerMs;
    const TerminalRecord r = RecordOfRun(end, c.last);
    EXPECT_EQ(r.cells.size(), c.cells);
    if (c.cells != 0) {
      EXPECT_EQ(r.cells, std::string(page.begin(), page.end()));
    }
    EXPECT_EQ(r.answerMs, c.recordedAnswerMs);
  }
}

// What a run leaves is what the next run continues from, while the terminal reports what it
// left: a pending wrap on the last row and a taller terminal's origin included.
TEST(RecordOfRun, TheNextRunContinuesFromIt) {
  // Takes each position through the whole circle: CursorForShell, RecordOfRun, then StartOfRun
  // with the very report the shell was given. Size and session must agree on both sides or the
  // record would not hold.
  struct Case {
    const char* name;
    TerminalSize terminal;
    int originRow, cursorRow, cursorColumn;
  };
  const Case cases[] = {
      {"a plain position", {25, 80}, 0, 5, 10},
      {"pending wrap on the last row", {25, 80}, 0, 24, 80},
      {"taller, below the origin", {40, 80}, 15, 24, 3},
      {"pending wrap above the last row", {25, 80}, 0, 22, 80},
      {"one row short, the PC's first row above the top", {24, 80}, -1, 24, 0},
      {"smaller, below its edge", {20, 60}, 0, 22, 80},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ShellCursor shell =
        CursorForShell(c.cursorRow, c.cursorColumn, c.originRow, c.terminal, kPc);
    RunEnd end;
    end.terminal = c.terminal;
    end.session = kSession;
    end.originRow = c.originRow;
    end.cursorRow = c.cursorRow;
    end.cursorColumn = c.cursorColumn;
    end.leftAt = shell.Report();
    const TerminalRecord r = RecordOfRun(end, nullptr);
    // For the smaller terminal the report is just {20, 60}, its last cell, so the PC's 22, 80 can
    // come back from the record alone.
    const RunStart start = StartOfRun(r, shell.Report(), c.terminal, kSession, kPc);
    EXPECT_TRUE(start.recordHolds);
    EXPECT_EQ(start.originRow, c.originRow);
    EXPECT_EQ(start.cursorRow, c.cursorRow);
    EXPECT_EQ(start.cursorColumn, c.cursorColumn);
  }
}

// A link of 2 s each way (an answer 4 s after its query) is waited for once its answer time is
// known; a first wait the settings make longer is the limit then.
TEST(AnswerWaitMs, AFewTimesAKnownAnswerTimeWithinTheLongestElseTheFirstWait) {
  TerminalRecord quick;
  quick.answerMs = 10;
  TerminalRecord slow;
  slow.answerMs = 1500;
  TerminalRecord twoSecondsEachWay;
  twoSecondsEachWay.answerMs = 4000;
  TerminalRecord silent;
  silent.answerMs = -1;
  // The wait is three times the known answer time plus 200 ms: 3 x 10 + 200 = 230, and 3 x 1500 +
  // 200 = 4700.
  EXPECT_EQ(AnswerWaitMs(&quick, 1000), 230);
  EXPECT_EQ(AnswerWaitMs(&slow, 1000), 4700);
  EXPECT_EQ(AnswerWaitMs(&twoSecondsEachWay, 1000), kLongestAnswerWaitMs);
  // The limit must lie above 4000 ms, or a link that answers after 4 s would be given up before
  // its answer came.
  EXPECT_GT(kLongestAnswerWaitMs, 4000);
  // The first wait of 20000 ms is now the larger limit, so the full 3 x 4000 + 200 = 12200
  // applies.
  EXPECT_EQ(AnswerWaitMs(&twoSecondsEachWay, 20000), 12200);
  // An answer time of -1 is no measure to multiply; like a missing record it leaves the first wait
  // unchanged.
  EXPECT_EQ(AnswerWaitMs(&silent, 1000), 1000);
  EXPECT_EQ(AnswerWaitMs(nullptr, 1000), 1000);
  EXPECT_EQ(AnswerWaitMs(nullptr, 9000), 9000);
}

}  // namespace
}  // namespace vek
