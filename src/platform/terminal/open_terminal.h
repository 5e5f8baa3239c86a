// The terminal back end of a run: the TerminalMachine of this process's terminal, and whether a
// descriptor is that terminal.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/host/platform_settings.h"
#include "platform/machine.h"

namespace vek {

// The TerminalMachine of this process's terminal (/dev/tty), with the run's platform settings
// (the poll rate, the graphics protocol, true colour, the private directory). nullptr with errno
// set when there is no terminal to open.
std::unique_ptr<Machine> OpenTerminalMachine(std::string commandLineText,
                                             const PlatformSettings& settings);

// The terminal open on `terminalFd`, as the standard handles are compared with it: the
// terminal's status and the process's session are each asked once, at the first need.
class TerminalHandles {
 public:
  // `realDevice`: the device behind `terminalFd` where it is known (TerminalDeviceNumber).
  explicit TerminalHandles(int terminalFd, std::optional<std::uint64_t> realDevice = std::nullopt)
      : terminalFd_(terminalFd), realDevice_(realDevice) {}
  // `fd` is this terminal: the same character device, or, for /dev/tty (the controlling
  // terminal), a terminal of this process's session.
  bool Holds(int fd);
  // The process's session (getsid(0)).
  long ProcessSession();

 private:
  int terminalFd_;
  std::optional<std::uint64_t> realDevice_;
  bool examined_ = false;
  bool known_ = false;  // the terminal's status could be read
  unsigned long device_ = 0;
  bool sessionAsked_ = false;
  long session_ = -1;
};

// TerminalHandles(terminalFd).Holds(fd).
bool SameTerminal(int fd, int terminalFd);

}  // namespace vek
