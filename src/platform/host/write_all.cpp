/*
 * Repeats write or read until the whole size is moved or something stops it, since one call may
 * move fewer bytes than asked. All writers but the terminal one first go through BeforeHostWrite,
 * which changes the SIGPIPE action at most once, and only after a program has asked for it.
 */
#include "platform/host/write_all.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace vek {
namespace {

// 1: SIGPIPE is to be ignored at the next write; 2: it is.
volatile sig_atomic_t g_brokenPipes = 0;

}  // namespace

void IgnoreBrokenPipesFromFirstWrite() {
  if (g_brokenPipes == 0) g_brokenPipes = 1;
}

void BeforeHostWrite() noexcept {
  if (g_brokenPipes != 1) return;
  g_brokenPipes = 2;
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, nullptr);
}

namespace {

int WriteEveryByte(int fd, const void* data, std::size_t size, WhenFull whenFull) {
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  while (size > 0) {
    const ssize_t n = write(fd, bytes, size);
    if (n > 0) {
      bytes += n;
      size -= static_cast<std::size_t>(n);
      continue;
    }
    if (n == 0) return ENOSPC;
    if (errno == EINTR) continue;
    if (whenFull == WhenFull::Wait && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd p{fd, POLLOUT, 0};
      // The result is not needed: ready, timed out or interrupted, the next write decides. Wait
      // therefore has no overall time limit.
      poll(&p, 1, 100);
      continue;
    }
    return errno;
  }
  return 0;
}

}  // namespace

int WriteAllOrError(int fd, const void* data, std::size_t size, WhenFull whenFull) {
  BeforeHostWrite();
  return WriteEveryByte(fd, data, size, whenFull);
}

bool WriteAll(int fd, const void* data, std::size_t size, WhenFull whenFull) {
  return WriteAllOrError(fd, data, size, whenFull) == 0;
}

bool WriteAllToTerminal(int fd, const void* data, std::size_t size, WhenFull whenFull) {
  return WriteEveryByte(fd, data, size, whenFull) == 0;
}

void WriteAllFromSignal(int fd, const void* data, std::size_t size) noexcept {
  // Saved before BeforeHostWrite, since both sigaction and write may change the errno that the
  // interrupted code is about to read.
  const int savedErrno = errno;
  BeforeHostWrite();
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  while (size > 0) {
    const ssize_t n = write(fd, bytes, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    bytes += n;
    size -= static_cast<std::size_t>(n);
  }
  errno = savedErrno;
}

bool ReadAll(int fd, void* data, std::size_t size) {
  auto* bytes = static_cast<std::uint8_t*>(data);
  while (size > 0) {
    const ssize_t n = read(fd, bytes, size);
    if (n < 0 && errno == EINTR) continue;
    // An end of file before `size` bytes counts as failure too, and the bytes already read stay in
    // `data`. A size of 0 succeeds without a read.
    if (n <= 0) return false;
    bytes += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace vek
