#include "vekscreen/key_waits.h"

namespace vek::tools {

KeyWaitWatch::KeyWaitWatch(const MachineFile& machine)
    : machine_(machine), polls_(machine.KeyboardPolls()) {}

void KeyWaitWatch::Forget() { polls_ = machine_.KeyboardPolls(); }

std::optional<std::uint32_t> KeyWaitWatch::Look() {
  // The wait's number first: a wait counts itself before its first poll.
  const std::uint32_t wait = machine_.KeyWaitsBegun();
  const bool sleeping = machine_.RunSleepsForKey();
  const std::uint64_t polls = machine_.KeyboardPolls();
  const bool polled = polls != polls_;
  polls_ = polls;
  if (!(polled || sleeping) || machine_.KeysWaiting() != 0 || !machine_.RunInProgress()) {
    return std::nullopt;
  }
  return wait;
}

KeyPresser::KeyPresser(MachineFile& machine, KeyCode key, std::chrono::steady_clock::duration delay)
    : machine_(machine), watch_(machine), key_(key), delay_(delay) {}

WaitSeen KeyPresser::Look(std::chrono::steady_clock::time_point now) {
  WaitSeen seen;
  if (pushed_) {
    if (machine_.KeysWaiting() != 0) return seen;
    // Taken: the wait it ended is over, and its polls with it.
    pushed_ = false;
    waitBegan_.reset();
    watch_.Forget();
    seen.ended = seen.endedByKey = true;
    return seen;
  }
  const std::optional<std::uint32_t> wait = watch_.Look();
  // A wait ends without our key when its run does (a delay that ran out), or when another
  // begins.
  if (waitBegan_ && (wait ? *wait != waitNumber_
                          : !machine_.RunInProgress() || machine_.KeyWaitsBegun() != waitNumber_)) {
    waitBegan_.reset();
    seen.ended = true;
  }
  if (!wait) return seen;
  seen.waiting = true;
  if (!waitBegan_) {
    waitBegan_ = now;
    waitNumber_ = *wait;
    seen.began = true;
  }
  if (now - *waitBegan_ >= delay_) {
    machine_.PushKey(key_);
    pushed_ = true;
  }
  return seen;
}

}  // namespace vek::tools
