// The pending file: written in full before it takes its name, replacing or not, leaving nothing
// when dropped; the removal of what killed processes left behind; pairs replaced whole.
#include "platform/host/pending_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "temporary_directory.h"

namespace vek {
namespace {

namespace fs = std::filesystem;

class PendingFileTest : public TemporaryDirectoryTest {
 protected:
  void SetUp() override {
    TemporaryDirectoryTest::SetUp();
    target_ = directory_ + "/out.png";
  }

  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory_)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  std::string Contents(const std::string& path) const {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  static void WriteTo(const PendingFile& file, const std::string& text) {
    ASSERT_EQ(write(file.Descriptor(), text.data(), text.size()),
              static_cast<ssize_t>(text.size()));
  }
  // A file `name` in the directory, with its times set `ageSeconds` into the past.
  void MakeOld(const std::string& name, long ageSeconds) {
    std::ofstream(directory_ + "/" + name) << "left behind";
    SetAge(name, ageSeconds);
  }
  void SetAge(const std::string& name, long ageSeconds) {
    const timespec then{std::time(nullptr) - ageSeconds, 0};
    const timespec times[2] = {then, then};
    ASSERT_EQ(utimensat(AT_FDCWD, (directory_ + "/" + name).c_str(), times, AT_SYMLINK_NOFOLLOW),
              0);
  }

  std::string target_;
};

TEST_F(PendingFileTest, NothingHasTheNameUntilTheFileIsComplete) {
  {
    PendingFile file(target_, 0644);
    ASSERT_GE(file.Descriptor(), 0) << std::strerror(file.Error());
    WriteTo(file, "complete");
    EXPECT_FALSE(fs::exists(target_));
    EXPECT_EQ(file.Link(), 0);
  }
  EXPECT_EQ(Contents(target_), "complete");
  EXPECT_EQ(Names(), std::vector<std::string>{"out.png"});
}

TEST_F(PendingFileTest, LinkLeavesATakenNameAloneAndReplaceTakesIt) {
  std::ofstream(target_) << "before";
  PendingFile file(target_, 0644);
  ASSERT_GE(file.Descriptor(), 0);
  WriteTo(file, "after");
  EXPECT_EQ(file.Link(), EEXIST);
  EXPECT_EQ(Contents(target_), "before");
  EXPECT_EQ(file.Replace(), 0);
  EXPECT_EQ(Contents(target_), "after");
  EXPECT_EQ(Names(), std::vector<std::string>{"out.png"});
}

TEST_F(PendingFileTest, AFileThatNeverTakesItsNameLeavesNothing) {
  {
    PendingFile file(target_, 0644);
    ASSERT_GE(file.Descriptor(), 0);
    WriteTo(file, "abandoned");
  }
  EXPECT_TRUE(Names().empty());
}

TEST_F(PendingFileTest, TheModeIsTheOneAskedForLessTheUmask) {
  const mode_t saved = umask(022);
  {
    PendingFile file(target_, 0666);
    ASSERT_GE(file.Descriptor(), 0);
    EXPECT_EQ(file.Link(), 0);
  }
  umask(saved);
  struct stat status {};
  ASSERT_EQ(stat(target_.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0644u);
}

TEST_F(PendingFileTest, AMissingDirectoryIsAnError) {
  PendingFile file(directory_ + "/nowhere/out.png", 0644);
  EXPECT_EQ(file.Descriptor(), -1);
  EXPECT_EQ(file.Error(), ENOENT);
}

// What a killed writer of this user left, of any age and for any target in the directory, goes
// with the next pending file there; what a live writer holds, and whatever is not of the pattern,
// stays.
TEST_F(PendingFileTest, EveryLeftoverGoesWithTheNextWriteIntoTheDirectory) {
  struct Case {
    const char* name;
    long ageSeconds;
    bool removed;
  };
  const Case cases[] = {
      {".out.png.vek-Ab12Cd", 120, true},    // a leftover
      {".out.png.vek-zz99ZZ", 3600, true},   // an older one
      {".out.png.vek-Ab12Ce", 0, true},      // a leftover of a moment ago
      {".other.png.vek-Ab12Cd", 5, true},    // another target's
      {".out.png.vek-Ab12C", 120, false},    // one character short
      {".out.png.vek-Ab12Cd7", 120, false},  // one too many
      {".out.png.vek-Ab-2Cd", 120, false},   // a character mkstemp never uses
      {".out.png.backup", 120, false},       // the user's own
      {"out.png.vek-Ab12Cd", 120, false},    // not hidden
      {"out.png", 120, false},               // the target itself
  };
  for (const Case& c : cases) MakeOld(c.name, c.ageSeconds);
  // A link and a directory of the pattern are never removed, nor a hard link to a file of the
  // user's that has another name.
  ASSERT_EQ(symlink("out.png", (directory_ + "/.out.png.vek-Link00").c_str()), 0);
  ASSERT_EQ(mkdir((directory_ + "/.out.png.vek-Dir000").c_str(), 0700), 0);
  std::ofstream(directory_ + "/mine.txt") << "the user's";
  ASSERT_EQ(link((directory_ + "/mine.txt").c_str(), (directory_ + "/.out.png.vek-Hard00").c_str()),
            0);
  // A live writer's temporary: a pending file of this process's own under such a name.
  PendingFile live(directory_ + "/.live.png.vek-Live00", 0644);
  ASSERT_EQ(live.Link(), 0);

  PendingFile next(target_, 0644);
  ASSERT_GE(next.Descriptor(), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(!fs::exists(directory_ + "/" + c.name), c.removed);
  }
  EXPECT_TRUE(fs::is_symlink(directory_ + "/.out.png.vek-Link00"));
  EXPECT_TRUE(fs::is_directory(directory_ + "/.out.png.vek-Dir000"));
  EXPECT_TRUE(fs::exists(directory_ + "/.out.png.vek-Hard00"));
  EXPECT_TRUE(fs::exists(directory_ + "/.live.png.vek-Live00"));
}

// A pair replace killed at each of its steps: the journal files as the killed process left them
// (no live process holds them), what a reader of the second file reads meanwhile, and the pair
// once the next write into the directory has tidied it.
TEST_F(PendingFileTest, APairReplaceCutShortEndsBothOldOrBothNew) {
  struct Case {
    const char* step;
    bool firstJournal;  // ".B.PAL.vek-first" (the new A.PIC) still there
    bool thenJournal;   // ".B.PAL.vek-then" (the new B.PAL) there
    bool firstPlaced;   // A.PIC is the new one
    const char* pic;    // A.PIC once tidied
    const char* pal;    // B.PAL once tidied, and as a reader reads it before
    const char* palRead;
  };
  const Case cases[] = {
      {"the first journal made", true, false, false, "old pic", "old pal", "old pal"},
      {"both journals made", true, true, false, "old pic", "old pal", "old pal"},
      {"the first file placed", false, true, true, "new pic", "new pal", "new pal"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.step);
    std::ofstream(directory_ + "/A.PIC") << (c.firstPlaced ? "new pic" : "old pic");
    std::ofstream(directory_ + "/B.PAL") << "old pal";
    if (c.firstJournal) std::ofstream(directory_ + "/.B.PAL.vek-first") << "new pic";
    if (c.thenJournal) std::ofstream(directory_ + "/.B.PAL.vek-then") << "new pal";
    EXPECT_EQ(Contents(ReadablePath(directory_ + "/B.PAL")), c.palRead);
    { PendingFile next(target_, 0644); }
    EXPECT_EQ(Contents(directory_ + "/A.PIC"), c.pic);
    EXPECT_EQ(Contents(directory_ + "/B.PAL"), c.pal);
    EXPECT_EQ(Names(), (std::vector<std::string>{"A.PIC", "B.PAL"}));
    fs::remove(directory_ + "/A.PIC");
    fs::remove(directory_ + "/B.PAL");
  }
}

TEST_F(PendingFileTest, APairIsReplacedWholeAndLeavesNoName) {
  std::ofstream(directory_ + "/A.PIC") << "old pic";
  {
    PendingFile pic(directory_ + "/A.PIC", 0644);
    PendingFile pal(directory_ + "/A.PAL", 0644);  // a palette that was not there yet
    WriteTo(pic, "new pic");
    WriteTo(pal, "new pal");
    EXPECT_EQ(ReplacePair(pic, pal), 0);
  }
  EXPECT_EQ(Contents(directory_ + "/A.PIC"), "new pic");
  EXPECT_EQ(Contents(directory_ + "/A.PAL"), "new pal");
  EXPECT_EQ(Names(), (std::vector<std::string>{"A.PAL", "A.PIC"}));
}

// A "then" journal that is a hard link to another file of the user's (planted where others may
// make links) is never read for the file, nor put in its place.
TEST_F(PendingFileTest, AJournalWithAnotherNameIsNeitherReadNorPlaced) {
  std::ofstream(directory_ + "/B.PAL") << "old pal";
  std::ofstream(directory_ + "/secret") << "secret";
  const std::string journal = directory_ + "/.B.PAL.vek-then";
  ASSERT_EQ(link((directory_ + "/secret").c_str(), journal.c_str()), 0);
  EXPECT_EQ(ReadablePath(directory_ + "/B.PAL"), directory_ + "/B.PAL");
  { PendingFile next(target_, 0644); }
  EXPECT_EQ(Contents(directory_ + "/B.PAL"), "old pal");
}

// While a live writer holds the journal, another pair replace of the same files waits for it
// rather than taking its journal for a leftover.
TEST_F(PendingFileTest, ALiveWritersJournalIsNeverTidiedAway) {
  PendingFile held(directory_ + "/.B.PAL.vek-then", 0644);
  ASSERT_EQ(held.Link(), 0);  // a live process's file under the journal's name
  std::ofstream(directory_ + "/B.PAL") << "old pal";
  { PendingFile next(target_, 0644); }
  EXPECT_TRUE(fs::exists(directory_ + "/.B.PAL.vek-then"));
  EXPECT_EQ(Contents(directory_ + "/B.PAL"), "old pal");
}

TEST_F(PendingFileTest, AnotherUsersTemporaryIsNeverRemoved) {
  if (geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs root";
  MakeOld(".out.png.vek-Ab12Cd", 120);
  ASSERT_EQ(chown((directory_ + "/.out.png.vek-Ab12Cd").c_str(), 54321, static_cast<gid_t>(-1)), 0);
  { PendingFile next(target_, 0644); }
  EXPECT_TRUE(fs::exists(directory_ + "/.out.png.vek-Ab12Cd"));
}

}  // namespace
}  // namespace vek
