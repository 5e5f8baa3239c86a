// The terminal writer: the named sequences, the OSC terminator each terminal understands, the
// passthrough wrapper slot, and the bytes that give a terminal's modes back.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "platform/sequences/sequences.h"
#include "platform/terminal/terminal_machine.h"
#include "platform/terminal/terminal_output.h"
#include "platform/terminal/terminal_record.h"
#include "pseudo_terminal.h"

namespace vek {
namespace {

// Either name alone is enough for BEL: the fourth row has an xterm TERM but a version name
// beginning with urxvt. With both names empty the result is the standard terminator.
TEST(OscEnd, BelWhereTheTerminalIsRxvtAndTheStandardTerminatorElsewhere) {
  struct Case {
    std::string_view term;
    std::string_view versionName;
    OscEnd end;
  };
  const Case cases[] = {
      {"rxvt-unicode-256color", "", OscEnd::Bell},
      {"rxvt-unicode", "", OscEnd::Bell},
      {"rxvt", "", OscEnd::Bell},
      {"xterm-256color", "urxvt(9.31)", OscEnd::Bell},
      {"xterm-256color", "", OscEnd::StringTerminator},
      {"xterm-256color", "XTerm(390)", OscEnd::StringTerminator},
      {"screen", "", OscEnd::StringTerminator},
      {"", "", OscEnd::StringTerminator},
  };
  for (const Case& c : cases) {
    // Both names go into the trace, since several rows share the same TERM and a failure would
    // otherwise not say which row it came from.
    SCOPED_TRACE(std::string(c.term) + " / " + std::string(c.versionName));
    EXPECT_EQ(OscEndFor(c.term, c.versionName), c.end);
  }
}

TEST(TerminalOutput, EveryColourCommandEndsAsTheTerminalUnderstands) {
  for (const OscEnd end : {OscEnd::StringTerminator, OscEnd::Bell}) {
    TerminalOutput out;
    out.SetOscEnd(end);
    // Colour levels have six bits and are widened to two hex digits: 63 becomes ff, 0 stays 00,
    // and 21 becomes 55, as 21 * 255 / 63 is 85.
    out.SetPaletteColour(4, 63, 0, 21);
    out.SetDefaultColour(DefaultColour::Foreground, 63, 63, 63);
    out.ResetDefaultColour(DefaultColour::Background);
    out.ResetPaletteColour(3);
    // BEL is one byte and the standard terminator is two, ESC and a backslash; all four commands
    // must end in the same one.
    const std::string_view t = end == OscEnd::Bell ? "\a" : "\x1b\\";
    const std::string expected = "\x1b]4;4;rgb:ff/00/55" + std::string(t) + "\x1b]10;rgb:ff/ff/ff" +
                                 std::string(t) + "\x1b]111" + std::string(t) + "\x1b]104;3" +
                                 std::string(t);
    EXPECT_EQ(out.Buffer(), expected);
  }
}

TEST(TerminalOutput, PicturesGoThroughThePassthroughAndTextDoesNot) {
  TerminalOutput out;
  out.Picture("pic");
  out.Raw("text");
  EXPECT_EQ(out.Buffer(), "pictext");
  // The buffer gathers everything written so far, so it is emptied here for the second comparison
  // to see only wrapped output.
  out.Buffer().clear();
  // The wrapper appends to the output it is given; replacing it would lose bytes queued earlier.
  out.SetPassthrough([](std::string_view bytes, std::string& into) {
    into += '<';
    into += bytes;
    into += '>';
  });
  out.Picture("pic");
  out.Raw("text");
  EXPECT_EQ(out.Buffer(), "<pic>text");
}

TEST(TerminalOutput, RestoringUndoesWhatWasChangedAndCancelsACutSequenceFirst) {
  char bytes[kRestoreBytes];
  const ScreenChanges all{true, true, true, true};
  // The returned length bounds the string, so the array needs no terminating null. The literal is
  // split after \x1b because a hex escape takes every hex digit that follows, and would swallow
  // the 7 or the 8. Resetting the scroll margins moves the cursor, hence the save (ESC 7) before
  // it and the restore (ESC 8) after it.
  EXPECT_EQ(std::string(bytes, RestoreBytes(all, bytes)),
            "\x18\x1b[?1049l\x1b"
            "7\x1b[r\x1b"
            "8\x1b[0m\x1b[?7h\x1b[?25h");
  // With nothing marked as changed, the cancel, the margin reset and the showing of the cursor are
  // still sent; only the alternate screen, attribute and autowrap sequences drop out.
  EXPECT_EQ(std::string(bytes, RestoreBytes({}, bytes)),
            "\x18\x1b"
            "7\x1b[r\x1b"
            "8\x1b[?25h");
  // Attributes add nothing here although their flag is set: just the other three changes have a
  // sequence that brings them back.
  EXPECT_EQ(std::string(bytes, ReapplyBytes(all, bytes)), "\x1b[?1049h\x1b[?7l\x1b[?25l");
  EXPECT_EQ(ReapplyBytes({}, bytes), 0u);
}

TEST(TerminalOutput, ChangesSayWhatTheBytesLeaveChanged) {
  TerminalOutput out;
  EXPECT_FALSE(out.Changes().cursorHidden);
  out.ShowCursor(false);
  out.AlternateScreen(true);
  out.SetAttribute(0x1E);
  const ScreenChanges changes = out.Changes();
  EXPECT_TRUE(changes.cursorHidden);
  EXPECT_TRUE(changes.alternateScreen);
  EXPECT_TRUE(changes.attributes);
  // Nothing above turned autowrap off, so its flag must stay clear while the other three are set.
  EXPECT_FALSE(changes.autowrapOff);
}

// The DAC entry of text colour 7 is set and set back on a terminal that TERM names as rxvt, or
// that named itself so to an earlier run of this session (XTVERSION, kept in the record): every
// OSC ends at a BEL, so no backslash is left for it to print. Another session's record may be of
// another terminal on the same device, and says nothing.
TEST(TerminalMachine, AnRxvtTerminalGetsItsColoursEndedByBel) {
  struct Case {
    std::string_view name;
    std::string_view term;
    std::string_view recordedName;  // empty: no record
    long recordSession;
    bool bell;
  };
  const Case cases[] = {
      {"TERM", "rxvt-unicode-256color", "", 0, true},
      {"the record's version name", "xterm-256color", "urxvt(9.31)", 4242, true},
      {"another session's record", "xterm-256color", "urxvt(9.31)", 77, false},
      {"xterm", "xterm-256color", "XTerm(390)", 4242, false},
  };
  const std::string recordPath = ::testing::TempDir() + "vek-osc-end-record";
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name));
    // A record saved by the previous case must not reach this one.
    std::remove(recordPath.c_str());
    if (!c.recordedName.empty()) {
      TerminalRecord record;
      record.terminalRows = 24;
      record.terminalColumns = 80;
      record.session = c.recordSession;
      record.capabilities.versionName = c.recordedName;
      ASSERT_TRUE(SaveTerminalRecord(recordPath, record));
    }
    PseudoTerminal pty;
    // The replies, a cursor position and device attributes, are queued before the machine exists,
    // so they are already waiting when it reads its input.
    pty.Type("\x1b[1;1R\x1b[?62;22c");
    {
      TerminalOptions options;
      options.pollRatePerSecond = 0;
      options.handleSignals = false;
      options.term = c.term;
      options.session = 4242;
      if (!c.recordedName.empty()) options.recordPath = recordPath;
      TerminalMachine machine({pty.Slave(), pty.Slave(), pty.Slave(), pty.Slave()}, "", options);
      // Level 63 makes colour 7 white, ff/ff/ff; level 42, which widens to aa, is the entry's
      // usual grey and puts it back.
      for (const std::uint8_t level : {std::uint8_t{63}, std::uint8_t{42}}) {
        // The index is written on each pass because three data writes complete an entry and move
        // the DAC on to the next one.
        machine.OutByte(0x3C8, 7);
        for (int k = 0; k < 3; ++k) machine.OutByte(0x3C9, level);
      }
    }
    // Read after the machine's scope has closed, so what it writes on its way out is checked too.
    const std::string written = pty.Written();
    const std::string end = c.bell ? "\a" : "\x1b\\";
    EXPECT_NE(written.find("\x1b]4;7;rgb:ff/ff/ff" + end), std::string::npos);
    EXPECT_NE(written.find("\x1b]10;rgb:ff/ff/ff" + end), std::string::npos);
    // Setting the usual grey back resets the default foreground with OSC 110 instead of sending a
    // colour.
    EXPECT_NE(written.find("\x1b]110" + end), std::string::npos);
    // This holds in both directions: a BEL case may contain no ESC backslash anywhere in the
    // output, and the others must contain at least one.
    EXPECT_EQ(written.find("\x1b\\") == std::string::npos, c.bell);
  }
  std::remove(recordPath.c_str());
}

}  // namespace
}  // namespace vek
