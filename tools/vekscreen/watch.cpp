// vekscreen watch: the machine's screen live in this terminal, and this terminal's keyboard as the
// machine's keyboard.
//
// The terminal is taken over for the whole watch: raw input (set with TCSANOW, so type-ahead
// stays), the alternate screen, autowrap off, the cursor shown only where the machine shows its
// own. The machine is polled about 30 times a second and only what changed is drawn (see
// WatchView). Typed keys are decoded into PC keys and pushed into the machine's keyboard; Ctrl-]
// never reaches the machine, it ends the watch. Every way out (the quit key, SIGINT, SIGTERM,
// SIGHUP, SIGQUIT, a terminal that hangs up) puts the terminal's modes back as they were;
// SIGTSTP puts them back before the stop and takes the terminal again on SIGCONT.
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <deque>
#include <string>
#include <string_view>
#include <utility>

#include "platform/terminal/terminal_input.h"
#include "vekscreen/monitor.h"
#include "vekscreen/watch_view.h"

namespace vek::tools {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr std::uint8_t kQuitByte = 0x1D;  // Ctrl-]
constexpr milliseconds kFrameInterval{33};
constexpr milliseconds kEscapeWait{30};  // a lone Esc is the Esc key after this long
// Keys typed while the machine's keyboard buffer is full wait here; beyond this many they are
// dropped, so a watch that nobody reads from never grows without end.
constexpr std::size_t kMaxWaitingKeys = 4096;

volatile std::sig_atomic_t g_quitSignal = 0;  // SIGINT, SIGTERM, SIGHUP or SIGQUIT arrived
volatile std::sig_atomic_t g_stopRequested = 0;
volatile std::sig_atomic_t g_resized = 0;

void OnSignal(int signal) {
  switch (signal) {
    case SIGTSTP: g_stopRequested = 1; break;
    case SIGWINCH:
    case SIGCONT: g_resized = 1; break;
    default: g_quitSignal = signal; break;
  }
}

constexpr int kHandledSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP, SIGCONT, SIGWINCH};

void InstallHandler(int signal, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a signal ends a poll or a write at once
  sigaction(signal, &action, nullptr);
}

// Writes all of `bytes` to the terminal. False when the terminal is gone, or when a quit signal
// interrupted the write (the caller then leaves at once).
bool WriteAll(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = write(STDOUT_FILENO, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) {
      if (g_quitSignal != 0) return false;
      continue;
    }
    if (written <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

// The modes to put back when the machine file is cut short under the watch: the fault ends the
// process from its signal handler, which can only use what is set aside here.
termios g_savedModes{};
volatile std::sig_atomic_t g_terminalTaken = 0;
constexpr std::string_view kLeaveSequence = "\x18\x1b[0m\x1b[?7h\x1b[?25h\x1b[?1049l";

void RestoreTerminalOnFault() {
  if (g_terminalTaken == 0) return;
  g_terminalTaken = 0;
  const ssize_t ignored = write(STDOUT_FILENO, kLeaveSequence.data(), kLeaveSequence.size());
  (void)ignored;
  tcsetattr(STDIN_FILENO, TCSANOW, &g_savedModes);
}

// The terminal's modes while the watch holds it, and the way back.
class TerminalSession {
 public:
  TerminalSession() = default;
  TerminalSession(const TerminalSession&) = delete;
  TerminalSession& operator=(const TerminalSession&) = delete;
  ~TerminalSession() { Leave(); }

  // Raw input, the alternate screen, autowrap off, the cursor hidden. False with errno set when
  // the terminal's modes cannot be read or set.
  bool Enter() {
    if (tcgetattr(STDIN_FILENO, &saved_) != 0) return false;
    termios raw = saved_;
    cfmakeraw(&raw);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    g_savedModes = saved_;
    SetCutShortRestore(RestoreTerminalOnFault);
    if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) != 0) return false;
    active_ = true;
    g_terminalTaken = 1;
    WriteAll("\x1b[?1049h\x1b[?7l\x1b[?25l\x1b[0m\x1b[2J");
    return true;
  }

  // Puts back what Enter changed; does nothing when the session is not active. CAN first, so
  // that a sequence cut short by a signal cannot swallow the bytes that follow.
  void Leave() {
    if (!active_) return;
    active_ = false;
    const std::sig_atomic_t pending = g_quitSignal;
    g_quitSignal = 0;  // lets WriteAll finish these bytes even if a signal came
    g_terminalTaken = 0;
    WriteAll(kLeaveSequence);
    tcsetattr(STDIN_FILENO, TCSANOW, &saved_);
    if (g_quitSignal == 0) g_quitSignal = pending;
  }

 private:
  termios saved_{};
  bool active_ = false;
};

void ReadTerminalSize(WatchView& view) {
  winsize size{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
    view.SetTerminalSize(size.ws_row, size.ws_col);
  } else {
    view.SetTerminalSize(24, 80);
  }
}

// The key as this machine's keyboard gives it: a keyboard without the separate cursor block has
// those keys only on the keypad, with the character code 0x00.
KeyCode ForKeyboard(const MachineRecord& machine, KeyCode key) {
  if (!machine.enhancedKeyboard && key.character == 0xE0 && key.scan != 0) key.character = 0x00;
  return key;
}

enum class Ending { QuitKey, Signal, TerminalGone };

class Watch {
 public:
  Watch(MachineFile& machine, std::string status) : machine_(machine), view_(std::move(status)) {}

  Ending Run(TerminalSession& session) {
    ReadTerminalSize(view_);
    auto nextFrame = Clock::now();
    auto lastInput = Clock::now();
    for (;;) {
      if (g_quitSignal != 0) return Ending::Signal;
      if (g_stopRequested != 0) {
        g_stopRequested = 0;
        session.Leave();
        InstallHandler(SIGTSTP, SIG_DFL);
        raise(SIGTSTP);  // stopped here until SIGCONT
        InstallHandler(SIGTSTP, OnSignal);
        if (!session.Enter()) return Ending::TerminalGone;
        g_resized = 1;
      }
      if (g_resized != 0) {
        g_resized = 0;
        ReadTerminalSize(view_);
        view_.Invalidate();
      }

      const auto now = Clock::now();
      if (now >= nextFrame) {
        std::string bytes;
        view_.Update(std::as_const(machine_).Record(), bytes);
        if (!bytes.empty() && !WriteAll(bytes)) {
          return g_quitSignal != 0 ? Ending::Signal : Ending::TerminalGone;
        }
        nextFrame = now + kFrameInterval;
      }

      auto wake = nextFrame;
      if (decoder_.Incomplete()) wake = std::min(wake, lastInput + kEscapeWait);
      const auto waitMs =
          std::chrono::duration_cast<milliseconds>(wake - Clock::now()).count();
      pollfd input{STDIN_FILENO, POLLIN, 0};
      const int ready = poll(&input, 1, static_cast<int>(std::max<long long>(waitMs, 0) + 1));
      if (ready < 0 && errno != EINTR) return Ending::TerminalGone;
      if (ready > 0) {
        if ((input.revents & POLLIN) == 0) return Ending::TerminalGone;  // hang-up or error
        std::uint8_t buffer[4096];
        const ssize_t got = read(STDIN_FILENO, buffer, sizeof buffer);
        if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN)) {
          return Ending::TerminalGone;
        }
        for (ssize_t i = 0; i < got; ++i) {
          if (buffer[i] == kQuitByte) {
            // Keys typed before the quit key still reach the machine.
            TakeDecodedKeys();
            PushWaitingKeys();
            return Ending::QuitKey;
          }
          decoder_.Feed(buffer[i]);
        }
        if (got > 0) lastInput = Clock::now();
      }
      if (decoder_.Incomplete() && Clock::now() - lastInput >= kEscapeWait) decoder_.Expire();
      TakeDecodedKeys();
      PushWaitingKeys();
    }
  }

 private:
  void TakeDecodedKeys() {
    while (const auto item = decoder_.Next()) {
      if (item->kind != TerminalInput::Kind::Key) continue;
      if (waiting_.size() < kMaxWaitingKeys) {
        waiting_.push_back(ForKeyboard(std::as_const(machine_).Record(), item->key));
      }
    }
  }

  // Only as many keys as the buffer has room for, so the watch never sleeps on a full buffer
  // (a key pusher elsewhere may still fill it first; then this waits until the run makes room).
  void PushWaitingKeys() {
    while (!waiting_.empty() && machine_.KeysWaiting() < kKeyboardRingKeys) {
      machine_.PushKey(waiting_.front());
      waiting_.pop_front();
    }
  }

  MachineFile& machine_;
  WatchView view_;
  TerminalInputDecoder decoder_;
  std::deque<KeyCode> waiting_;
};

}  // namespace

int RunWatch(MachineFile& machine, std::span<const std::string> arguments) {
  if (!arguments.empty()) {
    std::fprintf(stderr, "vekscreen: watch takes no arguments (got \"%s\")\n",
                 PrintableText(arguments[0]).c_str());
    return 1;
  }
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
    std::fputs("vekscreen: watch needs a terminal on standard input and standard output\n",
               stderr);
    return 1;
  }

  for (int signal : kHandledSignals) InstallHandler(signal, OnSignal);
  Ending ending;
  {
    TerminalSession session;
    if (!session.Enter()) {
      std::fprintf(stderr, "vekscreen: watch cannot set the terminal's modes: %s\n",
                   std::strerror(errno));
      return 1;
    }
    Watch watch(machine, "vekscreen watch " + PrintableText(machine.Path()) +
                             " \u2014 Ctrl-] quits");
    try {
      ending = watch.Run(session);
    } catch (...) {
      session.Leave();
      throw;
    }
  }
  for (int signal : kHandledSignals) InstallHandler(signal, SIG_DFL);

  switch (ending) {
    case Ending::QuitKey: return 0;
    case Ending::Signal:
      // The terminal is back; the signal now ends the process as it would have.
      raise(static_cast<int>(g_quitSignal));
      return 1;
    case Ending::TerminalGone:
      std::fputs("vekscreen: watch: the terminal went away\n", stderr);
      return 1;
  }
  return 1;
}

}  // namespace vek::tools
