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

#include "platform/sequences/sequences.h"
#include "platform/terminal/terminal_input.h"
#include "platform/terminal/terminal_session.h"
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

volatile std::sig_atomic_t g_resized = 0;

void OnResize(int) { g_resized = 1; }

void InstallResizeHandler(void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a resize ends a poll at once
  sigaction(SIGWINCH, &action, nullptr);
}

// Everything the watch changes on the screen while it holds the terminal: the attributes as the
// machine's cells set them, the alternate screen, autowrap off, the cursor hidden but where the
// machine shows its own.
constexpr ScreenChanges kHeldScreen{true, true, true, true};

// The terminal's modes while the watch holds it, and the way back. The session's handlers give
// the terminal back on SIGINT, SIGTERM, SIGHUP and SIGQUIT and end the watch as the signal does;
// on SIGTSTP before the stop, taking it again on SIGCONT.
class WatchTerminal {
 public:
  WatchTerminal() : session_(STDIN_FILENO, STDOUT_FILENO) {}
  WatchTerminal(const WatchTerminal&) = delete;
  WatchTerminal& operator=(const WatchTerminal&) = delete;
  ~WatchTerminal() { Leave(); }

  // Raw input, the alternate screen, autowrap off, the cursor hidden. False with errno set when
  // the terminal's modes cannot be read or set.
  bool Enter() {
    if (!session_.HaveModes()) {
      errno = ENOTTY;
      return false;
    }
    termios raw = session_.SavedModes();
    cfmakeraw(&raw);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    session_.InstallHandlers();
    SetCutShortRestore(TerminalSession::RestoreFromFault);
    if (!session_.EnterRaw(raw)) return false;
    active_ = true;
    std::string enter;
    for (const Seq name : {Seq::AlternateScreenOn, Seq::AutowrapOff, Seq::HideCursor,
                           Seq::ResetAttributes, Seq::EraseDisplay}) {
      Append(enter, name);
    }
    session_.WriteChanging(enter, kHeldScreen);
    return true;
  }

  // Puts back what Enter changed (CAN first, so that a sequence cut short cannot swallow the
  // bytes that follow); does nothing when the terminal is not held.
  void Leave() {
    if (!active_) return;
    active_ = false;
    session_.Restore();
    session_.RemoveHandlers();
  }

  // False when the terminal is gone.
  bool Write(std::string_view bytes) { return session_.WriteChanging(bytes, kHeldScreen); }

 private:
  TerminalSession session_;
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

enum class Ending { QuitKey, TerminalGone };

class Watch {
 public:
  Watch(MachineFile& machine, std::string status) : machine_(machine), view_(std::move(status)) {}

  Ending Run(WatchTerminal& terminal) {
    ReadTerminalSize(view_);
    auto nextFrame = Clock::now();
    auto lastInput = Clock::now();
    for (;;) {
      if (TerminalSession::Resumed()) {
        // Going on after a stop: the session took the terminal again; all of it is drawn anew.
        TerminalSession::ClearResumed();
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
        if (!bytes.empty() && !terminal.Write(bytes)) return Ending::TerminalGone;
        nextFrame = now + kFrameInterval;
      }

      auto wake = nextFrame;
      if (decoder_.Incomplete()) wake = std::min(wake, lastInput + kEscapeWait);
      const auto waitMs = std::chrono::duration_cast<milliseconds>(wake - Clock::now()).count();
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

int RunWatch(MachineFile& machine) {
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
    std::fputs("vekscreen: watch needs a terminal on standard input and standard output\n", stderr);
    return 1;
  }

  InstallResizeHandler(OnResize);
  Ending ending;
  {
    WatchTerminal terminal;
    if (!terminal.Enter()) {
      std::fprintf(stderr, "vekscreen: watch cannot set the terminal's modes: %s\n",
                   std::strerror(errno));
      return 1;
    }
    Watch watch(machine,
                "vekscreen watch " + PrintableText(machine.Path()) + " \u2014 Ctrl-] quits");
    try {
      ending = watch.Run(terminal);
    } catch (...) {
      terminal.Leave();
      throw;
    }
  }
  InstallResizeHandler(SIG_DFL);

  switch (ending) {
    case Ending::QuitKey:
      return 0;
    case Ending::TerminalGone:
      std::fputs("vekscreen: watch: the terminal went away\n", stderr);
      return 1;
  }
  return 1;
}

}  // namespace vek::tools
