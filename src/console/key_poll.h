// The program's only keyboard input: a poll that never waits.
#pragma once

#include "console/redirection.h"
#include "platform/machine.h"
#include "values/text.h"

namespace vek {

class KeyPoll {
 public:
  KeyPoll(Machine& machine, StringSpace& strings);

  // Start-up step: which keyboard services to use. Whether standard input is redirected is asked
  // of the machine at the first poll.
  void OpenKeyboard();
  // Whether standard input is redirected (asked now if not yet).
  bool InputRedirected() { return inputRedirected_.IsRedirected(); }

  // The empty text when no key waits (or the key taken is one that is not reported); else the key
  // as one byte (a character key) or two bytes 0x00 and the scan code. With redirected input, the
  // next byte of standard input; at the end of the input, the empty text with InputEnded set,
  // after which the caller ends the run at once (returns to the run's frame).
  Text PollKey();

  // Stands for up to `limit` polls in a row that find no key, as one wait of the machine (see
  // Machine::RepeatKeyWaiting): how many it stood for, each as a PollKey giving the empty text.
  // 0 with redirected input (whose polls read it) or when the machine makes them one by one.
  std::uint64_t SkipEmptyPolls(std::uint64_t limit);

  // Redirected input has ended: the run is over.
  bool InputEnded() const { return inputEnded_; }

 private:
  Machine& machine_;
  StringSpace& strings_;
  Redirection inputRedirected_{machine_, 0};  // standard input is not the console device
  bool enhancedKeyboard_ = false;             // read through the enhanced keyboard's services
  bool inputEnded_ = false;                   // redirected input reached its end
};

// The keys without a character code that PollKey reports.
bool IsReportedScanCode(std::uint8_t scan);

}  // namespace vek
