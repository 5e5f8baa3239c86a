// The PC's text screen as lines to read: what a row reads as, and which rows a run changed.
#include "platform/plain/plain_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vek {
namespace {

// Checks three functions by tables and single calls: ReadableLine turns one row of PC bytes into
// trimmed UTF-8, ChangedLines compares two screens and returns the rows worth telling, and
// PictureName cuts a path down to a name. The change cases rest on the same reading of a row, so a
// frame drawn round HELLO counts as no change. In the tables SCOPED_TRACE names the case that
// failed.
TEST(PlainText, ARowReadsAsItsTextWithoutFramesShadesOrBlocks) {
  struct Case {
    const char* what;
    std::string row;  // the PC's bytes
    std::string line;
  };
  // The literal "A\xB3" ends before the B because a hex escape takes every hex digit that follows,
  // and B is one. The row with a zero byte gives its length of 3, since a plain C string would end
  // at that byte.
  const Case cases[] = {
      {"plain text", "  HELLO  ", "HELLO"},
      {"a boxed message over the shaded fill", "\xB2\xB2\xBA HELLO THERE \xBA\xB2\xB2",
       "HELLO THERE"},
      {"a frame alone", "\xC9\xCD\xCD\xCD\xBB", ""},
      {"the shaded fill alone", std::string(80, '\xB2'), ""},
      {"blocks and half blocks", "\xDB\xDC\xDD\xDE\xDF\xB0\xB1", ""},
      {"blanks inside the text stay", " KEY    : Wait", "KEY    : Wait"},
      {"a frame between words is a blank",
       "A\xB3"
       "B",
       "A B"},
      {"zero bytes and the no-break space are blanks", std::string("\0A\xFF", 3), "A"},
      {"the PC's letters as UTF-8", "CAF\x82 \x80", "CAF\xC3\xA9 \xC3\x87"},
      {"control codes as their glyphs, never as controls", "\x1B[2J\x0D\x07",
       "\xE2\x86\x90[2J\xE2\x99\xAA\xE2\x80\xA2"},
      {"the line of HL is text", " ---", "---"},
      {"empty", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ReadableLine(c.row), c.line);
  }
}

// A scroll is recognised by matching the window's rows against the earlier ones further down. With
// THREE and a blank moved from rows 2 and 3 to rows 0 and 1, the shift is two and just SIX and
// SEVEN are new.
TEST(PlainText, OnlyTheRowsARunChangedAreTold) {
  struct Case {
    const char* what;
    std::vector<std::string> before;
    std::vector<std::string> after;
    std::vector<std::string> lines;
  };
  // Five rows: a window of four and a last row that never scrolls.
  const Case cases[] = {
      {"nothing changed", {"A", "B", "", "", "S"}, {"A", "B", "", "", "S"}, {}},
      {"a new row", {"A", "", "", "", ""}, {"A", "B", "", "", ""}, {"B"}},
      {"a changed row is told whole",
       {"ONE TWO", "", "", "", ""},
       {"ONE TOO", "", "", "", ""},
       {"ONE TOO"}},
      {"rows that went blank are not told", {"A", "B", "", "", ""}, {"", "", "", "", ""}, {}},
      {"a frame drawn round a row is no change",
       {"HELLO", "", "", "", ""},
       {"\xBA HELLO \xBA", "\xCD\xCD\xCD", "", "", ""},
       {}},
      {"in reading order", {"", "", "", "", ""}, {"C", "A", "", "B", ""}, {"C", "A", "B"}},
      {"a scroll of the window tells only the row it brought",
       {"ONE", "TWO", "THREE", "FOUR", "LAST"},
       {"TWO", "THREE", "FOUR", "FIVE", "LAST"},
       {"FIVE"}},
      {"a scroll of two rows",
       {"ONE", "TWO", "THREE", "", "LAST"},
       {"THREE", "", "SIX", "SEVEN", "LAST"},
       {"SIX", "SEVEN"}},
      {"the last row is compared in place",
       {"ONE", "TWO", "", "", "LAST"},
       {"TWO", "", "", "", "NEW LAST"},
       {"NEW LAST"}},
      {"a screen of another size is told whole", {"A", "B"}, {"A", "B", "", "", ""}, {"A", "B"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The 4 is the height of the scrolling window, so row 4 is compared in place even when the
    // rows above it moved.
    EXPECT_EQ(ChangedLines(c.before, c.after, 4), c.lines);
  }
}

TEST(PlainText, APictureIsToldByTheNameOfItsFile) {
  EXPECT_EQ(PictureName("SUNSET.pic"), "SUNSET");
  EXPECT_EQ(PictureName("SUNSET.pal"), "SUNSET");
  // Both slashes and the drive's colon end a directory part; what follows the last of them counts,
  // less its extension in either case.
  EXPECT_EQ(PictureName("PICS\\DEEP/MOON.PIC"), "MOON");
  EXPECT_EQ(PictureName("C:SEA"), "SEA");
  EXPECT_EQ(PictureName("\x90T\x90.pic"), "\xC3\x89T\xC3\x89");  // ÉTÉ
}

}  // namespace
}  // namespace vek
