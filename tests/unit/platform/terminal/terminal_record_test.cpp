// The per-terminal record: its binary layout, the text of earlier versions, its file, and the
// terminal it belongs to.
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

#include "platform/host/pending_file.h"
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

TEST(TerminalRecord, TheLayoutComesBackAsTheSameRecord) {
  TerminalRecord with = Sample();
  with.capabilities.sixel = true;
  with.capabilities.sixelMaxWidth = 1000;
  with.capabilities.sixelMaxHeight = 1000;
  with.capabilities.cellWidth = 9;
  with.capabilities.cellHeight = 18;
  with.capabilities.multiplexer = Multiplexer::Tmux;
  with.capabilities.passthrough = true;
  with.capabilities.picturesAsked = true;
  with.capabilities.xterm = true;
  with.capabilities.versionName = "XTerm(379)";
  with.capabilities.textAreaWidth = 1280;
  with.capabilities.textAreaHeight = 800;
  const std::string bytes = EncodeTerminalRecord(with);
  EXPECT_EQ(bytes.size(), kRecordHeaderBytes + with.cells.size());
  const auto decoded = DecodeTerminalRecord(bytes);
  ASSERT_TRUE(decoded);
  ExpectSame(with, *decoded);
  TerminalRecord without = Sample();
  without.cells.clear();
  without.answerMs = -1;  // a terminal that does not answer
  const std::string plain = EncodeTerminalRecord(without);
  EXPECT_EQ(plain.size(), kRecordHeaderBytes);
  ASSERT_TRUE(DecodeTerminalRecord(plain));
  ExpectSame(without, *DecodeTerminalRecord(plain));
}

// Bytes that are not a whole record of this version with values in range are no record.
TEST(TerminalRecord, ADamagedLayoutIsNoRecord) {
  const std::string good = EncodeTerminalRecord(Sample());
  const auto changed = [&](std::size_t at, std::string_view to) {
    std::string bytes = good;
    bytes.replace(at, to.size(), to);
    return bytes;
  };
  struct Case {
    std::string_view name;
    std::string bytes;
  };
  const Case cases[] = {
      {"empty", ""},
      {"another magic", changed(0, "VEK")},
      {"another version", changed(8, std::string("\x04\x00", 2))},
      {"cut off in the header", good.substr(0, kRecordHeaderBytes - 1)},
      {"cut off in the cells", good.substr(0, good.size() - 1)},
      {"cells of another size", changed(10, std::string("\x02\x00", 2))},
      {"report outside the terminal", changed(16, std::string("\x15\x00", 2))},
      // Column 61 of 60 is the pending wrap as tmux reports it; 62 is no terminal's.
      {"report right of the pending wrap", changed(18, std::string("\x3E\x00", 2))},
      {"half a report", changed(16, std::string("\x00\x00", 2))},
      {"a screen the PC has not", changed(21, "\x18")},
      {"cursor beyond the pending column", changed(25, "\x51")},
      {"cursor below the screen", changed(24, "\x19")},
      {"a colour beyond 6 bits", changed(52 + 3, "\x40")},
      {"a colour not told but given", changed(52 + 6, "\x01")},
      {"an answer time below none", changed(28, std::string("\xFE\xFF\xFF\xFF", 4))},
      {"a flag that is neither", changed(100, "\x02")},
      {"a multiplexer unknown", changed(109, "\x07")},
      {"an xterm flag that is neither", changed(112, "\x02")},
      {"a version name beyond its room", changed(113, "\x21")},
      {"a byte after the version name", changed(120, "X")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name));
    EXPECT_FALSE(DecodeTerminalRecord(c.bytes));
  }
}

// A record of version 2 has its fields up to the picture probe's and no more: read so, with its
// pictures as not asked, since it lacks some of what the probe finds.
TEST(TerminalRecord, ARecordOfVersionTwoIsReadWithItsPicturesToAsk) {
  TerminalRecord before = Sample();
  before.capabilities.sixel = true;
  before.capabilities.sixelMaxWidth = 1000;
  before.capabilities.picturesAsked = true;
  const std::string now = EncodeTerminalRecord(before);
  std::string shorter = now.substr(0, 112) + now.substr(kRecordHeaderBytes);
  shorter[8] = 2;
  const auto decoded = DecodeTerminalRecord(shorter);
  ASSERT_TRUE(decoded);
  TerminalRecord expected = before;
  expected.capabilities.picturesAsked = false;
  ExpectSame(expected, *decoded);
  EXPECT_FALSE(DecodeTerminalRecord(shorter.substr(0, 111)));
}

// The text of earlier versions, read once before the binary record replaces it.
constexpr std::string_view kTextRecord =
    "vek terminal record 1\n"
    "terminal 20 60 report 20 60 session 4242\n"
    "screen 80 25 origin 0 cursor 22 80\n"
    "answer 512\n"
    "colour 1 3F1F00\n"
    "colour 15 000000\n"
    "end\n";

TEST(TerminalRecord, TheTextOfEarlierVersionsIsRead) {
  TerminalRecord expected = Sample();
  expected.cells.clear();
  expected.pendingSinceMs = 0;
  expected.pendingRow = 0;
  expected.pendingColumn = 0;
  const auto parsed = DecodeTerminalRecord(kTextRecord);
  ASSERT_TRUE(parsed);
  ExpectSame(expected, *parsed);
  const auto padded = DecodeTerminalRecord(std::string(kTextRecord) + std::string(900, ' ') + "\n");
  ASSERT_TRUE(padded);
  ExpectSame(expected, *padded);
}

TEST(TerminalRecord, ATextThatIsNotAWholeRecordIsNone) {
  const std::string good(kTextRecord);
  const auto replaced = [&](std::string_view from, std::string_view to) {
    std::string text = good;
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
  };
  struct Case {
    std::string_view name;
    std::string text;
  };
  const Case cases[] = {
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
      {"cells out of order", replaced("end\n", "cells 1 00\nend\n")},
      {"not hex", replaced("colour 1 3F1F00", "colour 1 3F1F0G")},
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
    EXPECT_FALSE(DecodeTerminalRecord(c.text));
  }
}

class RecordFile : public TemporaryDirectoryTest {
 protected:
  void SetUp() override {
    TemporaryDirectoryTest::SetUp();
    path_ = TerminalRecordPath(directory_, makedev(136, 7));
  }
  std::string path_;
};

TEST_F(RecordFile, NamedAfterTheDevice) { EXPECT_EQ(path_, directory_ + "/terminal-136-7"); }

TEST_F(RecordFile, SavedPrivatelyAndLoadedBack) {
  EXPECT_FALSE(LoadTerminalRecord(path_));
  ASSERT_TRUE(SaveTerminalRecord(path_, Sample()));
  struct stat status {};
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
  EXPECT_FALSE(LoadTerminalRecord(path_));
  TerminalRecord other = Sample();
  other.answerMs = 7;
  ASSERT_TRUE(SaveTerminalRecord(path_, other));
  struct stat status {};
  ASSERT_EQ(lstat(path_.c_str(), &status), 0);
  EXPECT_TRUE(S_ISREG(status.st_mode));  // the link was replaced
  const auto untouched = LoadTerminalRecord(target);
  ASSERT_TRUE(untouched);
  EXPECT_EQ(untouched->answerMs, 512);
}

// The largest values of every field come back the same.
TEST(TerminalRecord, TheLargestRecordComesBackTheSame) {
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
  for (auto& colour : r.toldColours) colour = std::array<std::uint8_t, 3>{63, 63, 63};
  r.cells.assign(80 * 50 * 2, '\xFF');
  const std::string bytes = EncodeTerminalRecord(r);
  EXPECT_EQ(bytes.size(), kLargestRecordBytes);
  ASSERT_TRUE(DecodeTerminalRecord(bytes));
  ExpectSame(r, *DecodeTerminalRecord(bytes));
}

struct stat StatusOf(const std::string& path) {
  struct stat status {};
  EXPECT_EQ(lstat(path.c_str(), &status), 0) << path;
  return status;
}

// Written in place: the same file each time (never renamed over), as long as its record, and not
// written at all when it holds the record already. A record of the padded text of earlier
// versions is read, and then written over in place.
TEST_F(RecordFile, WrittenInPlaceAndOnlyWhenItChanged) {
  {
    std::ofstream(path_) << kTextRecord << std::string(17 * 1024 - kTextRecord.size() - 1, ' ')
                         << '\n';
    ASSERT_EQ(chmod(path_.c_str(), 0600), 0);
    ASSERT_TRUE(LoadTerminalRecord(path_));
  }
  const ino_t inode = StatusOf(path_).st_ino;
  TerminalRecord r = Sample();
  const TerminalRecord cellsAgain = r;
  ASSERT_TRUE(SaveTerminalRecord(path_, r));
  EXPECT_EQ(StatusOf(path_).st_ino, inode);
  EXPECT_EQ(static_cast<std::size_t>(StatusOf(path_).st_size), kRecordHeaderBytes + r.cells.size());
  r.cells.clear();
  r.answerMs = 9;
  ASSERT_TRUE(SaveTerminalRecord(path_, r));
  EXPECT_EQ(StatusOf(path_).st_ino, inode);
  EXPECT_EQ(static_cast<std::size_t>(StatusOf(path_).st_size), kRecordHeaderBytes);
  ASSERT_TRUE(LoadTerminalRecord(path_));
  ExpectSame(r, *LoadTerminalRecord(path_));
  // The same record again: the file is not written (its time, set far back, stays).
  const timespec longAgo[2] = {{1000, 0}, {1000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path_.c_str(), longAgo, 0), 0);
  ASSERT_TRUE(SaveTerminalRecord(path_, r));
  EXPECT_EQ(StatusOf(path_).st_mtime, 1000);
  ASSERT_TRUE(SaveTerminalRecord(path_, cellsAgain));
  EXPECT_NE(StatusOf(path_).st_mtime, 1000);
  EXPECT_EQ(StatusOf(path_).st_ino, inode);
  // Only the record is in the directory.
  EXPECT_EQ(std::system(("test $(ls -A '" + directory_ + "' | wc -l) -eq 1").c_str()), 0);
}

// What killed runs left beside the records of any terminal (and any other leftover there) goes,
// whatever its age, when a record is made; what a live writer holds stays.
TEST_F(RecordFile, LeftoversOfOtherTerminalsGoWhenARecordIsMade) {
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
  const std::string live = directory_ + "/.terminal-136-3.vek-LiV345";
  PendingFile writing(live, 0600);  // a live writer's file under a temporary name
  ASSERT_EQ(writing.Link(), 0);
  ASSERT_TRUE(SaveTerminalRecord(path_, Sample()));
  for (const std::string& file : {stale, staleHere, fresh, foreign}) {
    SCOPED_TRACE(file);
    EXPECT_NE(access(file.c_str(), F_OK), 0);
  }
  EXPECT_EQ(access(live.c_str(), F_OK), 0);
}

TEST_F(RecordFile, ADamagedFileIsNoRecord) {
  std::ofstream(path_) << "vek terminal record 1\ngarbage\n";
  EXPECT_FALSE(LoadTerminalRecord(path_));
}

TEST(TerminalDevice, IsTheControllingTerminalOrAStandardHandlesTerminal) {
  const auto device = TerminalDeviceNumber();
  struct stat status {};
  bool standardTerminal = false;
  for (const int fd : {0, 1, 2}) {
    if (isatty(fd) && fstat(fd, &status) == 0) {
      standardTerminal = true;
      break;
    }
  }
  if (standardTerminal) {
    ASSERT_TRUE(device);
    EXPECT_EQ(*device, status.st_rdev);
  } else if (device) {
    // Only a controlling terminal is left: it is a character device that exists.
    EXPECT_NE(major(*device), 0u);
  }
}

}  // namespace
}  // namespace vek
