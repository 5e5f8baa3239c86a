// PollPacer: keeps a program's keyboard status requests to a rate, as a real PC's BIOS call takes
// time, so that a loop that polls the keyboard does not spin the host's processor.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

namespace vek {

class PollPacer {
 public:
  using Clock = std::chrono::steady_clock;

  // `perSecond` requests a second; 0 = unpaced.
  explicit PollPacer(std::uint32_t perSecond = 0) : rate_(perSecond) {}

  // A new rate, starting a new paced stretch.
  void SetRate(std::uint32_t perSecond);
  bool Paced() const { return rate_ != 0; }

  // Called once a request, at `now`: request n of a paced stretch is due at the stretch's
  // start + n / rate. Gives that time when it is far enough ahead to be worth a sleep, and
  // nothing when the request may return at once (its debt is carried to a later sleep). A caller
  // that waits for something else too (a key) may stop waiting before the time; the requests
  // after it keep their own times, so the count of requests in a stretch stays what the rate
  // makes it.
  std::optional<Clock::time_point> Due(Clock::time_point now);

  // Due and a sleep until the time it gives.
  void Pace();

  // A wait that stands for up to `count` requests in a row, made as one sleep (`count` >= 1,
  // below 2^32): the time the last of them is due, the stretch started anew as Due would.
  Clock::time_point WaitEnd(Clock::time_point now, std::uint64_t count);
  // Ends such a wait at `now`: the requests of it that were due by then (all `count` once the
  // wait's end has come), counted as made, so the requests after them keep their own times.
  std::uint64_t TakeWaited(Clock::time_point now, std::uint64_t count);

  // The shortest sleep: shorter debts add up until they are worth one.
  static constexpr auto kSleepMinimum = std::chrono::milliseconds(4);

 private:
  // When request n of this stretch is due.
  Clock::time_point DueOf(std::uint64_t n) const;

  std::uint32_t rate_;
  std::uint64_t pacedPolls_ = 0;  // requests in this stretch so far
  Clock::time_point paceStart_{};
};

}  // namespace vek
