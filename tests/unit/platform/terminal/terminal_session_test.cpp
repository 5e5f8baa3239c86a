// The terminal session on a pseudo-terminal: the saved modes come back after raw input, after a
// signal that ends the process, and around a stop; the screen changes are undone on the way out.
#include "platform/terminal/terminal_session.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "pseudo_terminal.h"
#include "test_helpers.h"

namespace vek {
namespace {

termios RawFrom(termios modes) {
  cfmakeraw(&modes);
  modes.c_cc[VMIN] = 1;
  modes.c_cc[VTIME] = 0;
  return modes;
}

bool SameModes(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag;
}

ScreenChanges Everything() { return {true, true, true, true}; }

TEST(TerminalSession, RawInputComesAndGoesAndTypeAheadStays) {
  PseudoTerminal pty;
  const termios before = pty.Modes();
  ASSERT_NE(before.c_lflag & ICANON, 0u);
  {
    TerminalSession session(pty.Slave(), pty.Slave());
    ASSERT_TRUE(session.HaveModes());
    ASSERT_TRUE(session.EnterRaw(RawFrom(session.SavedModes())));
    EXPECT_TRUE(session.Raw());
    EXPECT_EQ(pty.Modes().c_lflag & (ICANON | ECHO | ISIG), 0u);
    session.LeaveRaw();
    EXPECT_FALSE(session.Raw());
    EXPECT_TRUE(SameModes(pty.Modes(), before));
    // Raw again, and the session's end puts the modes back by itself.
    ASSERT_TRUE(session.EnterRaw(RawFrom(session.SavedModes())));
  }
  EXPECT_TRUE(SameModes(pty.Modes(), before));
}

TEST(TerminalSession, WithoutModesRawInputIsRefused) {
  const int null = open("/dev/null", O_RDWR);
  ASSERT_GE(null, 0);
  TerminalSession session(null, null);
  EXPECT_FALSE(session.HaveModes());
  EXPECT_FALSE(session.EnterRaw(termios{}));
  EXPECT_FALSE(session.Raw());
  close(null);
}

TEST(TerminalSession, RestoreUndoesOnlyWhatWasChanged) {
  struct Case {
    const char* name;
    ScreenChanges changes;
    std::vector<std::string> present;
    std::vector<std::string> absent;
  };
  const Case cases[] = {
      {"nothing", {}, {"\x18", "\x1b[?25h"}, {"\x1b[?1049l", "\x1b[0m", "\x1b[?7h"}},
      {"everything", Everything(), {"\x18", "\x1b[?1049l", "\x1b[0m", "\x1b[?7h", "\x1b[?25h"}, {}},
      {"attributes", {true, false, false, false}, {"\x1b[0m"}, {"\x1b[?1049l", "\x1b[?7h"}},
  };
  for (const Case& c : cases) {
    PseudoTerminal pty;
    const termios before = pty.Modes();
    TerminalSession session(pty.Slave(), pty.Slave());
    ASSERT_TRUE(session.InstallHandlers()) << c.name;
    ASSERT_TRUE(session.EnterRaw(RawFrom(session.SavedModes())));
    ASSERT_TRUE(session.WriteChanging("x", c.changes));
    pty.Written(50);
    session.Restore();
    const std::string out = pty.Written(50);
    for (const auto& s : c.present) EXPECT_NE(out.find(s), std::string::npos) << c.name;
    for (const auto& s : c.absent) EXPECT_EQ(out.find(s), std::string::npos) << c.name;
    EXPECT_TRUE(SameModes(pty.Modes(), before)) << c.name;
    // A second restore has nothing left to undo on the screen.
    session.Restore();
    EXPECT_EQ(pty.Written(50).find("\x1b[?1049l"), std::string::npos) << c.name;
    session.RemoveHandlers();
  }
}

TEST(TerminalSession, OneSessionAtATimeHoldsTheHandlers) {
  PseudoTerminal pty;
  TerminalSession first(pty.Slave(), pty.Slave());
  TerminalSession second(pty.Slave(), pty.Slave());
  ASSERT_TRUE(first.InstallHandlers());
  EXPECT_FALSE(second.InstallHandlers());
  first.RemoveHandlers();
  EXPECT_TRUE(second.InstallHandlers());
  second.RemoveHandlers();
}

// A child holds the terminal raw with the alternate screen shown, then gets `signal`.
pid_t HoldThenSignal(const PseudoTerminal& pty, int signal) {
  const pid_t child = fork();
  if (child != 0) return child;
  // A group of its own, whose parent is in another group of the session: never orphaned, so a
  // stop stops it.
  setpgid(0, 0);
  TerminalSession session(pty.Slave(), pty.Slave());
  if (!session.InstallHandlers()) _exit(90);
  if (!session.EnterRaw(RawFrom(session.SavedModes()))) _exit(91);
  if (!session.WriteChanging("\x1b[?1049h\x1b[?25l", Everything())) _exit(92);
  kill(getpid(), signal);
  // Only a stop comes back here, and then the session holds the terminal again.
  if (!TerminalSession::Resumed()) _exit(93);
  termios now{};
  tcgetattr(pty.Slave(), &now);
  if ((now.c_lflag & ICANON) != 0) _exit(94);
  _exit(0);
}

TEST(TerminalSession, EndingSignalsGiveTheTerminalBackAndEndTheProcessAsTheyDo) {
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGABRT}) {
    PseudoTerminal pty;
    const termios before = pty.Modes();
    const pid_t child = HoldThenSignal(pty, signal);
    ASSERT_GT(child, 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << strsignal(signal) << " status " << status;
    EXPECT_EQ(WTERMSIG(status), signal);
    EXPECT_TRUE(SameModes(pty.Modes(), before)) << strsignal(signal);
    const std::string out = pty.Written(50);
    const auto left = out.find("\x1b[?1049l");
    ASSERT_NE(left, std::string::npos) << strsignal(signal);
    EXPECT_GT(left, out.find("\x1b[?1049h"));
    EXPECT_NE(out.find("\x1b[?25h", left), std::string::npos);
    EXPECT_NE(out.find("\x1b[?7h", left), std::string::npos);
  }
}

TEST(TerminalSession, AStopGivesTheTerminalBackAndGoingOnTakesItAgain) {
  PseudoTerminal pty;
  const termios before = pty.Modes();
  const pid_t child = HoldThenSignal(pty, SIGTSTP);
  ASSERT_GT(child, 0);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, WUNTRACED), child);
  ASSERT_TRUE(WIFSTOPPED(status)) << "status " << status;
  EXPECT_TRUE(SameModes(pty.Modes(), before));
  const std::string stopped = pty.Written(50);
  EXPECT_NE(stopped.find("\x1b[?1049l"), std::string::npos);
  kill(child, SIGCONT);
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  const std::string resumed = pty.Written(50);
  EXPECT_NE(resumed.find("\x1b[?1049h"), std::string::npos);
  EXPECT_NE(resumed.find("\x1b[?7l"), std::string::npos);
  EXPECT_NE(resumed.find("\x1b[?25l"), std::string::npos);
}

// An exception that nothing catches ends the process as an abort does, and the terminal is given
// back first, as for the ending signals.
TEST(TerminalSession, AnUncaughtExceptionGivesTheTerminalBack) {
  PseudoTerminal pty;
  const termios before = pty.Modes();
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    TerminalSession session(pty.Slave(), pty.Slave());
    if (!session.InstallHandlers()) _exit(90);
    if (!session.EnterRaw(RawFrom(session.SavedModes()))) _exit(91);
    if (!session.WriteChanging("\x1b[?1049h\x1b[?25l", Everything())) _exit(92);
    // As a picture's buffer that cannot be had would, with nothing to catch it (the test
    // framework would, outside this function that lets nothing through).
    void (*volatile allocate)() = [] { throw std::bad_alloc(); };
    [&]() noexcept { allocate(); }();
    _exit(93);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
  EXPECT_EQ(WTERMSIG(status), SIGABRT);
  EXPECT_TRUE(SameModes(pty.Modes(), before));
  const std::string out = pty.Written(50);
  EXPECT_NE(out.find("\x1b[?1049l"), std::string::npos);
  EXPECT_NE(out.find("\x1b[?25h"), std::string::npos);
}

// A signal the caller ignores (nohup's SIGHUP, a background job's SIGINT and SIGQUIT) is still
// ignored while the session holds the terminal: the process goes on raw, and gets it back ignored.
TEST(TerminalSession, SignalsIgnoredAtTheStartStayIgnored) {
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP}) {
    PseudoTerminal pty;
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      setpgid(0, 0);
      ::signal(signal, SIG_IGN);
      TerminalSession session(pty.Slave(), pty.Slave());
      if (!session.InstallHandlers()) _exit(90);
      if (!session.EnterRaw(RawFrom(session.SavedModes()))) _exit(91);
      kill(getpid(), signal);
      termios now{};
      tcgetattr(pty.Slave(), &now);
      if ((now.c_lflag & ICANON) != 0) _exit(92);
      session.RemoveHandlers();
      struct sigaction after {};
      sigaction(signal, nullptr, &after);
      _exit(after.sa_handler == SIG_IGN ? 0 : 93);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, WUNTRACED), child);
    if (WIFSTOPPED(status)) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
    }
    ASSERT_TRUE(WIFEXITED(status)) << strsignal(signal) << " status " << status;
    EXPECT_EQ(WEXITSTATUS(status), 0) << strsignal(signal);
  }
}

// The handlers go in with the signals held for a moment: the caller's mask is as it was after
// the installing and after the removing, a handler of the caller's own comes back, and a signal
// that was waiting, blocked and ignored, when the handlers went in is still ignored when the
// caller lets it through (ours never had it, which would have ended the process).
TEST(TerminalSession, InstallingKeepsTheMaskAndNeverTakesAnIgnoredSignal) {
  PseudoTerminal pty;
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    setpgid(0, 0);
    ::signal(SIGHUP, SIG_IGN);
    struct sigaction own {};
    own.sa_handler = [](int) {};
    sigemptyset(&own.sa_mask);
    sigaction(SIGTERM, &own, nullptr);
    sigset_t blocked;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGHUP);
    sigaddset(&blocked, SIGQUIT);
    sigprocmask(SIG_BLOCK, &blocked, nullptr);
    kill(getpid(), SIGHUP);  // waits, blocked and ignored
    const auto maskIsTheCallers = [] {
      sigset_t now;
      sigprocmask(SIG_BLOCK, nullptr, &now);
      return sigismember(&now, SIGHUP) == 1 && sigismember(&now, SIGQUIT) == 1 &&
             sigismember(&now, SIGINT) == 0 && sigismember(&now, SIGTERM) == 0 &&
             sigismember(&now, SIGTSTP) == 0 && sigismember(&now, SIGCONT) == 0;
    };
    TerminalSession session(pty.Slave(), pty.Slave());
    if (!session.InstallHandlers()) _exit(90);
    if (!maskIsTheCallers()) _exit(91);
    struct sigaction now {};
    sigaction(SIGTERM, nullptr, &now);
    if (now.sa_handler == own.sa_handler) _exit(92);  // the session's handler is in
    sigaction(SIGHUP, nullptr, &now);
    if (now.sa_handler != SIG_IGN) _exit(93);
    sigprocmask(SIG_UNBLOCK, &blocked, nullptr);  // the waiting SIGHUP, if any, comes now
    sigprocmask(SIG_BLOCK, &blocked, nullptr);
    session.RemoveHandlers();
    if (!maskIsTheCallers()) _exit(94);
    sigaction(SIGTERM, nullptr, &now);
    if (now.sa_handler != own.sa_handler) _exit(95);
    sigaction(SIGHUP, nullptr, &now);
    _exit(now.sa_handler == SIG_IGN ? 0 : 96);
  }
  ExpectChildSucceeds(child);
}

}  // namespace
}  // namespace vek
