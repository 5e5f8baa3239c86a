// A directory of the test's own under the temporary directory, made before each test and removed
// with everything in it after: the fixture every test of files derives from.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <utility>

namespace vek {

class TemporaryDirectoryTest : public ::testing::Test {
 protected:
  // The directory's name begins with `prefix` (a test of names may want one of mixed case).
  explicit TemporaryDirectoryTest(std::string prefix = "vek-test") : prefix_(std::move(prefix)) {}

  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix_ + "-XXXXXX")).string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    directory_ = pattern;
  }
  void TearDown() override {
    if (directory_.empty()) return;
    // A test may have taken the owner's rights away from the directory.
    std::error_code ignored;
    std::filesystem::permissions(directory_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(directory_, ignored);
  }

  std::filesystem::path Directory() const { return directory_; }

  std::string directory_;  // the directory's path, without a trailing slash

 private:
  std::string prefix_;
};

}  // namespace vek
