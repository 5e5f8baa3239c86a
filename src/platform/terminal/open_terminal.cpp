#include "platform/terminal/open_terminal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include "platform/host/display_choice.h"
#include "platform/host/host_error.h"
#include "platform/host/standard_handles.h"
#include "platform/terminal/terminal_machine.h"
#include "platform/terminal/terminal_record.h"

namespace vek {

bool TerminalHandles::Holds(int fd) {
  struct stat handle {};
  if (fstat(fd, &handle) != 0 || !S_ISCHR(handle.st_mode)) return false;
  // The real device, once known, tells it from the one examination: a handle of that device, or
  // of /dev/tty in this session.
  const bool controlling = major(handle.st_rdev) == 5 && minor(handle.st_rdev) == 0;
  if (realDevice_ && !controlling) return handle.st_rdev == *realDevice_;
  if (!isatty(fd)) return false;
  if (!examined_) {
    examined_ = true;
    struct stat terminal {};
    known_ = fstat(terminalFd_, &terminal) == 0;
    device_ = terminal.st_rdev;
  }
  if (!known_) return false;
  if (handle.st_rdev == device_) return true;
  // /dev/tty stands for the controlling terminal; a handle is that terminal when its session is
  // this process's session.
  const pid_t session = tcgetsid(fd);
  return major(device_) == 5 && minor(device_) == 0 && session != -1 && session == ProcessSession();
}

long TerminalHandles::ProcessSession() {
  if (!sessionAsked_) {
    sessionAsked_ = true;
    session_ = static_cast<long>(getsid(0));
  }
  return session_;
}

bool SameTerminal(int fd, int terminalFd) { return TerminalHandles(terminalFd).Holds(fd); }

std::unique_ptr<Machine> OpenTerminalMachine(std::string commandLineText,
                                             const PlatformSettings& settings) {
  // One descriptor for both ways: its writes block while the terminal is busy, and its reads,
  // made only in raw input, never do (TerminalLink::EnterRaw).
  // Opened first: a descriptor among the standard handles' says that they were closed, and
  // /dev/null takes their places before anything else is opened.
  const int fd = AboveStandardHandles(open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (fd < 0) return nullptr;
  TerminalOptions options;
  options.terminalDevice = TerminalDeviceNumber(fd);
  options.pollRatePerSecond = settings.pollRatePerSecond;
  options.graphics = settings.graphics;
  options.symbolColours = settings.trueColour     ? SymbolColours::TrueColour
                          : settings.eightColours ? SymbolColours::Indexed8
                                                  : SymbolColours::Indexed256;
  options.multiplexer = settings.insideTmux     ? Multiplexer::Tmux
                        : settings.insideScreen ? Multiplexer::Screen
                                                : Multiplexer::None;
  if (settings.answerWaitMs) options.answerTimeoutMs = *settings.answerWaitMs;
  options.kittyScales = settings.inKitty;
  if (settings.insideTmux) options.pendingWrapReport = PendingWrapReport::PastEdge;
  options.tmuxPane = settings.tmuxPane;
  options.outputText = settings.outputText;
  options.noColour = settings.noColour;
  options.term = settings.term.value_or("");
  options.processEndsWithRun = true;
  TerminalEndpoints endpoints;
  endpoints.terminalInput = fd;
  endpoints.terminalOutput = fd;
  endpoints.standardInput = STDIN_FILENO;
  endpoints.standardOutput = STDOUT_FILENO;
  // The process ends with the run, and its end closes them.
  endpoints.closeTerminal = false;
  // The record belongs to the real terminal device (every /dev/tty is device 5:0).
  if (const auto device = options.terminalDevice) {
    try {
      options.recordPath =
          TerminalRecordPath(PrivateStateDirectory(settings.runtimeDirectory), *device);
    } catch (const HostError&) {
      // Without a private directory nothing is carried over.
    }
  }
  return std::make_unique<TerminalMachine>(endpoints, commandLineText, options);
}

}  // namespace vek
