// Which descriptors are the run's terminal: the same device, or, when the terminal is /dev/tty,
// a terminal of the process's session (its controlling terminal).
#include "platform/terminal/open_terminal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include "pseudo_terminal.h"
#include "test_helpers.h"

namespace vek {
namespace {

TEST(TerminalHandles, TheSameDeviceAndNothingElse) {
  PseudoTerminal pty;
  PseudoTerminal other;
  const int again = open(ptsname(pty.Master()), O_RDWR | O_NOCTTY);
  ASSERT_GE(again, 0);
  const int null = open("/dev/null", O_RDWR);
  ASSERT_GE(null, 0);
  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  TerminalHandles terminal(pty.Slave());
  EXPECT_TRUE(terminal.Holds(again));
  EXPECT_TRUE(terminal.Holds(pty.Slave()));
  EXPECT_FALSE(terminal.Holds(other.Slave()));
  EXPECT_FALSE(terminal.Holds(null));
  EXPECT_FALSE(terminal.Holds(fileno(file)));
  EXPECT_FALSE(terminal.Holds(-1));
  EXPECT_EQ(terminal.ProcessSession(), static_cast<long>(getsid(0)));
  // A terminal whose status cannot be read holds nothing.
  EXPECT_FALSE(TerminalHandles(-1).Holds(pty.Slave()));
  std::fclose(file);
  close(null);
  close(again);
}

// In a session of its own with the pty as its controlling terminal, /dev/tty holds the pty (its
// session is the process's) and not another terminal.
TEST(TerminalHandles, DevTtyHoldsTheControllingTerminal) {
  PseudoTerminal pty;
  PseudoTerminal other;
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (setsid() < 0 || ioctl(pty.Slave(), TIOCSCTTY, 0) != 0) _exit(90);
    const int tty = open("/dev/tty", O_RDWR | O_NOCTTY);
    if (tty < 0) _exit(91);
    TerminalHandles terminal(tty);
    if (!terminal.Holds(pty.Slave())) _exit(92);
    if (terminal.Holds(other.Slave())) _exit(93);
    if (terminal.ProcessSession() != static_cast<long>(getpid())) _exit(94);
    _exit(0);
  }
  ExpectChildSucceeds(child);
}

}  // namespace
}  // namespace vek
