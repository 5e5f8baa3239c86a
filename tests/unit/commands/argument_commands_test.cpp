// The commands that take an argument: boxed and status text, centred and coloured text, the key
// wait and the delay.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "screen_fixture.h"

namespace vek::testing {
namespace {

// Builds expected rows by column. The glyphs used here take several bytes in UTF-8, so
// std::string(n, c) could not repeat them. A count of zero or less gives an empty string, which
// lets a case have no pattern beside its text.
std::string Repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}
const std::string kShade = "\u2593";

// A machine whose screen holds the fill pattern, as after `vek FILL`.
ScreenMachine Filled() {
  ScreenMachine machine;
  machine.Run(" FILL");
  return machine;
}

// The area is the text plus two blanks on each side. HELLO has 5 characters, so it is 9 columns
// wide and starts at column 36: 35 + 9 + 36 = 80. Rows 11 and 15 prove that nothing above or below
// the three rows was blanked.
TEST(MessageBox, BlanksItsAreaOnlyAndEndsOnRowFifteen) {
  ScreenMachine machine = Filled();
  machine.Run(" MSG Hello");
  EXPECT_EQ(machine.Line(11), Repeat(kShade, 80));
  EXPECT_EQ(machine.Line(12), Repeat(kShade, 35) + Repeat(" ", 9) + Repeat(kShade, 36));
  EXPECT_EQ(machine.Line(13), Repeat(kShade, 35) + "  HELLO  " + Repeat(kShade, 36));
  EXPECT_EQ(machine.Line(14), machine.Line(12));
  EXPECT_EQ(machine.Line(15), Repeat(kShade, 80));
  EXPECT_EQ(machine.Cursor(), std::make_pair(15, 1));
}

TEST(MessageBox, LeftColumnRoundsHalvesToEven) {
  struct Case {
    int n;
    int column;
  };
  for (const Case& c :
       {Case{1, 38}, Case{2, 37}, Case{3, 36}, Case{5, 36}, Case{11, 32}, Case{50, 13}}) {
    SCOPED_TRACE(c.n);
    ScreenMachine machine = Filled();
    machine.Run(" MSG " + std::string(static_cast<std::size_t>(c.n), 'x'));
    const std::string row = machine.Line(13);
    // The right part is what remains of 80 columns after the left pattern, the text and its four
    // margin blanks. For n = 50 that is 80 - 12 - 50 - 4 = 14.
    EXPECT_EQ(row, Repeat(kShade, c.column - 1) + "  " + std::string(c.n, 'X') + "  " +
                       Repeat(kShade, 80 - (c.column - 1) - c.n - 4));
  }
}

// Blanks typed after the text count towards n, so the area is 4 + 4 = 8 columns wide from column
// 36. Trimming the argument would narrow it to 6 and move it.
TEST(MessageBox, TrailingBlanksWidenTheArea) {
  ScreenMachine machine = Filled();
  machine.Run(" MSG ab  ");  // n = 4
  EXPECT_EQ(machine.Line(12), Repeat(kShade, 35) + Repeat(" ", 8) + Repeat(kShade, 37));
}

TEST(ArgumentErrors, WriteOneLineAtTheCursorAndNothingElse) {
  struct Case {
    std::string tail;
    std::string message;
  };
  // The length cases sit one past the longest text that other tests here accept: 50 for MSG, 55
  // for STA and 63 for CTXT. CEN treats a single character as missing, while two are enough. DLY
  // refuses four characters but takes three, so 1E4 passes.
  const Case cases[] = {
      {" MSG", "error: text missing"},
      {" MSG ", "error: text missing"},
      {" MSG " + std::string(51, 'x'), "error: text too long"},
      {" STA", "error: text missing"},
      {" STA " + std::string(56, 'x'), "error: status text too long"},
      {" CEN", "error: text missing"},
      {" CEN X", "error: text missing"},
      {" CTXT", "error: only colors 1-7"},
      {" CTXT 9 X", "error: only colors 1-7"},
      {" CTXT 0 X", "error: only colors 1-7"},
      {" CTXT A X", "error: only colors 1-7"},
      {" CTXT 1 " + std::string(64, 'x'), "error: text too long"},  // 71 bytes
      {" DLY", "error: delay time missing"},
      {" DLYX", "error: delay time missing"},
      {" DLY 1234", "error: delay time too long"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tail);
    ScreenMachine machine;
    SetCursorOf(machine.Record(), 5, 1);
    EXPECT_EQ(machine.Run(c.tail), 0);
    // Comparing the whole screen, not just row 5, is what proves that a refused command drew
    // nothing else.
    EXPECT_EQ(machine.Screen(), Rows({"", "", "", "", c.message}));
    EXPECT_EQ(machine.Attr(5, 1), 0x07);
    EXPECT_EQ(machine.Cursor(), std::make_pair(6, 1));
  }
}

TEST(ArgumentErrors, AfterTheFillTheLineGoesBelowThePatternAndScrolls) {
  ScreenMachine machine = Filled();
  machine.Run(" MSG");
  // The wrap was pending on row 23: the line is written on row 24, whose line end scrolls.
  EXPECT_EQ(machine.Line(23), "error: text missing");
  // The scroll moved everything up by one, so row 22 now shows what was row 23, the pattern's last
  // row.
  EXPECT_EQ(machine.Line(22), Repeat(kShade, 80));
  EXPECT_EQ(machine.Line(3), Repeat(kShade, 80));
  EXPECT_EQ(machine.Cursor(), std::make_pair(24, 1));
}

TEST(StatusBox, DrawsTheFramedStatusLine) {
  ScreenMachine machine = Filled();
  machine.Run(" STA hello");
  const std::string frame = Repeat("\u2550", 57);
  EXPECT_EQ(machine.Line(1), Repeat(" ", 10) + "\u2554" + frame + "\u2557");
  // The label takes columns 1 to 10 and the border column 11. The 57 columns inside are one blank,
  // the 5 letters and 51 blanks, which puts the right border on column 69.
  EXPECT_EQ(machine.Line(2), " Status > \u2551 HELLO" + Repeat(" ", 51) + "\u2551");
  EXPECT_EQ(machine.Line(3), Repeat(" ", 10) + "\u255A" + frame + "\u255D");
  EXPECT_EQ(machine.Line(4), Repeat(kShade, 80));
  EXPECT_EQ(machine.Cursor(), std::make_pair(4, 1));
}

// 55 characters fill columns 13 to 67. One blank is left before the border on column 69, so a 56th
// character would touch the frame.
TEST(StatusBox, LongestTextLeavesColumnSixtyEightBlank) {
  ScreenMachine machine;
  machine.Run(" STA " + std::string(55, 'y'));
  EXPECT_EQ(machine.Line(2), " Status > \u2551 " + std::string(55, 'Y') + " \u2551");
}

// The length must be checked before anything is drawn. The error line goes to the cursor, which
// the first run left on row 4, below the frame.
TEST(StatusBox, TooLongLeavesTheTopUnchanged) {
  ScreenMachine machine;
  machine.Run(" STA ok");
  const std::string top = machine.Line(2);
  machine.Run(" STA " + std::string(56, 'y'));
  EXPECT_EQ(machine.Line(2), top);
}

// The screen and cursor carry over from one run to the next on the same machine. For n = 2 the
// area starts at column 37, hence 36 blanks and the two margin blanks before GO. The expected row
// ends at the text because blanks at the end of a row are not part of it.
TEST(StatusBox, ThenMessageKeepsTheFrame) {
  ScreenMachine machine;
  machine.Run(" STA ready");
  machine.Run(" MSG go");
  EXPECT_EQ(machine.Line(2).substr(0, 9), " Status >");
  EXPECT_EQ(machine.Line(13), Repeat(" ", 36) + "  GO");
  EXPECT_EQ(machine.Cursor(), std::make_pair(15, 1));
}

// With n characters of text, the expected columns follow 42 - n/2, halves going to the even
// neighbour: 41 for n = 2, 39.5 becomes 40 for n = 5, and 38.5 becomes 38 for n = 7. The character
// right after CEN is only a separator, so an X there gives the same column as a blank.
TEST(CentreText, TabColumnFollowsTheTailLength) {
  struct Case {
    std::string tail;
    int column;
    std::string text;
  };
  const Case cases[] = {
      {" CEN XY", 41, "XY"},       {" CEN HELLO", 40, "HELLO"},     {" CEN HELLO!", 39, "HELLO!"},
      {" CENXHELLO", 40, "HELLO"}, {" CEN 1234567", 38, "1234567"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tail);
    ScreenMachine machine = Filled();
    SetCursorOf(machine.Record(), 10, 1);
    machine.Run(c.tail);
    const int len = static_cast<int>(c.text.size());
    // Moving to the column writes blanks over the pattern on the left, while the pattern right of
    // the text stays. For XY that is 40 blanks, 2 letters and 38 pattern cells.
    EXPECT_EQ(machine.Line(10),
              Repeat(" ", c.column - 1) + c.text + Repeat(kShade, 81 - c.column - len));
    EXPECT_EQ(machine.Cursor(), std::make_pair(11, 1));
  }
}

// For n = 80 the column is 42 - 40 = 2, so one blank is written. The text no longer fits behind it
// and moves to the next row. It fills that row completely, yet the closing line end advances only
// to row 12, not 13.
TEST(CentreText, EightyBytesEndTheLineAfterOneBlank) {
  ScreenMachine machine = Filled();
  SetCursorOf(machine.Record(), 10, 1);
  machine.Run(" CEN " + std::string(80, 'z'));
  EXPECT_EQ(machine.Line(10), " " + Repeat(kShade, 79));
  EXPECT_EQ(machine.Line(11), std::string(80, 'Z'));
  EXPECT_EQ(machine.Cursor(), std::make_pair(12, 1));
}

// The digit becomes the attribute's foreground with a zero background. The cases also cover
// lower-case input, a separator other than a blank, and 63 characters, the longest text accepted.
TEST(ColouredText, WritesInTheColourOnBlack) {
  struct Case {
    std::string tail;
    std::uint8_t attribute;
    std::string text;
  };
  for (const Case& c : {Case{" CTXT 4 HELLO", 0x04, "HELLO"}, Case{" ctxt 2 hello", 0x02, "HELLO"},
                        Case{" CTXTX4 HI", 0x04, "HI"},
                        Case{" CTXT 7 " + std::string(63, 'q'), 0x07, std::string(63, 'Q')}}) {
    SCOPED_TRACE(c.tail);
    ScreenMachine machine = Filled();
    SetCursorOf(machine.Record(), 10, 1);
    machine.Run(c.tail);
    EXPECT_EQ(machine.Line(10), c.text + Repeat(kShade, 80 - static_cast<int>(c.text.size())));
    EXPECT_EQ(machine.Attr(10, 1), c.attribute);
    EXPECT_EQ(machine.Cursor(), std::make_pair(11, 1));
  }
}

// A colour without text is no error: only the line end is written, so the cursor goes from column
// 5 of row 10 to the start of row 11. The second run checks that the colour does not outlive its
// run; its two letters start at column 41.
TEST(ColouredText, ColourAloneWritesALineEnd) {
  ScreenMachine machine;
  SetCursorOf(machine.Record(), 10, 5);
  machine.Run(" CTXT 4");
  EXPECT_EQ(machine.Screen(), "");
  EXPECT_EQ(machine.Cursor(), std::make_pair(11, 1));
  // The next run writes in attribute 0x07 again.
  machine.Run(" CEN ab");
  EXPECT_EQ(machine.Attr(11, 41), 0x07);
}

// The line end on row 24 scrolls, which moves the text to row 23. The blank row that comes in must
// have the command's attribute, not 0x07.
TEST(ColouredText, ScrolledRowTakesTheColour) {
  ScreenMachine machine;
  SetCursorOf(machine.Record(), 24, 1);
  machine.Run(" CTXT 3 last");
  EXPECT_EQ(machine.Line(23), "LAST");
  EXPECT_EQ(machine.Attr(24, 1), 0x03);
}

// A percent sign fails in the number conversion, unlike the letter A, which gets the ordinary
// colour message. Output is redirected so the text can be read back, and the pattern leaves the
// address open.
TEST(ColouredText, PercentColourIsATypeMismatch) {
  ScreenMachine machine;
  machine.Run(" CTXT %", {std::nullopt, StandardOutput::Redirected});
  EXPECT_THAT(
      machine.Output(),
      ::testing::MatchesRegex("\r\nType mismatch in module VEK      at address [0-9A-F:]{9}\r\n"));
}

struct DelayCase {
  std::string tail;
  // Keyboard polls expected when no key arrives: the delay times 1000, less one, and none for a
  // delay of zero or below. Blanks inside the number are skipped, so "1 2" is 12 and gives 11999;
  // &HF is 15 and gives 14999; ABC reads as 0.
  std::uint64_t polls;
};

TEST(DelayOrKey, PollsTheKeyboardTheCountedNumberOfTimes) {
  const DelayCase cases[] = {
      {" DLY 1", 999},  {" DLY .5", 499},      {" DLY 1 2", 11999}, {" DLY &HF", 14999},
      {" DLYX5", 4999}, {" DLY 5%", 4999},     {" DLY 0", 0},       {" DLY -5", 0},
      {" DLY ABC", 0},  {" DLY 1E4", 9999999},
  };
  // Unpaced, every poll is a request of its own; paced, the polls that find nothing are stood for
  // by waits of the machine and counted arithmetically: the counts are the same.
  for (const std::uint32_t rate : {0u, 400'000'000u}) {
    for (const DelayCase& c : cases) {
      SCOPED_TRACE(c.tail + " at " + std::to_string(rate) + " polls a second");
      ScreenMachine machine;
      machine.SetPollRate(rate);
      const std::uint64_t before = machine.Record().keyboardPolls;
      EXPECT_EQ(machine.Run(c.tail), 0);
      EXPECT_EQ(machine.Record().keyboardPolls - before, c.polls);
      EXPECT_EQ(machine.Screen(), "");
    }
  }
}

// A delay of zero makes no poll at all, so the key stays for the next program.
TEST(DelayOrKey, ShortDelayLeavesAWaitingKeyAlone) {
  ScreenMachine machine;
  machine.Key('x', 0x2D);
  machine.Run(" DLY 0");
  EXPECT_EQ(machine.KeysWaiting(), 1u);
}

TEST(DelayOrKey, KeyEndsTheDelayAndIsConsumed) {
  ScreenMachine machine;
  machine.Key(0, 0x0E);  // Alt-Backspace: taken but not reported
  machine.Key('x', 0x2D);
  machine.Run(" DLY 2E4");  // would never end without a key
  EXPECT_EQ(machine.KeysWaiting(), 0u);
  // One poll per key: the first takes the unreported key and goes on, the second takes x and ends
  // the delay.
  EXPECT_EQ(machine.Record().keyboardPolls, 2u);
  // Paced too: a key already there is found by the first poll, none is stood for before it.
  ScreenMachine paced;
  paced.SetPollRate(50000);
  paced.Key(0, 0x0E);
  paced.Key('x', 0x2D);
  paced.Run(" DLY 2E4");
  EXPECT_EQ(paced.KeysWaiting(), 0u);
  EXPECT_EQ(paced.Record().keyboardPolls, 2u);
}

// Four of the five keys are taken: three that do not count as a key press, then F1, which ends the
// wait. The wait must not read ahead, or the last key would be lost.
TEST(WaitForKey, SkipsUnreportedKeysAndEndsOnAFunctionKey) {
  ScreenMachine machine;
  machine.Key(0, 0x0E);    // Alt-Backspace
  machine.Key(0, 0x00);    // Ctrl-Break
  machine.Key(0, 0x4C);    // the keypad's centre key
  machine.Key(0, 0x3B);    // F1
  machine.Key('a', 0x1E);  // stays for the next program
  machine.Run(" KEY");
  EXPECT_EQ(machine.KeysWaiting(), 1u);
}

TEST(WaitForKey, EnhancedCursorBlockKeysEndTheWait) {
  ScreenMachine machine;
  machine.Key(0xE0, 0x48);  // Up from the separate cursor block
  machine.Run(" KEY");
  EXPECT_EQ(machine.KeysWaiting(), 0u);
}

// With input redirected the keyboard is never polled, and empty input must end the wait as well
// instead of hanging.
TEST(WaitForKey, RedirectedInputEndsTheWaitAtOnce) {
  for (std::string input : {std::string("ab"), std::string()}) {
    SCOPED_TRACE(input.size());
    ScreenMachine machine;
    EXPECT_EQ(machine.Run(" KEY", {input}), 0);
    EXPECT_EQ(machine.Record().keyboardPolls, 0u);
  }
}

TEST(DelayOrKey, PercentIsATypeMismatch) {
  ScreenMachine machine;
  machine.Run(" DLY %", {std::nullopt, StandardOutput::Redirected});
  EXPECT_NE(machine.Output().find("Type mismatch in module VEK"), std::string::npos);
}

}  // namespace
}  // namespace vek::testing
