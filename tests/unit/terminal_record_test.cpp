// The per-terminal record: its text, its file, and the terminal it belongs to.
#include "platform/terminal/terminal_record.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "temporary_directory.h"

namespace vek {
namespace {

TerminalRecord Sample() {
  TerminalRecord r;
  r.terminalRows = 20;
  r.terminalColumns = 60;
  r.reportRow = 20;
  r.reportColumn = 60;
  r.session = 4242;
  r.originRow = 0;
  r.cursorRow = 22;
  r.cursorColumn = 80;
  r.cells.assign(80 * 25 * 2, '\0');
  for (std::size_t i = 0; i < r.cells.size(); ++i) r.cells[i] = static_cast<char>(i * 7);
  r.toldColours[1] = std::array<std::uint8_t, 3>{0x3F, 0x1F, 0x00};
  r.toldColours[15] = std::array<std::uint8_t, 3>{0, 0, 0};
  r.answerMs = 512;
  r.pendingSinceMs = 123456789012;
  r.pendingRow = 3;
  r.pendingColumn = 1;
  return r;
}

// Every field, those added later too: the record's own comparison.
void ExpectSame(const TerminalRecord& a, const TerminalRecord& b) { EXPECT_TRUE(a == b); }

TEST(TerminalRecord, TextComesBackAsTheSameRecord) {
  const TerminalRecord with = Sample();
  const auto parsed = ParseTerminalRecord(FormatTerminalRecord(with));
  ASSERT_TRUE(parsed);
  ExpectSame(with, *parsed);
  TerminalRecord without = Sample();
  without.cells.clear();
  without.toldColours = {};
  // The parser refuses "answer -1" in a text, so the absence of an answer has to come back as -1
  // by some other form.
  without.answerMs = -1;  // a terminal that does not answer
  const auto plain = ParseTerminalRecord(FormatTerminalRecord(without));
  ASSERT_TRUE(plain);
  ExpectSame(without, *plain);
}

TEST(TerminalRecord, ADamagedTextIsNoRecord) {
  const std::string good = FormatTerminalRecord(Sample());
  // Changes only the first place where `from` stands. The check on `at` reports a search text that
  // the format no longer contains; without it, replace() at npos would throw and end the test.
  const auto replaced = [&](std::string_view from, std::string_view to) {
    std::string text = good;
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
  };
  struct Case {
    std::string_view name;
    // Owns its text, since replaced() and the concatenations give temporaries that a view would
    // outlive.
    std::string text;
  };
  // Apart from the empty and the cut-off text, each case departs from the good text in one place,
  // so a refusal points to one rule. Limits are crossed by one step: column 81 after the allowed
  // 80, row 25 where rows end at 24, colour 16 after 15, and 0x40 (64) where 6 bits end at 63.
  // Turning "cells 3" into "cells 4" leaves row 3 out and gives row 4 twice.
  const Case cases[] = {
      {"empty", ""},
      {"another version", replaced("record 1", "record 2")},
      {"cut off", good.substr(0, good.size() / 2)},
      {"no end", replaced("end\n", "")},
      {"after the end", good + "answer 3\n"},
      {"report outside the terminal", replaced("report 20 60", "report 21 60")},
      {"half a report", replaced("report 20 60", "report 0 60")},
      {"a screen the PC has not", replaced("screen 80 25", "screen 80 24")},
      {"cursor beyond the pending column", replaced("cursor 22 80", "cursor 22 81")},
      {"cursor below the screen", replaced("cursor 22 80", "cursor 25 80")},
      {"a seventeenth colour", replaced("colour 15", "colour 16")},
      {"a colour beyond 6 bits", replaced("colour 1 3F1F00", "colour 1 401F00")},
      {"a colour twice", replaced("colour 15", "colour 1")},
      {"a row of cells missing", replaced("cells 3 ", "cells 4 ")},
      {"a short row of cells", replaced("cells 0 00", "cells 0 ")},
      {"not hex", replaced("cells 0 00", "cells 0 0G")},
      {"a negative number", replaced("answer 512", "answer -1")},
      {"a number with a sign", replaced("answer 512", "answer +512")},
      {"an unknown line", replaced("answer 512\n", "answer 512\nmore 1\n")},
      {"two blanks", replaced("answer 512", "answer  512")},
      {"padding that is not blanks", good + "   x\n"},
      {"padding of two lines", good + "  \n  \n"},
      {"padding without its newline", good + "   "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name));
    EXPECT_FALSE(ParseTerminalRecord(c.text));
  }
}

// Gives each test a path for one terminal's record in a directory of its own. No file is made
// there, so a test starts without a record, and the device number need not belong to a real
// terminal.
class RecordFile : public TemporaryDirectoryTest {
 protected:
  void SetUp() override {
    // Comes first because the path below is built from the base class's directory_.
    TemporaryDirectoryTest::SetUp();
    path_ = TerminalRecordPath(directory_, makedev(136, 7));
  }
  std::string path_;
};

TEST_F(RecordFile, NamedAfterTheDevice) { EXPECT_EQ(path_, directory_ + "/terminal-136-7"); }

TEST_F(RecordFile, SavedPrivatelyAndLoadedBack) {
  // A file that does not exist is simply no record.
  EXPECT_FALSE(LoadTerminalRecord(path_));
  ASSERT_TRUE(SaveTerminalRecord(path_, Sample()));
  struct stat status {};
  // lstat looks at the entry itself, so a symbolic link in the record's place would not pass as a
  // regular file.
  ASSERT_EQ(lstat(path_.c_str(), &status), 0);
  EXPECT_TRUE(S_ISREG(status.st_mode));
  EXPECT_EQ(status.st_mode & 0777, 0600u);
  const auto loaded = LoadTerminalRecord(path_);
  ASSERT_TRUE(loaded);
  ExpectSame(Sample(), *loaded);
  // Only the record is left in the directory, no temporary file beside it.
  EXPECT_EQ(std::system(("test $(ls -A '" + directory_ + "' | wc -l) -eq 1").c_str()), 0);
}

TEST_F(RecordFile, ASymbolicLinkIsNeitherReadNorFollowed) {
  const std::string target = directory_ + "/elsewhere";
  ASSERT_TRUE(SaveTerminalRecord(target, Sample()));
  ASSERT_EQ(symlink(target.c_str(), path_.c_str()), 0);
  // The target holds a good record, so it is the link itself that makes the load fail.
  EXPECT_FALSE(LoadTerminalRecord(path_));
  TerminalRecord other = Sample();
  // Differs from the target's 512, so the last check shows which file the save wrote: 7 in the
  // target would mean the link had been followed.
  other.answerMs = 7;
  ASSERT_TRUE(SaveTerminalRecord(path_, other));
  struct stat status {};
  ASSERT_EQ(lstat(path_.c_str(), &status), 0);
  EXPECT_TRUE(S_ISREG(status.st_mode));  // the link was replaced
  const auto untouched = LoadTerminalRecord(target);
  ASSERT_TRUE(untouched);
  EXPECT_EQ(untouched->answerMs, 512);
}

// The largest records of either kind fit the file's size, padded, and read back the same.
TEST(TerminalRecord, TheLargestRecordsFitTheirFile) {
  TerminalRecord r = Sample();
  r.terminalRows = 1000;
  r.terminalColumns = 1000;
  r.reportRow = 1000;
  r.reportColumn = 1000;
  r.session = 0x7FFFFFFF;
  r.pcRows = 50;
  r.originRow = 1000;
  r.cursorRow = 49;
  r.answerMs = 60000;
  // Fills every colour with 63, the top of 6 bits, so that no colour line is left out of the
  // longest text.
  for (auto& colour : r.toldColours) colour = std::array<std::uint8_t, 3>{63, 63, 63};
  // The cells must match pcRows: 80 columns by 50 rows at 2 bytes is 8000 bytes, twice what
  // Sample() holds.
  r.cells.assign(80 * 50 * 2, '\xFF');
  const std::string withCells = RecordFileText(r);
  EXPECT_EQ(withCells.size(), kRecordWithCellsFileBytes);
  ASSERT_TRUE(ParseTerminalRecord(withCells));
  ExpectSame(r, *ParseTerminalRecord(withCells));
  // Without cells the same record belongs to the smaller kind, which has its own file size.
  r.cells.clear();
  const std::string plain = RecordFileText(r);
  EXPECT_EQ(plain.size(), kPlainRecordFileBytes);
  ASSERT_TRUE(ParseTerminalRecord(plain));
  ExpectSame(r, *ParseTerminalRecord(plain));
}

// Reports on the entry itself, not a link's target. If lstat fails the test goes on with a zeroed
// status, so later comparisons may fail as well.
struct stat StatusOf(const std::string& path) {
  struct stat status {};
  EXPECT_EQ(lstat(path.c_str(), &status), 0) << path;
  return status;
}

// Written in place: the same file each time (never renamed over), its size the record's kind's,
// and not written at all when it holds the record already. A record of the unpadded text of
// earlier versions is read, and then written over in place.
TEST_F(RecordFile, WrittenInPlaceAndOnlyWhenItChanged) {
  {
    TerminalRecord old = Sample();
    old.cells.clear();
    // FormatTerminalRecord gives the text without the padding that RecordFileText adds. The
    // temporary stream closes at the end of the statement, so the text is in the file before it is
    // loaded.
    std::ofstream(path_) << FormatTerminalRecord(old);
    ASSERT_EQ(chmod(path_.c_str(), 0600), 0);
    const auto loaded = LoadTerminalRecord(path_);
    ASSERT_TRUE(loaded);
    ExpectSame(old, *loaded);
  }
  // A new file renamed over this one would have another inode, because both would exist at the
  // same time.
  const ino_t inode = StatusOf(path_).st_ino;
  TerminalRecord r = Sample();
  // Kept before r loses its cells, to have a differing record to save at the end.
  const TerminalRecord cellsAgain = r;
  ASSERT_TRUE(SaveTerminalRecord(path_, r));
  EXPECT_EQ(StatusOf(path_).st_ino, inode);
  EXPECT_EQ(static_cast<std::size_t>(StatusOf(path_).st_size), kRecordWithCellsFileBytes);
  r.cells.clear();
  r.answerMs = 9;
  ASSERT_TRUE(SaveTerminalRecord(path_, r));
  EXPECT_EQ(StatusOf(path_).st_ino, inode);
  // The file had the larger size just before, so writing in place must also shorten it.
  EXPECT_EQ(static_cast<std::size_t>(StatusOf(path_).st_size), kPlainRecordFileBytes);
  ASSERT_TRUE(LoadTerminalRecord(path_));
  ExpectSame(r, *LoadTerminalRecord(path_));
  // The same record again: the file is not written (its time, set far back, stays).
  const timespec longAgo[2] = {{1000, 0}, {1000, 0}};
  // Sets the file's time to 1000 seconds after the epoch, which no write made now could leave
  // behind.
  ASSERT_EQ(utimensat(AT_FDCWD, path_.c_str(), longAgo, 0), 0);
  ASSERT_TRUE(SaveTerminalRecord(path_, r));
  EXPECT_EQ(StatusOf(path_).st_mtime, 1000);
  ASSERT_TRUE(SaveTerminalRecord(path_, cellsAgain));
  // Shows that the time does move when the record differs, so the unchanged time above really
  // means no write.
  EXPECT_NE(StatusOf(path_).st_mtime, 1000);
  EXPECT_EQ(StatusOf(path_).st_ino, inode);
  // Only the record is in the directory.
  EXPECT_EQ(std::system(("test $(ls -A '" + directory_ + "' | wc -l) -eq 1").c_str()), 0);
}

// What killed runs of earlier versions left beside the records of any terminal goes once it is
// older than a minute, when a record is made; what a run may still be writing stays.
TEST_F(RecordFile, LeftoversOfOtherTerminalsGoWhenARecordIsMade) {
  // The four names separate the rules: two old leftovers, one of another terminal and one of this
  // one, a leftover too young to remove, and an old file whose name is not a terminal record's.
  const std::string stale = directory_ + "/.terminal-136-9.vek-AbC123";
  const std::string staleHere = directory_ + "/.terminal-136-7.vek-XyZ789";
  const std::string fresh = directory_ + "/.terminal-136-2.vek-QwE456";
  const std::string foreign = directory_ + "/.other.vek-AbC123";
  const timespec longAgo[2] = {{1000, 0}, {1000, 0}};
  for (const std::string& file : {stale, staleHere, fresh, foreign}) {
    std::ofstream(file) << "vek terminal record 1\n";
    if (file != fresh) {
      ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), longAgo, 0), 0);
    }
  }
  // No record exists at path_ yet, so this save makes one, which is what sets off the clearing.
  ASSERT_TRUE(SaveTerminalRecord(path_, Sample()));
  EXPECT_NE(access(stale.c_str(), F_OK), 0);
  EXPECT_NE(access(staleHere.c_str(), F_OK), 0);
  EXPECT_EQ(access(fresh.c_str(), F_OK), 0);
  // As old as the removed ones, yet kept: age alone does not condemn a file.
  EXPECT_EQ(access(foreign.c_str(), F_OK), 0);
}

TEST_F(RecordFile, ADamagedFileIsNoRecord) {
  // The first line is a proper header, so a right beginning is not enough.
  std::ofstream(path_) << "vek terminal record 1\ngarbage\n";
  EXPECT_FALSE(LoadTerminalRecord(path_));
}

// What is checked depends on how the tests are run. With no terminal on a standard handle and no
// device found, nothing is asserted.
TEST(TerminalDevice, IsTheControllingTerminalOrAStandardHandlesTerminal) {
  const auto device = TerminalDeviceNumber();
  struct stat status {};
  bool standardTerminal = false;
  for (const int fd : {0, 1, 2}) {
    if (isatty(fd) && fstat(fd, &status) == 0) {
      standardTerminal = true;
      // Stops at the first handle that is a terminal, leaving its data in `status` for the
      // comparison below; input goes before output, and output before error.
      break;
    }
  }
  if (standardTerminal) {
    ASSERT_TRUE(device);
    // st_rdev is the number of the terminal device itself; st_dev would be that of the file system
    // holding its node.
    EXPECT_EQ(*device, status.st_rdev);
  } else if (device) {
    // Only a controlling terminal is left: it is a character device that exists.
    EXPECT_NE(major(*device), 0u);
  }
}

}  // namespace
}  // namespace vek
