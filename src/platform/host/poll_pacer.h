// PollPacer: keeps a program's keyboard status requests to a rate, as a real PC's BIOS call takes
// time, so that a loop that polls the keyboard does not spin the host's processor.
#pragma once

#include <chrono>
#include <cstdint>

namespace vek {

class PollPacer {
 public:
  // `perSecond` requests a second; 0 = unpaced.
  explicit PollPacer(std::uint32_t perSecond = 0) : rate_(perSecond) {}

  // A new rate, starting a new paced stretch.
  void SetRate(std::uint32_t perSecond);

  // Called once a request: request n of a paced stretch does not return before the stretch's
  // start + n / rate.
  void Pace();

 private:
  std::uint32_t rate_;
  std::uint64_t pacedPolls_ = 0;  // requests in this stretch so far
  std::chrono::steady_clock::time_point paceStart_{};
};

}  // namespace vek
