#include "platform/terminal/open_terminal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include "platform/host/display_choice.h"
#include "platform/host/host_error.h"
#include "platform/terminal/terminal_machine.h"
#include "platform/terminal/terminal_record.h"

namespace vek {

bool TerminalHandles::Holds(int fd) {
  struct stat handle {};
  if (fstat(fd, &handle) != 0 || !S_ISCHR(handle.st_mode) || !isatty(fd)) return false;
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
  const int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  // The keys are read through a descriptor of their own that never blocks: a read after a poll
  // finds nothing, rather than waiting, when another program took the bytes first.
  const int input = open("/dev/tty", O_RDONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (input < 0) {
    close(fd);
    return nullptr;
  }
  TerminalOptions options;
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
  endpoints.terminalInput = input;
  endpoints.terminalOutput = fd;
  endpoints.standardInput = STDIN_FILENO;
  endpoints.standardOutput = STDOUT_FILENO;
  endpoints.closeTerminal = true;
  // The record belongs to the real terminal device (every /dev/tty is device 5:0).
  if (const auto device = TerminalDeviceNumber(fd)) {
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
