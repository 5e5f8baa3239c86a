// The one ownership check: the owner first, then what others may do by the mode's bits.
#include "platform/host/ownership.h"

#include <gtest/gtest.h>
#include <unistd.h>

namespace vek {
namespace {

// Runs the ownership check on stat values made up in memory, so that no file and no second user is
// needed. The owner is judged before the mode: another owner's 0600 gives OtherOwner even where
// others may do anything.
TEST(Ownership, TheOwnerAndWhatOthersMayDo) {
  struct Case {
    const char* what;
    bool own;
    mode_t mode;
    OthersMay allowed;
    Ownership expected;
  };
  // The same 0701 passes under Read, since execute alone is neither read nor write, but fails
  // under Nothing, where each bit of 077 counts. 02700 passes there because set-gid lies outside
  // 077.
  const Case cases[] = {
      {"another owner", false, 0600, OthersMay::Anything, Ownership::OtherOwner},
      {"another owner, shut", false, 0700, OthersMay::Nothing, Ownership::OtherOwner},
      {"own, open to all", true, 0777, OthersMay::Anything, Ownership::Own},
      {"own, readable by all", true, 0644, OthersMay::Read, Ownership::Own},
      {"own, group may write", true, 0664, OthersMay::Read, Ownership::OthersMayDo},
      {"own, others may write", true, 0602, OthersMay::Read, Ownership::OthersMayDo},
      {"own, others may enter", true, 0701, OthersMay::Read, Ownership::Own},
      {"own, shut", true, 0700, OthersMay::Nothing, Ownership::Own},
      {"own, group may read", true, 0740, OthersMay::Nothing, Ownership::OthersMayDo},
      {"own, others may enter a shut one", true, 0701, OthersMay::Nothing, Ownership::OthersMayDo},
      {"own, set-gid alone", true, 02700, OthersMay::Nothing, Ownership::Own},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    struct stat status {};
    // One above the effective user's number is another owner whoever runs the test.
    status.st_uid = c.own ? geteuid() : geteuid() + 1;
    status.st_mode = S_IFDIR | c.mode;
    EXPECT_EQ(OwnershipOf(status, c.allowed), c.expected);
  }
}

TEST(Ownership, TheEffectiveUserIsTheOneTheProcessHas) { EXPECT_EQ(EffectiveUser(), geteuid()); }

}  // namespace
}  // namespace vek
