// The one write-everything loop: every byte through a descriptor that takes a few at a time, and
// the error that stops it.
#include "platform/host/write_all.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <thread>

namespace vek {
namespace {

struct Pipe {
  Pipe() { EXPECT_EQ(pipe(fds), 0); }
  ~Pipe() {
    for (int fd : fds) {
      if (fd >= 0) close(fd);
    }
  }
  int fds[2] = {-1, -1};
};

std::string Bytes(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>('a' + i % 26);
  return bytes;
}

// A pipe holds far less than this, so the write goes through in pieces while the reader drains it.
TEST(WriteAll, EveryByteThroughAPipeInPieces) {
  for (const WhenFull whenFull : {WhenFull::Fail, WhenFull::Wait}) {
    Pipe pipe;
    const std::string sent = Bytes(1 << 20);
    std::string received;
    std::thread reader([&] {
      char buffer[4096];
      for (ssize_t n; (n = read(pipe.fds[0], buffer, sizeof buffer)) > 0;)
        received.append(buffer, n);
    });
    EXPECT_EQ(WriteAllOrError(pipe.fds[1], sent.data(), sent.size(), whenFull), 0);
    close(pipe.fds[1]);
    pipe.fds[1] = -1;
    reader.join();
    EXPECT_EQ(received, sent);
  }
}

TEST(WriteAll, AFullDescriptorFailsOrIsWaitedFor) {
  Pipe pipe;
  ASSERT_EQ(fcntl(pipe.fds[1], F_SETFL, O_NONBLOCK), 0);
  const std::string sent = Bytes(1 << 20);
  EXPECT_EQ(WriteAllOrError(pipe.fds[1], sent.data(), sent.size(), WhenFull::Fail), EAGAIN);

  Pipe waited;
  ASSERT_EQ(fcntl(waited.fds[1], F_SETFL, O_NONBLOCK), 0);
  std::size_t received = 0;
  std::thread reader([&] {
    char buffer[4096];
    for (ssize_t n; (n = read(waited.fds[0], buffer, sizeof buffer)) > 0;) received += n;
  });
  EXPECT_TRUE(WriteAll(waited.fds[1], sent.data(), sent.size(), WhenFull::Wait));
  close(waited.fds[1]);
  waited.fds[1] = -1;
  reader.join();
  EXPECT_EQ(received, sent.size());
}

TEST(WriteAll, TheErrorThatStoppedIt) {
  const int full = open("/dev/full", O_WRONLY);
  ASSERT_GE(full, 0);
  EXPECT_EQ(WriteAllOrError(full, "x", 1), ENOSPC);
  EXPECT_FALSE(WriteAll(full, "x", 1));
  close(full);

  // The reader has gone: the pipe's error, not a signal, with SIGPIPE ignored as the programs do.
  struct sigaction ignore {
  }, previous{};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(sigaction(SIGPIPE, &ignore, &previous), 0);
  Pipe pipe;
  close(pipe.fds[0]);
  pipe.fds[0] = -1;
  EXPECT_EQ(WriteAllOrError(pipe.fds[1], "x", 1), EPIPE);
  sigaction(SIGPIPE, &previous, nullptr);
}

TEST(WriteAll, FromASignalHandlerLeavesErrnoAsItWas) {
  Pipe pipe;
  errno = EDOM;
  WriteAllFromSignal(pipe.fds[1], "abc", 3);
  EXPECT_EQ(errno, EDOM);
  close(pipe.fds[0]);
  pipe.fds[0] = -1;
  struct sigaction ignore {
  }, previous{};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(sigaction(SIGPIPE, &ignore, &previous), 0);
  WriteAllFromSignal(pipe.fds[1], "abc", 3);  // fails with EPIPE, which it does not leave behind
  EXPECT_EQ(errno, EDOM);
  sigaction(SIGPIPE, &previous, nullptr);
}

}  // namespace
}  // namespace vek
