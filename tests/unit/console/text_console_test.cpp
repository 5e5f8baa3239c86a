// The console's rules for wrap, line ends, scrolling, control bytes, redirected output, cursor
// placement, tabs, colours and clearing, one rule per test.
#include <gtest/gtest.h>

#include "failures/run_time_error.h"
#include "screen_fixture.h"

namespace vek::testing {
namespace {

// Calls the console directly on a machine in memory: a ConsoleRun takes machine settings,
// redirection and a start cursor, the test prepares the record, Open starts the console, and the
// results are read from the cells, the machine's cursor and the console's own position. Nothing on
// the display changes until the first use, which ScreenUsed reports. Text scrolls in all rows but
// the last one, and column 81 means that the wrap is pending. With redirected output, text goes to
// the file with its own column count, while clearing and cursor placement still act on the screen.
std::string Repeat(char c, int n) { return std::string(static_cast<std::size_t>(n), c); }

TEST(TextConsole, ExactFitLeavesTheWrapPending) {
  ConsoleRun run({}, {}, {5, 71});
  run.Open();
  // Ten characters from column 71 fill columns 71 to 80 exactly. The wrap is put off until
  // something follows, and the machine's cursor holds the same 81 as the console.
  run.console.WriteText("0123456789");
  EXPECT_EQ(LineOf(run.Record(), 5), Repeat(' ', 70) + "0123456789");
  EXPECT_EQ(run.Position(), std::make_pair(5, 81));
  EXPECT_EQ(CursorOf(run.Record()), std::make_pair(5, 81));
  // A line end after the full row moves down once, never leaving a blank row.
  run.console.WriteLine("");
  EXPECT_EQ(run.Position(), std::make_pair(6, 1));
}

TEST(TextConsole, GlyphAfterPendingWrapGoesToTheNextRow) {
  ConsoleRun run({}, {}, {5, 80});
  run.Open();
  run.console.WriteText("A");
  // The wrap left pending by A is carried out here, just before B is written.
  run.console.WriteText("B");
  EXPECT_EQ(CellOf(run.Record(), 5, 80), 'A');
  EXPECT_EQ(CellOf(run.Record(), 6, 1), 'B');
  EXPECT_EQ(run.Position(), std::make_pair(6, 2));
}

TEST(TextConsole, TextLongerThanTheRoomStartsOnTheNextLine) {
  ConsoleRun run({}, {}, {5, 75});
  run.Open();
  // Six columns are left from column 75, too few for ten characters, so the text moves down whole
  // and row 5 stays untouched.
  run.console.WriteText("0123456789");
  EXPECT_EQ(LineOf(run.Record(), 5), "");
  EXPECT_EQ(LineOf(run.Record(), 6), "0123456789");
  EXPECT_EQ(run.Position(), std::make_pair(6, 11));
}

TEST(TextConsole, HundredByteTextWrapsAfterTheFullRow) {
  ConsoleRun run;
  run.Open();
  // No row can hold 100 characters, but the text starts at column 1, so no line end comes before
  // it and it is split after 80.
  run.console.WriteText(Repeat('a', 80) + Repeat('b', 20));
  EXPECT_EQ(LineOf(run.Record(), 1), Repeat('a', 80));
  EXPECT_EQ(LineOf(run.Record(), 2), Repeat('b', 20));
  EXPECT_EQ(run.Position(), std::make_pair(2, 21));
}

TEST(TextConsole, EmptyTextChangesNothingNotEvenAtThePendingPosition) {
  ConsoleRun run({}, {}, {3, 81});
  run.Open();
  run.console.WriteText("");
  // An empty text must not count as the first use, because that alone would hide the cursor and
  // could scroll.
  EXPECT_FALSE(run.console.ScreenUsed());
  EXPECT_EQ(run.Position(), std::make_pair(3, 81));
}

TEST(TextConsole, LineEndOnTheBottomAndLastRowScrollsTheWindowOnly) {
  for (int startRow : {24, 25}) {
    SCOPED_TRACE(startRow);
    ConsoleRun run({}, {}, {1, 1});
    for (int row = 1; row <= 25; ++row) {
      // The cursor is placed for each letter, since the teletype call moves it on. This leaves A
      // to Y in column 1 of rows 1 to 25.
      SetCursorOf(run.Record(), row, 1);
      run.machine->Teletype(static_cast<std::uint8_t>('A' + row - 1));
    }
    SetCursorOf(run.Record(), 1, 1);
    run.Open();
    // Both starts must give the same picture: a line end on row 24 scrolls rows 1 to 24 by one,
    // and one on row 25 does the same and brings the cursor back to row 24.
    run.console.MoveCursor(static_cast<std::int16_t>(startRow), 1);
    run.console.WriteLine("");
    EXPECT_EQ(LineOf(run.Record(), 1), "B");
    EXPECT_EQ(LineOf(run.Record(), 23), "X");
    EXPECT_EQ(LineOf(run.Record(), 24), "");
    EXPECT_EQ(LineOf(run.Record(), 25), "Y");  // the last row never scrolls
    EXPECT_EQ(run.Position(), std::make_pair(24, 1));
  }
}

TEST(TextConsole, RunStartingOnTheLastRowScrollsOnceAtFirstUse) {
  ConsoleRun run({}, {}, {25, 1});
  FillScreenOf(run.Record(), '.');
  run.Open();
  EXPECT_EQ(LineOf(run.Record(), 24), Repeat('.', 80));  // nothing happens at start
  // The first use moves the cursor from row 25 into the window: rows 1 to 24 scroll once, and X
  // goes to column 1 of the blanked row 24.
  run.console.WriteText("X");
  EXPECT_EQ(LineOf(run.Record(), 24), "X");
  EXPECT_EQ(LineOf(run.Record(), 23), Repeat('.', 80));
  EXPECT_EQ(LineOf(run.Record(), 25), Repeat('.', 80));
  EXPECT_EQ(run.Position(), std::make_pair(24, 2));
}

TEST(TextConsole, TabWritesBlanksToTheNextStop) {
  struct Case {
    int column;
    int blanks;
    int endColumn;
  };
  // Stops lie at 1, 9, 17 and so on, every eight columns. From column 1 a tab writes eight blanks,
  // and from 9 it goes on to 17. From 80 the next stop is 81, so one blank fills the row and the
  // wrap stays pending.
  for (const Case& c : {Case{1, 8, 9}, Case{8, 1, 9}, Case{9, 8, 17}, Case{80, 1, 81}}) {
    SCOPED_TRACE(c.column);
    ConsoleRun run({}, {}, {2, c.column});
    FillScreenOf(run.Record(), '.');
    run.Open();
    run.console.WriteText("\t");
    EXPECT_EQ(run.Position(), std::make_pair(2, c.endColumn));
    for (int i = 0; i < c.blanks; ++i) EXPECT_EQ(CellOf(run.Record(), 2, c.column + i), ' ');
    // The cell at the stop must keep its dot, which shows that no blank too many was written;
    // column 81 has no cell to look at.
    if (c.endColumn <= 80) {
      EXPECT_EQ(CellOf(run.Record(), 2, c.endColumn), '.');
    }
  }
}

TEST(TextConsole, GlyphBytesAreShownAndDoNotMoveTheCursor) {
  ConsoleRun run;
  run.Open();
  // Escape, backspace and the other bytes that are not in the control table are glyphs.
  run.console.WriteText(std::string("\x1B\x08\x01\x7F\x0E\xFF", 6));
  const std::uint8_t expected[] = {0x1B, 0x08, 0x01, 0x7F, 0x0E, 0xFF};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(CellOf(run.Record(), 1, i + 1), expected[i]) << i;
  // Each of the six bytes takes one cell like a letter, so the cursor ends in column 7 and
  // backspace does not step back.
  EXPECT_EQ(run.Position(), std::make_pair(1, 7));
}

TEST(TextConsole, BellSoundsAndWritesNothing) {
  ConsoleRun run;
  run.Open();
  const auto bellsBefore = run.Record().bells;
  // The literal is split because b is a hex digit and would otherwise be read as part of the
  // escape.
  run.console.WriteText(
      "a\x07"
      "b");
  EXPECT_EQ(run.Record().bells, bellsBefore + 1);
  EXPECT_EQ(LineOf(run.Record(), 1), "ab");
}

TEST(TextConsole, FormFeedClearsAndTheRestStartsAtTheTop) {
  ConsoleRun run({}, {}, {10, 5});
  FillScreenOf(run.Record(), '.');
  run.Open();
  run.console.WriteText(
      "ab\x0C"
      "cd");
  // "ab" is wiped together with the old screen, and "cd" starts at (1,1). Screen ends a row with a
  // line feed and drops the blank rows below.
  EXPECT_EQ(run.Screen(), "cd\n");
  EXPECT_EQ(run.Position(), std::make_pair(1, 3));
}

TEST(TextConsole, CursorControlBytesMoveInsideTheWindow) {
  struct Case {
    const char* name;
    char byte;
    std::pair<int, int> from;
    std::pair<int, int> to;
  };
  // Moving right from the end of row 10 goes to the next row, but at the end of rows 24 and 25 the
  // cursor stays, so these bytes do not scroll. Moving left wraps back a row, except at (1,1).
  // Line feed and carriage return each do a full line end, to column 1 of the next row.
  const Case cases[] = {
      {"vertical tab to the top", '\x0B', {10, 30}, {1, 1}},
      {"right", '\x1C', {10, 30}, {10, 31}},
      {"right at the row end", '\x1C', {10, 80}, {11, 1}},
      {"right at the end of the bottom row", '\x1C', {24, 80}, {24, 80}},
      {"right on the last row", '\x1C', {25, 80}, {25, 80}},
      {"left", '\x1D', {10, 30}, {10, 29}},
      {"left at the row start", '\x1D', {10, 1}, {9, 80}},
      {"left at the top", '\x1D', {1, 1}, {1, 1}},
      {"up", '\x1E', {10, 30}, {9, 30}},
      {"up at the top", '\x1E', {1, 30}, {1, 30}},
      {"down", '\x1F', {10, 30}, {11, 30}},
      {"down at the bottom", '\x1F', {24, 30}, {24, 30}},
      {"line feed", '\x0A', {10, 30}, {11, 1}},
      {"carriage return", '\x0D', {10, 30}, {11, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ConsoleRun run;
    run.Open();
    run.console.MoveCursor(static_cast<std::int16_t>(c.from.first),
                           static_cast<std::int16_t>(c.from.second));
    run.console.WriteText(std::string(1, c.byte));
    EXPECT_EQ(run.Position(), c.to);
    // The console's position and the machine's cursor are checked apart, since both have to follow
    // the control byte.
    EXPECT_EQ(CursorOf(run.Record()), c.to);
    EXPECT_EQ(run.Screen(), "");
  }
}

TEST(TextConsole, RedirectedOutputGetsTheBytesAndCrLf) {
  ConsoleRun run({}, {std::nullopt, StandardOutput::Redirected}, {7, 7});
  FillScreenOf(run.Record(), '.');
  run.Open(Redirected::Yes);
  run.console.WriteLine("abc");
  run.console.WriteText("x\ty\x0B\x0C\x07\n");
  // The control bytes go to the file as they are, except that the line feed becomes CR LF. Even
  // the form feed must not clear the screen here.
  EXPECT_EQ(run.machine->RedirectedOutput(), "abc\r\nx\ty\x0B\x0C\x07\r\n");
  EXPECT_FALSE(run.console.ScreenUsed());
  EXPECT_EQ(LineOf(run.Record(), 7), Repeat('.', 80));
  EXPECT_EQ(CursorOf(run.Record()), std::make_pair(7, 7));
}

TEST(TextConsole, RedirectedOutputKeepsItsOwnColumnForTheFitCheckAndTabs) {
  ConsoleRun run({}, {std::nullopt, StandardOutput::Redirected});
  run.Open(Redirected::Yes);
  run.console.WriteText(Repeat('a', 75));
  run.console.WriteText("0123456789");  // longer than the 5 left: a line end first
  // The tab byte itself is written, but the column count moves on as if its blanks were, to 17,
  // and the exclamation mark makes it 18.
  run.console.WriteText("\t!");         // column 11: the tab stop is 17
  run.console.TabToColumn(20);          // 18 -> 20: two blanks
  EXPECT_EQ(run.machine->RedirectedOutput(), Repeat('a', 75) + "\r\n0123456789\t!  ");
}

TEST(TextConsole, RedirectedTextIsOneWriteRequestPerText) {
  struct Case {
    const char* name;
    // A plain function pointer is enough, because the lambdas below capture nothing.
    void (*write)(TextConsole&);
    std::string output;
    std::size_t requests;  // one per text, whatever its length and control bytes
  };
  // A line end is sent in the same request as the text it belongs to. After "abcdef" the column is
  // 7, so a tab to column 3 sends the line end and two blanks together, which makes two requests
  // with the text before it.
  const Case cases[] = {
      {"a line and its end", [](TextConsole& c) { c.WriteLine("abc"); }, "abc\r\n", 1},
      {"controls inside", [](TextConsole& c) { c.WriteText("x\ty\x0B\x0C\x07\n"); },
       "x\ty\x0B\x0C\x07\r\n", 1},
      {"a line end before a text that does not fit",
       [](TextConsole& c) {
         c.WriteText(Repeat('a', 75));
         c.WriteText("0123456789");
       },
       Repeat('a', 75) + "\r\n0123456789", 2},
      {"a tab to a column behind",
       [](TextConsole& c) {
         c.WriteText("abcdef");
         c.TabToColumn(3);
       },
       "abcdef\r\n  ", 2},
      {"an empty line", [](TextConsole& c) { c.WriteLine(""); }, "\r\n", 1},
      {"an empty text", [](TextConsole& c) { c.WriteText(""); }, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ConsoleRun run({}, {std::nullopt, StandardOutput::Redirected});
    run.Open(Redirected::Yes);
    c.write(run.console);
    EXPECT_EQ(run.machine->RedirectedOutput(), c.output);
    EXPECT_EQ(run.machine->RedirectedWrites(), c.requests);
  }
}

TEST(TextConsole, RefusedRedirectedWritesAreDropped) {
  ConsoleRun run({}, {std::nullopt, StandardOutput::Refusing});
  run.Open(Redirected::Yes);
  // The refusal does not become a failure, and the text is not shown on the screen instead.
  run.console.WriteLine("lost");
  EXPECT_EQ(run.machine->RedirectedOutput(), "");
  EXPECT_FALSE(run.console.ScreenUsed());
}

TEST(TextConsole, FortyColumnsWrapAtForty) {
  MachineSettings forty;
  forty.startColumns = 40;
  ConsoleRun run(forty);
  run.Open();
  run.console.WriteText(Repeat('a', 40) + Repeat('b', 10));
  EXPECT_EQ(LineOf(run.Record(), 1), Repeat('a', 40));
  EXPECT_EQ(LineOf(run.Record(), 2), Repeat('b', 10));
  // The limit for the cursor follows the real width: column 41 exists on 80 columns but fails
  // here.
  EXPECT_THROW(run.console.MoveCursor(1, 41), RunTimeError);
}

TEST(TextConsole, TallScreensScrollTheirOwnWindow) {
  for (std::uint8_t rows : {std::uint8_t{43}, std::uint8_t{50}}) {
    SCOPED_TRACE(int{rows});
    MachineSettings tall;
    tall.startRows = rows;
    ConsoleRun run(tall, {}, {rows, 1});
    FillScreenOf(run.Record(), '.');
    run.Open();
    run.console.WriteLine("X");  // starts on the last row: one scroll first, then row rows - 1
    // With 43 rows, X is written on row 42 after the first scroll, and its line end scrolls again,
    // which lifts it to row 41, or rows - 2. Row 43 keeps its dots.
    EXPECT_EQ(LineOf(run.Record(), rows - 2), "X");
    EXPECT_EQ(LineOf(run.Record(), rows - 1), "");
    EXPECT_EQ(LineOf(run.Record(), rows), Repeat('.', 80));
    EXPECT_EQ(run.Position(), std::make_pair(rows - 1, 1));
    run.console.MoveCursor(rows, 80);  // the last row is a valid place for the cursor
    EXPECT_THROW(run.console.MoveCursor(static_cast<std::int16_t>(rows + 1), 1), RunTimeError);
  }
}

TEST(MoveCursor, OutOfRangeFailsAndLeavesTheCursor) {
  struct Case {
    std::int16_t row;
    std::int16_t column;
  };
  // The valid ranges are 1 to 25 and 1 to 80; zero, negative and too large values fail alike, for
  // the row and for the column.
  for (const Case& c : {Case{26, 1}, Case{0, 1}, Case{-1, 1}, Case{1, 0}, Case{1, 81}, Case{256, 1},
                        Case{1, 256}}) {
    SCOPED_TRACE(::testing::Message() << c.row << "," << c.column);
    ConsoleRun run({}, {}, {5, 6});
    run.Open();
    // Caught by hand and not with EXPECT_THROW, because the number of the failure is checked as
    // well.
    try {
      run.console.MoveCursor(c.row, c.column);
      ADD_FAILURE() << "no failure";
    } catch (const RunTimeError& failure) {
      EXPECT_EQ(FailureNumber(failure.code), 5);
    }
    EXPECT_EQ(run.Position(), std::make_pair(5, 6));
    // The range check has to come before the first use, so a refused move neither hides the cursor
    // nor scrolls.
    EXPECT_FALSE(run.console.ScreenUsed());
  }
}

TEST(MoveCursor, AbsentValuesKeepRowOrColumn) {
  ConsoleRun run({}, {}, {5, 6});
  run.Open();
  run.console.MoveCursor(std::nullopt, 20);
  EXPECT_EQ(run.Position(), std::make_pair(5, 20));
  // Row 25 can be named for the cursor although text does not stay there.
  run.console.MoveCursor(25, std::nullopt);
  EXPECT_EQ(run.Position(), std::make_pair(25, 20));
}

TEST(SetForeground, AttributeOfLaterTextAndOfScrolledRows) {
  ConsoleRun run({}, {}, {24, 1});
  run.Open();
  run.console.SetForeground(4);
  run.console.WriteLine("R");  // on the bottom row: the line end scrolls and blanks row 24
  EXPECT_EQ(AttrOf(run.Record(), 23, 1), 0x04);
  // The row blanked by the scroll takes the current colour, not the 0x07 of ordinary text.
  EXPECT_EQ(AttrOf(run.Record(), 24, 1), 0x04);
  run.console.SetForeground(20);
  // Colours 16 to 31 are the blinking forms of 0 to 15: 20 is 16 + 4, and the 16 becomes the top
  // bit of the attribute, 0x80 + 0x04.
  EXPECT_EQ(run.console.Attribute(), 0x84);  // colour 4, blinking
}

TEST(SetForeground, OutOfRangeFailsAndKeepsTheColours) {
  // 32 and -1 lie just outside the accepted range of 0 to 31, and the colour set before must
  // survive the failure.
  for (std::int16_t colour : {std::int16_t{32}, std::int16_t{-1}}) {
    ConsoleRun run;
    run.Open();
    run.console.SetForeground(2);
    EXPECT_THROW(run.console.SetForeground(colour), RunTimeError);
    EXPECT_EQ(run.console.Attribute(), 0x02);
  }
}

TEST(TabToColumn, TargetsWrapAndEndTheLineWhenBehind) {
  struct Case {
    std::int16_t n;
    int fromColumn;
    int toRow;  // relative: 0 this row, 1 the next
    int toColumn;
  };
  // A target below 1 counts as column 1, and one beyond the width is reduced by it: 85 - 80 = 5. A
  // target to the left of the cursor is reached on the next row, so 40 from 50 moves down, and so
  // does 40 from the pending column 81. When the cursor is already there, nothing is written.
  const Case cases[] = {
      {0, 5, 1, 1},    {-3, 5, 1, 1},   {1, 1, 0, 1},    {85, 1, 0, 5},
      {40, 50, 1, 40}, {40, 40, 0, 40}, {40, 10, 0, 40}, {40, 81, 1, 40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.n << " from " << c.fromColumn);
    ConsoleRun run({}, {}, {5, c.fromColumn});
    FillScreenOf(run.Record(), '.');
    run.Open();
    run.console.TabToColumn(c.n);
    EXPECT_EQ(run.Position(), std::make_pair(5 + c.toRow, c.toColumn));
    // Blanks overwrite the cells from the start column (or column 1 of the next row).
    const int row = 5 + c.toRow;
    // After a line end the blanks start at column 1 of the new row; the rest of the old row is not
    // overwritten.
    const int first = c.toRow ? 1 : c.fromColumn;
    for (int column = first; column < c.toColumn; ++column) {
      EXPECT_EQ(CellOf(run.Record(), row, column), ' ') << column;
    }
    if (c.toColumn <= 80) {
      EXPECT_EQ(CellOf(run.Record(), row, c.toColumn), '.');
    }
  }
}

TEST(ClearScreen, BlanksEveryRowWithTheFillAttribute) {
  ConsoleRun run({}, {}, {12, 40});
  FillScreenOf(run.Record(), '.');
  run.Open();
  run.console.SetForeground(3);
  run.console.ClearScreen();
  EXPECT_EQ(run.Screen(), "");
  // Row 25 is cleared and coloured too, although scrolling leaves it alone.
  EXPECT_EQ(AttrOf(run.Record(), 25, 80), 0x03);
  EXPECT_EQ(AttrOf(run.Record(), 1, 1), 0x03);
  EXPECT_EQ(run.Position(), std::make_pair(1, 1));
}

TEST(ClearScreen, WithRedirectedOutputActsOnTheScreenOnly) {
  ConsoleRun run({}, {std::nullopt, StandardOutput::Redirected}, {12, 40});
  FillScreenOf(run.Record(), '.');
  run.Open(Redirected::Yes);
  // Clearing and placing the cursor are not text, so they reach the screen and put no bytes in the
  // file.
  run.console.ClearScreen();
  run.console.MoveCursor(3, 3);
  EXPECT_EQ(run.Screen(), "");
  EXPECT_EQ(run.machine->RedirectedOutput(), "");
}

TEST(TextConsole, CursorIsHiddenDuringTheRunAndShownAtTheEnd) {
  ConsoleRun run({}, {}, {3, 81});
  const std::uint16_t startShape = run.Record().cursorShape;
  run.Open();
  run.console.WriteText("");
  EXPECT_EQ(run.Record().cursorShape, startShape);  // no first use yet
  run.console.MoveCursor(4, 4);
  // 0x2707 has bit 0x20 set in its high byte, which makes the BIOS hide the cursor.
  EXPECT_EQ(run.Record().cursorShape, 0x2707);
  run.console.WriteText("abc");
  // End puts the saved shape back and leaves the cursor behind the text: column 4 plus three
  // letters is 7.
  run.End();
  EXPECT_EQ(run.Record().cursorShape, startShape);
  EXPECT_EQ(CursorOf(run.Record()), std::make_pair(4, 7));
}

TEST(TextConsole, HiddenStartShapeIsReplacedByTheStandardOne) {
  ConsoleRun run;
  // The hidden shape is set before Open, as if an earlier program had left it. Putting it back at
  // the end would leave no visible cursor, so the end has to leave 0x0707, the same value without
  // the hiding bit.
  run.Record().cursorShape = 0x2707;
  run.Open();
  run.console.WriteText("a");
  run.End();
  EXPECT_EQ(run.Record().cursorShape, 0x0707);
}

}  // namespace
}  // namespace vek::testing
