// The keyboard BIOS of a plain run on the keys typed at the terminal: raw input only while a
// key is read, the terminal's sequences decoded into the PC's codes (terminal_link.h), and the
// status requests paced as on a machine file. Every way out of the run gives the terminal's modes
// back (the session's signal handlers).
#pragma once

#include <cstdint>
#include <functional>

#include "platform/host/poll_pacer.h"
#include "platform/machine.h"
#include "platform/terminal/terminal_link.h"

namespace vek {

class TerminalKeys {
 public:
  // The terminal open on `terminalInput` (read without blocking) and `terminalOutput`, which the
  // keys close at their end; the status requests paced at `pollRatePerSecond` (0 = unpaced).
  TerminalKeys(int terminalInput, int terminalOutput, std::uint32_t pollRatePerSecond);
  ~TerminalKeys();
  TerminalKeys(const TerminalKeys&) = delete;
  TerminalKeys& operator=(const TerminalKeys&) = delete;

  // One status request (counted by the caller): whether a key is there, paced.
  bool KeyWaiting(KeyboardServices services);
  // Up to `limit` status requests that find no key, made as one sleep that a key ends early; how
  // many were made (0 when they must be made one by one).
  std::uint64_t RepeatKeyWaiting(std::uint64_t limit);
  KeyCode ReadKey(KeyboardServices services);
  // The keys typed so far are dropped, then one is read.
  void DiscardKeysAndWait();

 private:
  TerminalLink link_;
  PollPacer pacer_;
  bool lookAtTerminal_ = true;  // the next status request reads the terminal's input
};

}  // namespace vek
