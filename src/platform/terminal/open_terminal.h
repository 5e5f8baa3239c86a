// The terminal back end of a run: the TerminalMachine of this process's terminal, and whether a
// descriptor is that terminal.
#pragma once

#include <memory>
#include <string>

#include "platform/host/platform_settings.h"
#include "platform/machine.h"

namespace vek {

// The TerminalMachine of this process's terminal (/dev/tty), with the run's platform settings
// (the poll rate, the graphics protocol, true colour, the private directory). nullptr with errno
// set when there is no terminal to open.
std::unique_ptr<Machine> OpenTerminalMachine(std::string commandLineText,
                                             const PlatformSettings& settings);

// `fd` is the terminal that `terminalFd` is: the same character device, or, for /dev/tty (the
// controlling terminal), a terminal of this process's session.
bool SameTerminal(int fd, int terminalFd);

}  // namespace vek
