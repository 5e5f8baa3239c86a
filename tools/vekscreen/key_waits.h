// Seeing from outside that a run waits for a key. A run that polls the keyboard (KEY, DLY, the
// picture) makes the machine's polls counter climb; one that sleeps until a key comes (the key
// prompt of a failure report) sets the machine's sleep flag. Either counts only while a run holds
// the machine and no key is waiting for it yet. Each wait has its number
// (MachineFile::KeyWaitsBegun), so a new wait is told from an old one that goes on.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

#include "platform/pc/keys.h"
#include "platform/virtual/machine_file.h"

namespace vek::tools {

class KeyWaitWatch {
 public:
  explicit KeyWaitWatch(const MachineFile& machine);
  // One look: the number of the wait when a run waits for a key now. The polls are compared
  // with the last look's, so the first look never sees a polling wait.
  std::optional<std::uint32_t> Look();
  // Polls counted so far are forgotten: only polls after this count as a wait.
  void Forget();

 private:
  const MachineFile& machine_;
  std::uint64_t polls_;
};

// What one look of a KeyPresser saw.
struct WaitSeen {
  bool waiting = false;     // a run waits for a key now, and no key is on its way to it
  bool began = false;       // that wait is seen for the first time at this look
  bool ended = false;       // the wait seen before is over (before any that began)
  bool endedByKey = false;  // ... because it took the presser's key
};

// The person in front of the machine: presses `key` each time a run has waited for a key for
// `delay`. Each wait gets one key; after the key is taken, only a wait seen afresh gets another.
class KeyPresser {
 public:
  KeyPresser(MachineFile& machine, KeyCode key, std::chrono::steady_clock::duration delay);
  // One look at `now`; pushes the key when a wait is due one.
  WaitSeen Look(std::chrono::steady_clock::time_point now);
  // From now on each wait gets its key at once (the show is being ended).
  void PressAtOnce() { delay_ = std::chrono::steady_clock::duration::zero(); }

 private:
  MachineFile& machine_;
  KeyWaitWatch watch_;
  KeyCode key_;
  std::chrono::steady_clock::duration delay_;
  std::optional<std::chrono::steady_clock::time_point> waitBegan_;
  std::uint32_t waitNumber_ = 0;
  bool pushed_ = false;  // our key is in the ring, not taken yet
};

}  // namespace vek::tools
