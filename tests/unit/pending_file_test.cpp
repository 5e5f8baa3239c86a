// The pending file: written in full before it takes its name, replacing or not, leaving nothing
// when dropped; and the removal of the temporary files that killed processes left behind.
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

// Only what a killed process of this user can have left: regular files of exactly the pattern of
// this target, older than a minute.
TEST_F(PendingFileTest, OnlyStaleTemporariesOfTheTargetAreRemoved) {
  struct Case {
    const char* name;
    long ageSeconds;
    bool removed;
  };
  const Case cases[] = {
      {".out.png.vek-Ab12Cd", 120, true},     // a leftover
      {".out.png.vek-zz99ZZ", 3600, true},    // an older one
      {".out.png.vek-Ab12Ce", 5, false},      // still being written
      {".out.png.vek-Ab12C", 120, false},     // one character short
      {".out.png.vek-Ab12Cd7", 120, false},   // one too many
      {".out.png.vek-Ab-2Cd", 120, false},    // a character mkstemp never uses
      {".out.png.backup", 120, false},        // the user's own
      {".other.png.vek-Ab12Cd", 120, false},  // another target's
      {"out.png", 120, false},                // the target itself
  };
  for (const Case& c : cases) MakeOld(c.name, c.ageSeconds);
  // A link and a directory of the pattern are never removed.
  ASSERT_EQ(symlink("out.png", (directory_ + "/.out.png.vek-Link00").c_str()), 0);
  SetAge(".out.png.vek-Link00", 120);
  ASSERT_EQ(mkdir((directory_ + "/.out.png.vek-Dir000").c_str(), 0700), 0);
  SetAge(".out.png.vek-Dir000", 120);

  RemoveStaleTemporaries(target_);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(!fs::exists(directory_ + "/" + c.name), c.removed);
  }
  EXPECT_TRUE(fs::is_symlink(directory_ + "/.out.png.vek-Link00"));
  EXPECT_TRUE(fs::is_directory(directory_ + "/.out.png.vek-Dir000"));
}

TEST_F(PendingFileTest, AnotherUsersTemporaryIsNeverRemoved) {
  if (geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs root";
  MakeOld(".out.png.vek-Ab12Cd", 120);
  ASSERT_EQ(chown((directory_ + "/.out.png.vek-Ab12Cd").c_str(), 54321, static_cast<gid_t>(-1)), 0);
  RemoveStaleTemporaries(target_);
  EXPECT_TRUE(fs::exists(directory_ + "/.out.png.vek-Ab12Cd"));
}

}  // namespace
}  // namespace vek
