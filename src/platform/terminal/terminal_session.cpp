#include "platform/terminal/terminal_session.h"

#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <iterator>

#include "platform/host/write_all.h"

namespace vek {
namespace {

// tcsetattr(fd, TCSANOW, modes) in one request instead of three, async-signal-safe as tcsetattr
// is. The C library's tcsetattr reads the modes before and after its request, to report a
// failure when the terminal kept none of a request that asked for another character size, parity
// or receiver setting. The requests here are raw input and the saved modes, which differ from the
// modes in force in their local modes, and those a terminal always keeps: that report never
// comes. The request is the kernel's own termios (the C library's adds the speeds after the
// control characters), on the architectures whose kernel has this layout.
#if defined(__x86_64__) || defined(__i386__) || defined(__aarch64__) || defined(__arm__) || \
    defined(__riscv)
struct KernelModes {
  tcflag_t c_iflag;
  tcflag_t c_oflag;
  tcflag_t c_cflag;
  tcflag_t c_lflag;
  cc_t c_line;
  cc_t c_cc[19];
};
static_assert(sizeof(KernelModes) == 36);

int SetModesNow(int fd, const termios& modes) {
  KernelModes kernel{};
  // The C library's own flag in the input modes (a zero input speed) is not the kernel's.
  constexpr tcflag_t kLibraryOnly = 0x80000000u;
  kernel.c_iflag = modes.c_iflag & ~kLibraryOnly;
  kernel.c_oflag = modes.c_oflag;
  kernel.c_cflag = modes.c_cflag;
  kernel.c_lflag = modes.c_lflag;
  kernel.c_line = modes.c_line;
  for (std::size_t i = 0; i < std::size(kernel.c_cc); ++i) kernel.c_cc[i] = modes.c_cc[i];
  return ioctl(fd, TCSETS, &kernel);
}
#else
int SetModesNow(int fd, const termios& modes) { return tcsetattr(fd, TCSANOW, &modes); }
#endif

constexpr int kHandledSignals[] = {SIGTERM, SIGHUP, SIGQUIT, SIGINT, SIGABRT, SIGTSTP, SIGCONT};

// What the handlers need to put the terminal back, kept where an async-signal handler may read
// it: the session that holds the handlers fills it.
struct SignalMirror {
  volatile sig_atomic_t active = 0;
  int inputFd = -1;
  int outputFd = -1;
  termios saved{};
  termios raw{};
  volatile sig_atomic_t haveModes = 0;
  volatile sig_atomic_t rawOn = 0;
  volatile sig_atomic_t cursorHidden = 0;
  volatile sig_atomic_t alternateScreen = 0;
  volatile sig_atomic_t attributes = 0;
  volatile sig_atomic_t autowrapOff = 0;
  volatile sig_atomic_t resumed = 0;
  struct sigaction previous[std::size(kHandledSignals)];
  bool replaced[std::size(kHandledSignals)] = {};  // ours was set in place of previous
};
SignalMirror g_mirror;

ScreenChanges MirroredChanges() {
  return {.attributes = g_mirror.attributes != 0,
          .alternateScreen = g_mirror.alternateScreen != 0,
          .cursorHidden = g_mirror.cursorHidden != 0,
          .autowrapOff = g_mirror.autowrapOff != 0};
}

// Only async-signal-safe calls.
void RestoreFromMirror() {
  if (!g_mirror.active) return;
  char bytes[kRestoreBytes];
  WriteAllFromSignal(g_mirror.outputFd, bytes, RestoreBytes(MirroredChanges(), bytes));
  if (g_mirror.haveModes && g_mirror.rawOn) {
    SetModesNow(g_mirror.inputFd, g_mirror.saved);
  }
}

// The terminal as the holder had it, after the process was stopped and goes on.
void ReapplyAfterStop() {
  if (!g_mirror.active) return;
  if (g_mirror.haveModes && g_mirror.rawOn) {
    SetModesNow(g_mirror.inputFd, g_mirror.raw);
  }
  char bytes[kRestoreBytes];
  WriteAllFromSignal(g_mirror.outputFd, bytes, ReapplyBytes(MirroredChanges(), bytes));
  g_mirror.resumed = 1;
}

// A signal that the caller ignores, come to ours in the moment before its own action is put back
// (TerminalSession::InstallHandlers): ignored, as the caller would.
bool CallerIgnores(int signal) {
  if (signal == SIGCONT || signal == SIGABRT) return false;
  for (std::size_t i = 0; i < std::size(kHandledSignals); ++i) {
    if (kHandledSignals[i] == signal) return g_mirror.previous[i].sa_handler == SIG_IGN;
  }
  return false;
}

void OnSignal(int signal) {
  const int savedErrno = errno;
  if (CallerIgnores(signal)) return;
  if (signal == SIGCONT) {
    ReapplyAfterStop();
    errno = savedErrno;
    return;
  }
  RestoreFromMirror();
  struct sigaction defaultAction {};
  defaultAction.sa_handler = SIG_DFL;
  sigemptyset(&defaultAction.sa_mask);
  struct sigaction ours {};
  sigaction(signal, &defaultAction, &ours);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(signal);
  if (signal != SIGTSTP) _exit(128 + signal);
  // Going on after SIGCONT (or at once, where the stop was discarded because the process group
  // is orphaned): the handler again, and the terminal as the holder had it.
  sigaction(SIGTSTP, &ours, nullptr);
  ReapplyAfterStop();
  errno = savedErrno;
}

}  // namespace

TerminalSession::TerminalSession(int inputFd, int outputFd)
    : inputFd_(inputFd), outputFd_(outputFd) {
  haveModes_ = tcgetattr(inputFd_, &saved_) == 0;
}

TerminalSession::~TerminalSession() {
  LeaveRaw();
  RemoveHandlers();
}

bool TerminalSession::InstallHandlers() {
  if (ownsHandlers_) return true;
  if (g_mirror.active) return false;
  g_mirror.inputFd = inputFd_;
  g_mirror.outputFd = outputFd_;
  if (haveModes_) g_mirror.saved = saved_;
  g_mirror.haveModes = haveModes_ ? 1 : 0;
  g_mirror.rawOn = 0;
  g_mirror.cursorHidden = 0;
  g_mirror.alternateScreen = 0;
  g_mirror.attributes = 0;
  g_mirror.autowrapOff = 0;
  g_mirror.resumed = 0;
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  for (int s : kHandledSignals) sigaddset(&action.sa_mask, s);
  action.sa_flags = 0;  // no SA_RESTART: a wait for a key wakes up and sees the change
  // Each is set with the one call that also gives the action it replaces. A signal the caller
  // ignores (nohup, a background job's SIGINT and SIGQUIT) is put back to ignored at once, and
  // one that reaches ours in between is ignored there (CallerIgnores). An abort ends the process
  // all the same, so its handler is always there.
  for (std::size_t i = 0; i < std::size(kHandledSignals); ++i) {
    const int signal = kHandledSignals[i];
    struct sigaction& previous = g_mirror.previous[i];
    sigaction(signal, &action, &previous);
    g_mirror.replaced[i] = signal == SIGCONT || signal == SIGABRT || previous.sa_handler != SIG_IGN;
    if (!g_mirror.replaced[i]) sigaction(signal, &previous, nullptr);
  }
  g_mirror.active = 1;
  ownsHandlers_ = true;
  return true;
}

void TerminalSession::DeactivateHandlers() {
  if (!ownsHandlers_) return;
  g_mirror.active = 0;
  ownsHandlers_ = false;
}

void TerminalSession::RemoveHandlers() {
  if (!ownsHandlers_) return;
  g_mirror.active = 0;
  for (std::size_t i = 0; i < std::size(kHandledSignals); ++i) {
    // An ignored signal was left as it was.
    if (g_mirror.replaced[i]) sigaction(kHandledSignals[i], &g_mirror.previous[i], nullptr);
  }
  ownsHandlers_ = false;
}

bool TerminalSession::EnterRaw(const termios& raw) {
  if (!haveModes_) {
    errno = ENOTTY;
    return false;
  }
  if (ownsHandlers_) {
    g_mirror.raw = raw;
    g_mirror.rawOn = 1;
  }
  // TCSANOW: type-ahead stays in the input queue as keys.
  if (SetModesNow(inputFd_, raw) != 0) {
    if (ownsHandlers_ && !raw_) g_mirror.rawOn = 0;
    return false;
  }
  raw_ = true;
  return true;
}

void TerminalSession::LeaveRaw() {
  if (!raw_) return;
  SetModesNow(inputFd_, saved_);
  raw_ = false;
  if (ownsHandlers_) g_mirror.rawOn = 0;
}

bool TerminalSession::WriteAll(std::string_view bytes) {
  // The terminal may have been left without blocking by another program that shares it.
  return WriteAllToTerminal(outputFd_, bytes.data(), bytes.size(), WhenFull::Wait);
}

bool TerminalSession::WriteChanging(std::string_view bytes, const ScreenChanges& after) {
  if (ownsHandlers_) {
    g_mirror.attributes = g_mirror.attributes || after.attributes ? 1 : 0;
    g_mirror.alternateScreen = g_mirror.alternateScreen || after.alternateScreen ? 1 : 0;
    g_mirror.autowrapOff = g_mirror.autowrapOff || after.autowrapOff ? 1 : 0;
    g_mirror.cursorHidden = after.cursorHidden ? 1 : 0;
  }
  const bool written = WriteAll(bytes);
  if (ownsHandlers_) {
    g_mirror.attributes = after.attributes ? 1 : 0;
    g_mirror.alternateScreen = after.alternateScreen ? 1 : 0;
    g_mirror.autowrapOff = after.autowrapOff ? 1 : 0;
  }
  return written;
}

void TerminalSession::Restore() {
  if (ownsHandlers_) {
    RestoreFromMirror();
    g_mirror.attributes = 0;
    g_mirror.alternateScreen = 0;
    g_mirror.autowrapOff = 0;
    g_mirror.cursorHidden = 0;
    g_mirror.rawOn = 0;
  } else if (raw_) {
    SetModesNow(inputFd_, saved_);
  }
  raw_ = false;
}

void TerminalSession::RestoreFromFault() { RestoreFromMirror(); }

bool TerminalSession::Resumed() { return g_mirror.resumed != 0; }

namespace {

volatile sig_atomic_t g_resized = 0;
bool g_watchingResizes = false;
struct sigaction g_previousResize {};

void OnResize(int) { g_resized = 1; }

}  // namespace

void TerminalSession::WatchResizes() {
  if (g_watchingResizes) return;
  struct sigaction action {};
  action.sa_handler = OnResize;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a wait for a key wakes up and sees the resize
  g_resized = 0;
  // Set with the one call that gives the action before, which an ignored SIGWINCH gets back.
  struct sigaction previous {};
  sigaction(SIGWINCH, &action, &previous);
  if (previous.sa_handler == SIG_IGN) {
    sigaction(SIGWINCH, &previous, nullptr);
    return;
  }
  g_previousResize = previous;
  g_watchingResizes = true;
}

void TerminalSession::StopWatchingResizes() {
  if (!g_watchingResizes) return;
  sigaction(SIGWINCH, &g_previousResize, nullptr);
  g_watchingResizes = false;
}

bool TerminalSession::Resized() { return g_resized != 0; }

bool TerminalSession::TakeResized() {
  if (g_resized == 0) return false;
  g_resized = 0;
  return true;
}

void TerminalSession::ClearResumed() { g_mirror.resumed = 0; }

}  // namespace vek
