// The pacing of keyboard status requests, on a clock the test moves by hand.
#include "platform/host/poll_pacer.h"

#include <gtest/gtest.h>

namespace vek {
namespace {

using Clock = PollPacer::Clock;
using std::chrono::milliseconds;

const Clock::time_point kStart = Clock::time_point() + std::chrono::hours(1);

TEST(PollPacer, UnpacedNeverWaits) {
  PollPacer pacer(0);
  for (int i = 0; i < 1000; ++i) EXPECT_FALSE(pacer.Due(kStart));
}

TEST(PollPacer, ShortDebtsAddUpToOneSleep) {
  PollPacer pacer(1000);  // one request a millisecond
  for (int i = 0; i < 4; ++i) EXPECT_FALSE(pacer.Due(kStart)) << "request " << i;
  EXPECT_EQ(pacer.Due(kStart), kStart + milliseconds(4));
  // After that sleep, the next requests are due 1, 2 and 3 ms ahead, then 4 ms again.
  const auto woke = kStart + milliseconds(4);
  for (int i = 5; i < 8; ++i) EXPECT_FALSE(pacer.Due(woke)) << "request " << i;
  EXPECT_EQ(pacer.Due(woke), kStart + milliseconds(8));
}

TEST(PollPacer, AWaitStandsForItsRequestsAndTheLaterOnesKeepTheirTimes) {
  struct Case {
    const char* name;
    milliseconds endedAfter;  // from the start; the wait's end is 99 ms
    std::uint64_t made;
  };
  const Case cases[] = {
      {"ended at once", milliseconds(0), 1},         // request 0 was due at the start
      {"cut short by a key", milliseconds(50), 51},  // requests 0 to 50 were due by then
      {"to its end", milliseconds(99), 100},
      {"woken late", milliseconds(300), 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PollPacer pacer(1000);  // one request a millisecond
    EXPECT_EQ(pacer.WaitEnd(kStart, 100), kStart + milliseconds(99));
    EXPECT_EQ(pacer.TakeWaited(kStart + c.endedAfter, 100), c.made);
    // The request after the wait is due where the rate puts it, counted from the start.
    const auto next = kStart + milliseconds(c.made);
    EXPECT_EQ(pacer.Due(next - PollPacer::kSleepMinimum), next);
  }
}

TEST(PollPacer, AWaitCutShortKeepsTheLaterRequestsTimes) {
  PollPacer pacer(1000);
  for (int i = 0; i < 4; ++i) pacer.Due(kStart);
  EXPECT_EQ(pacer.Due(kStart), kStart + milliseconds(4));
  // Something else ended the wait after 1 ms: request 5 is still due at 5 ms, not 1 ms later.
  EXPECT_EQ(pacer.Due(kStart + milliseconds(1)), kStart + milliseconds(5));
}

TEST(PollPacer, ACallerThatSleepsUntilEachTimeMakesTheRatesCount) {
  for (const std::uint32_t rate : {1000u, 50000u, 1000000u}) {
    SCOPED_TRACE(rate);
    PollPacer pacer(rate);
    auto now = kStart;
    std::uint64_t requests = 0;
    while (now < kStart + std::chrono::seconds(1)) {
      ++requests;
      if (const auto due = pacer.Due(now)) now = *due;
    }
    EXPECT_NEAR(static_cast<double>(requests), rate, rate / 1000.0 + 1);
  }
}

TEST(PollPacer, FallingFarBehindStartsANewStretch) {
  PollPacer pacer(1000);
  for (int i = 0; i < 4; ++i) pacer.Due(kStart);
  // The program did other work for 100 ms: no burst of quick answers, no sleep either.
  const auto later = kStart + milliseconds(100);
  for (int i = 0; i < 4; ++i) EXPECT_FALSE(pacer.Due(later)) << "request " << i;
  EXPECT_EQ(pacer.Due(later), later + milliseconds(4));
}

}  // namespace
}  // namespace vek
