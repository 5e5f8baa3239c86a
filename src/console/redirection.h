// Whether a standard handle is redirected, as a run's start-up finds out.
#pragma once

#include <optional>

#include "platform/machine.h"

namespace vek {

// A handle is redirected when it is a file, or a character device that is neither the console
// input nor the console output (DOS function 44h, subfunction 0: its device bit and its two
// console bits).
inline bool IsRedirected(const DeviceInformation& info) {
  return !info.isDevice || (!info.consoleInput && !info.consoleOutput);
}

// The answer for one standard handle, asked of the machine the first time a rule needs it and
// kept. A run's standard handles do not change while it runs, so the answer is the one start-up
// would have had; a run that neither writes text, reads a key nor reports a failure never asks.
class Redirection {
 public:
  Redirection(Machine& machine, int handle) : machine_(machine), handle_(handle) {}
  // The answer given ahead instead (a console of the tests).
  void Fix(bool redirected) { redirected_ = redirected; }
  bool IsRedirected() {
    if (!redirected_) redirected_ = vek::IsRedirected(machine_.GetDeviceInformation(handle_));
    return *redirected_;
  }

 private:
  Machine& machine_;
  int handle_;
  std::optional<bool> redirected_;  // not asked yet while empty
};

}  // namespace vek
