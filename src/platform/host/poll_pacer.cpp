#include "platform/host/poll_pacer.h"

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

std::optional<PollPacer::Clock::time_point> PollPacer::Due(Clock::time_point now) {
  if (rate_ == 0) return std::nullopt;
  using namespace std::chrono;
  auto due = [this](std::uint64_t n) {
    const std::uint64_t seconds = n / rate_;
    const std::uint64_t rest = n % rate_;
    return paceStart_ + nanoseconds(seconds * 1'000'000'000ull + rest * 1'000'000'000ull / rate_);
  };
  if (pacedPolls_ == 0 || now - due(pacedPolls_) > kPaceLagLimit) {
    paceStart_ = now;
    pacedPolls_ = 0;
  }
  const auto target = due(pacedPolls_++);
  // Short debts add up until they are worth one sleep, so the rate is kept over the long run
  // while every sleep is long enough to give the processor away.
  if (target - now >= kSleepMinimum) return target;
  return std::nullopt;
}

void PollPacer::Pace() {
  if (rate_ == 0) return;
  if (const auto target = Due(Clock::now())) std::this_thread::sleep_until(*target);
}

}  // namespace vek
