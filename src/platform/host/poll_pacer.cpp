#include "platform/host/poll_pacer.h"

#include <algorithm>
#include <thread>

namespace vek {
namespace {

// A pacer that falls further behind than this (the program did other work between two
// requests) starts a new paced stretch instead of catching up with a burst of quick answers.
constexpr auto kPaceLagLimit = std::chrono::milliseconds(50);

}  // namespace

void PollPacer::SetRate(std::uint32_t perSecond) {
  rate_ = perSecond;
  pacedPolls_ = 0;
}

PollPacer::Clock::time_point PollPacer::DueOf(std::uint64_t n) const {
  using namespace std::chrono;
  const std::uint64_t seconds = n / rate_;
  const std::uint64_t rest = n % rate_;
  return paceStart_ + nanoseconds(seconds * 1'000'000'000ull + rest * 1'000'000'000ull / rate_);
}

std::optional<PollPacer::Clock::time_point> PollPacer::Due(Clock::time_point now) {
  if (rate_ == 0) return std::nullopt;
  if (pacedPolls_ == 0 || now - DueOf(pacedPolls_) > kPaceLagLimit) {
    paceStart_ = now;
    pacedPolls_ = 0;
  }
  const auto target = DueOf(pacedPolls_++);
  // Short debts add up until they are worth one sleep, so the rate is kept over the long run
  // while every sleep is long enough to give the processor away.
  if (target - now >= kSleepMinimum) return target;
  return std::nullopt;
}

PollPacer::Clock::time_point PollPacer::WaitEnd(Clock::time_point now, std::uint64_t count) {
  if (pacedPolls_ == 0 || now - DueOf(pacedPolls_) > kPaceLagLimit) {
    paceStart_ = now;
    pacedPolls_ = 0;
  }
  return DueOf(pacedPolls_ + count - 1);
}

std::uint64_t PollPacer::TakeWaited(Clock::time_point now, std::uint64_t count) {
  using namespace std::chrono;
  // Request n is due at start + n / rate: those due by `now` are the first
  // floor((now - start) * rate) + 1 - n of the wait.
  std::uint64_t taken = count;
  if (now < DueOf(pacedPolls_ + count - 1)) {
    const auto elapsed = duration_cast<nanoseconds>(now - paceStart_).count();
    const std::uint64_t dueBy =
        elapsed < 0 ? 0
                    : static_cast<std::uint64_t>(elapsed) / 1'000'000'000ull * rate_ +
                          static_cast<std::uint64_t>(elapsed) % 1'000'000'000ull * rate_ /
                              1'000'000'000ull +
                          1;
    taken = dueBy > pacedPolls_ ? std::min(dueBy - pacedPolls_, count) : 0;
  }
  pacedPolls_ += taken;
  return taken;
}

void PollPacer::Pace() {
  if (rate_ == 0) return;
  if (const auto target = Due(Clock::now())) std::this_thread::sleep_until(*target);
}

}  // namespace vek
