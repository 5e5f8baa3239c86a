// Whole runs of the program on a machine in memory: the dispatcher and every command, with golden
// screens and the cursor that the next program finds.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "screen_fixture.h"

namespace vek::testing {
namespace {

// Drives the program end to end: a test builds a ScreenMachine, prepares its live record (text
// cells, cursor, waiting keys, adapter), passes a command tail to Run and reads back cells,
// cursor, keys or redirected output. The machine keeps its state between runs, so a test that
// calls Run twice sees what one run hands to the next. Rows and columns count from 1, and column
// 81 means a full row whose wrap is still pending. Expected rows leave out trailing blanks,
// because Line and Screen drop them.
std::string FillRow() {
  std::string row;
  for (int i = 0; i < 80; ++i) row += "\u2593";
  return row;
}
// The fill pattern from `column` to the end of the row.
std::string FillRowFrom(int column) {
  // The start column is included, so the result has 81 - column glyphs: 38 for column 43 and 75
  // for column 6.
  std::string row;
  for (int i = column; i <= 80; ++i) row += "\u2593";
  return row;
}
std::string Repeat(std::string_view s, int n) {
  // Takes a string and not a char, so a glyph of several UTF-8 bytes is repeated whole; n of 0
  // gives an empty string.
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// A screen with a marker on every row, so that what a command leaves alone is visible.
void MarkRows(ScreenMachine& machine) {
  FillScreenOf(machine.Record(), ' ');
  for (int row = 1; row <= 25; ++row) {
    // The marker sits in column 80, where short texts do not reach it. A cell is two bytes with
    // the character first, so row 1 is marked at byte (0 * 80 + 79) * 2 = 158. '@' + row gives 'A'
    // on row 1 and 'Y' on row 25.
    machine.Record().textBuffer[((row - 1) * 80 + 79) * 2] = static_cast<std::uint8_t>('@' + row);
  }
}

TEST(Dispatcher, TailsThatMatchNothingLeaveTheMachineAlone) {
  for (std::string_view tail : {" NOSUCH", " HOME ", " /?", " HELP ME", " KEYS", " \tHOME",
                                " HOMEX", " FIL", " CTX 1 A", " ZORPS"}) {
    SCOPED_TRACE(tail);
    ScreenMachine machine;
    MarkRows(machine);
    SetCursorOf(machine.Record(), 7, 9);
    // With one key waiting, a tail wrongly taken for a command that reads keys would show as a
    // count of 0 below.
    machine.Key('a', 0x1E);
    // This has to be a copy: Record() gives the live record, which would compare equal to itself
    // after the run.
    const MachineRecord before = machine.Record();
    EXPECT_EQ(machine.Run(tail), 0);
    EXPECT_EQ(
        0, std::memcmp(before.textBuffer, machine.Record().textBuffer, sizeof before.textBuffer));
    EXPECT_EQ(machine.Cursor(), std::make_pair(7, 9));
    EXPECT_EQ(machine.Record().cursorShape, before.cursorShape);
    EXPECT_EQ(machine.KeysWaiting(), 1u);
  }
}

TEST(Dispatcher, KeywordsAreUpperCasedAndLeadingBlanksSkipped) {
  for (std::string_view tail : {" home", " Home", "    HOME", "HOME"}) {
    SCOPED_TRACE(tail);
    ScreenMachine machine;
    // Starting away from the top makes a run that did nothing fail the check, since (1,1) has to
    // come from HOME.
    SetCursorOf(machine.Record(), 9, 9);
    machine.Run(tail);
    EXPECT_EQ(machine.Cursor(), std::make_pair(1, 1));
  }
}

TEST(Dispatcher, EveryUsageSpellingShowsTheListing) {
  // Empty and blank tails count as a request for usage, unlike the unknown words above, which
  // print nothing.
  for (std::string_view tail : {"", "   ", " help", " Help", " -?", " ?", " list", " LIST"}) {
    SCOPED_TRACE(tail);
    ScreenMachine machine;
    machine.Run(tail);
    EXPECT_EQ(machine.Line(2), "   usage: Type 'VEK' followed by:");
  }
}

TEST(Dispatcher, PrefixTestsIgnoreTheFourthCharacter) {
  ScreenMachine machine;
  machine.Run(" MSGHELLO");  // the text is ELLO: position 4 is skipped
  // The text stands in a box with two blanks on each side: 35 columns, two blanks, then ELLO. The
  // two blanks after it are on the screen but are trimmed by Line.
  EXPECT_EQ(machine.Line(13), Repeat(" ", 35) + "  ELLO");
}

TEST(Dispatcher, BytesFromEightyUpPassUnchanged) {
  ScreenMachine machine;
  // Byte 0x82 is the small e with acute accent in code page 437. Upper-casing reaches the letters
  // around it but must leave this byte, or another glyph would appear.
  machine.Run(" msg caf\x82 ok");
  EXPECT_EQ(machine.Line(13).find("CAF\u00E9 OK") != std::string::npos, true) << machine.Line(13);
}

TEST(Greeting, LowerCaseTailGreetsAndLeavesAnEmptyRow) {
  ScreenMachine machine;
  SetCursorOf(machine.Record(), 3, 1);
  machine.Run(" zorp");
  EXPECT_EQ(machine.Screen(), Rows({"", "", " GREETINGS!"}));
  // The greeting is on row 3 and the cursor ends on row 5, so two line ends follow the text and
  // row 4 stays empty.
  EXPECT_EQ(machine.Cursor(), std::make_pair(5, 1));
}

TEST(CursorHome, FromTheLastRowScrollsFirst) {
  ScreenMachine machine;
  MarkRows(machine);
  SetCursorOf(machine.Record(), 25, 1);
  machine.Run(" HOME");
  // Rows 1 to 24 move up by one before the cursor goes home: B from row 2 lands on row 1, X from
  // row 24 on row 23, and row 24 is blanked. Row 25 is outside the scrolling window and keeps Y.
  EXPECT_EQ(machine.Line(1), Repeat(" ", 79) + "B");
  EXPECT_EQ(machine.Line(23), Repeat(" ", 79) + "X");
  EXPECT_EQ(machine.Line(24), "");
  EXPECT_EQ(machine.Line(25), Repeat(" ", 79) + "Y");
  EXPECT_EQ(machine.Cursor(), std::make_pair(1, 1));
  EXPECT_EQ(machine.Record().cursorShape, 0x0607);
}

TEST(HorizontalLine, DependsOnTheStartColumn) {
  const std::string line = " " + std::string(78, '-');
  struct Case {
    int column;
    int row;
    std::string text;
  };
  // The line is 79 characters long. From column 1 it fits with one column left; from column 2 it
  // fills columns 2 to 80 exactly, and its line end moves down once. From column 3 there is room
  // for 78, so the whole text starts on row 6. In each case the cursor ends at the start of the
  // row below the line.
  for (const Case& c : {Case{1, 5, line}, Case{2, 5, " " + line}, Case{3, 6, line}}) {
    SCOPED_TRACE(c.column);
    ScreenMachine machine;
    SetCursorOf(machine.Record(), 5, c.column);
    machine.Run(" HL");
    EXPECT_EQ(machine.Line(c.row), c.text);
    EXPECT_EQ(machine.Cursor(), std::make_pair(c.row + 1, 1));
  }
}

TEST(HorizontalLine, RedirectedGoesToTheFileOnly) {
  ScreenMachine machine;
  SetCursorOf(machine.Record(), 5, 5);
  // The first value is redirected input, absent here; the second sends standard output to a file.
  machine.Run(" HL", {std::nullopt, StandardOutput::Redirected});
  EXPECT_EQ(machine.Output(), " " + std::string(78, '-') + "\r\n");
  EXPECT_EQ(machine.Screen(), "");
  EXPECT_EQ(machine.Cursor(), std::make_pair(5, 5));
}

TEST(FillPattern, FillsRowsFourToTwentyThreeAndLeavesTheWrapPending) {
  ScreenMachine machine;
  MarkRows(machine);
  machine.Run(" FILL");
  const std::string after = machine.Screen();
  // The pattern is 20 rows of 80 glyphs. The last one lands in row 23, column 80, and the wrap is
  // not carried out, so row 24 keeps its marker.
  for (int row = 4; row <= 23; ++row) EXPECT_EQ(machine.Line(row), FillRow()) << row;
  EXPECT_EQ(machine.Line(3), Repeat(" ", 79) + "C");
  EXPECT_EQ(machine.Line(24), Repeat(" ", 79) + "X");
  EXPECT_EQ(machine.Line(25), Repeat(" ", 79) + "Y");
  EXPECT_EQ(machine.Cursor(), std::make_pair(23, 81));
  // The second run starts with the wrap pending and gives the same screen.
  machine.Run(" FILL");
  EXPECT_EQ(machine.Screen(), after);
  EXPECT_EQ(machine.Cursor(), std::make_pair(23, 81));
  // The next output begins at row 24, column 1; its line end on the bottom row scrolls.
  machine.Run(" CTXT 2 next");
  // NEXT overwrites the first four cells of row 24, leaving 75 blanks and the marker X in column
  // 80. The line end then scrolls, so this row is read at 23 and the last pattern row at 22.
  EXPECT_EQ(machine.Line(23), "NEXT" + Repeat(" ", 75) + "X");
  EXPECT_EQ(machine.Line(22), FillRow());
}

TEST(ShowUsage, ListsSixteenLinesAndEndsOnRowSeventeen) {
  ScreenMachine machine;
  MarkRows(machine);
  machine.Run("");
  // The markers are gone, so the listing clears the screen first. The expected text has 15 rows;
  // the cursor on row 17 shows that a 16th, empty line is written too.
  EXPECT_EQ(machine.Screen(),
            Rows({
                "",
                "   usage: Type 'VEK' followed by:",
                "",
                " HOME   : Puts cursor at upper left corner of screen",
                " KEY    : Wait for a key",
                " HL     : Horizontal line",
                " MSG    : Message X & Y centered on screen",
                " STA    : Status message on top of screen",
                " CEN    : Centered text on line",
                " DLY    : Delay (0 to 999) can be interupted by key press",
                " FILL   : Fills the screen with a pattern",
                " CTXT   : Colored text [C] [text] (color range 1-7)",
                " PAL    : Sets Palette, [index#] [RRGGBB] (values are in HEX)",
                " PIC    : Loads a 256 col picture (must be .PIC file, do not type",
                "          the extention behind file name, just [name]",
            }));
  EXPECT_EQ(machine.Cursor(), std::make_pair(17, 1));
  EXPECT_EQ(machine.Attr(2, 4), 0x07);
}

TEST(StartUp, OldDosVersionsStopTheRun) {
  MachineSettings dos20;
  dos20.dos = {2, 0};
  ScreenMachine machine(dos20);
  machine.Run(" HOME", {std::nullopt, StandardOutput::Redirected});
  // On DOS 2.0 the message reaches the redirected output, while on 1.0 the run below ends without
  // a word.
  EXPECT_EQ(machine.Output(), "\r\nRequires DOS 2.10 or later\r\n");

  MachineSettings dos10;
  dos10.dos = {1, 0};
  ScreenMachine old(dos10);
  SetCursorOf(old.Record(), 4, 4);
  old.Run(" HOME", {std::nullopt, StandardOutput::Redirected});
  EXPECT_EQ(old.Output(), "");
  // HOME would have moved the cursor to (1,1), so (4,4) shows that the run stopped before the
  // command.
  EXPECT_EQ(old.Cursor(), std::make_pair(4, 4));
}

TEST(FatalReport, HasTheExactLayoutInRedirectedOutput) {
  ScreenMachine machine;
  machine.Run(" CTXT %", {std::nullopt, StandardOutput::Redirected});
  // The address is matched by its form, since its digits depend on the call site. The module name
  // is padded with blanks, which are part of the layout.
  EXPECT_THAT(machine.Output(),
              ::testing::MatchesRegex(
                  "\r\nType mismatch in module VEK      at address [0-9A-F]{4}:[0-9A-F]{4}\r\n"));
  // The location is the same in every run of the same failing call.
  const std::string first = machine.Output();
  machine.Run(" CTXT %", {std::nullopt, StandardOutput::Redirected});
  // The comparison holds only because Output() gives the latest run and not the text of both.
  EXPECT_EQ(machine.Output(), first);
  // Another call site gives another location.
  machine.Run(" DLY %", {std::nullopt, StandardOutput::Redirected});
  EXPECT_NE(machine.Output(), first);
  // The prefix is 15 characters: CR, LF and the 13 of the message. It shows that the error is the
  // same one and just the location differs.
  EXPECT_EQ(machine.Output().substr(0, 15), "\r\nType mismatch");
}

TEST(Adapters, EveryAdapterClassRunsTheTextCommandsAlike) {
  for (AdapterClass adapter : {AdapterClass::Vga, AdapterClass::Mcga, AdapterClass::Ega,
                               AdapterClass::Cga, AdapterClass::Mono}) {
    SCOPED_TRACE(AdapterClassName(adapter));
    MachineSettings settings;
    settings.adapter = adapter;
    ScreenMachine machine(settings);
    // The three runs build on one screen: MSG and CTXT write over the pattern, and CTXT begins on
    // row 15, where MSG left the cursor.
    machine.Run(" FILL");
    machine.Run(" MSG hi");
    machine.Run(" CTXT 2 green");
    // The box of two blanks, HI and two blanks covers columns 37 to 42, so the pattern resumes at
    // 43. Comparing from the found text avoids counting the three-byte glyphs on its left.
    EXPECT_EQ(machine.Line(13).substr(machine.Line(13).find("  HI  ")), "  HI  " + FillRowFrom(43));
    EXPECT_EQ(machine.Line(15), "GREEN" + FillRowFrom(6));
    EXPECT_EQ(machine.Attr(15, 1), 0x02);
    EXPECT_EQ(machine.Cursor(), std::make_pair(16, 1));
  }
}

TEST(Adapters, FortyColumnsWrapTheStatusBoxAndFailAtColumnSixtyNine) {
  MachineSettings forty;
  forty.startColumns = 40;
  ScreenMachine machine(forty);
  // Redirected input: the report asks for no key.
  machine.Run(" STA go", {std::string()});
  // Output is not redirected, so the report is written to the text cells and has to be looked up
  // in the screen.
  EXPECT_NE(machine.Screen().find("Illegal function call in module VEK"), std::string::npos)
      << machine.Screen();
}

TEST(StartUp, ModeTheDisplayCannotDescribeIsResetAtFirstUse) {
  ScreenMachine machine;
  MachineRecord& r = machine.Record();
  r.rows = 30;  // a text mode of 30 rows, which no run can describe
  FillScreenOf(r, 'x');
  SetCursorOf(r, 20, 20);
  // A run that never touches the screen leaves it alone.
  machine.Run(" PAL 1 3F0000");
  EXPECT_EQ(machine.Line(1), std::string(80, 'x'));
  // The first use sets the standard mode, which clears the screen; the cursor counts from the top.
  machine.Run(" HL");
  EXPECT_EQ(machine.Record().rows, 25);
  EXPECT_EQ(machine.Screen(), Rows({" " + std::string(78, '-')}));
  EXPECT_EQ(machine.Cursor(), std::make_pair(2, 1));
}

}  // namespace
}  // namespace vek::testing
