#include "platform/host/turn_lock.h"

#include <errno.h>
#include <signal.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <string>
#include <string_view>

#include "platform/host/host_error.h"

namespace vek {
namespace {

// How long a program waits for its turn before it says whom it waits for.
constexpr time_t kPatienceSeconds = 1;

// The process that holds the turn, as its mark tells; 0 when it cannot be told.
pid_t Holder(int fd, off_t markByte) {
  struct flock probe = OneByteLock(F_WRLCK, markByte);
  if (fcntl(fd, F_GETLK, &probe) != 0 || probe.l_type == F_UNLCK) return 0;
  return probe.l_pid;
}

// Whether process `pid` is stopped (Ctrl-Z, SIGSTOP), as its state in /proc/PID/stat says: the
// field after the command name, which is in parentheses and may itself hold them.
bool Stopped(pid_t pid) {
  const std::string path = "/proc/" + std::to_string(pid) + "/stat";
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char text[512];
  const ssize_t length = read(fd, text, sizeof text);
  close(fd);
  if (length <= 0) return false;
  const std::string_view stat(text, static_cast<std::size_t>(length));
  const std::size_t end = stat.rfind(')');
  return end != std::string_view::npos && stat.substr(end).starts_with(") T");
}

// Says once whom the wait is for.
void SayWhomWaitedFor(int fd, off_t markByte, const std::string& path, const char* what) {
  const pid_t holder = Holder(fd, markByte);
  std::string who = "another program, which holds ";
  if (holder > 0) {
    who = "process " + std::to_string(holder) + ", which " +
          (Stopped(holder) ? "is stopped and holds " : "holds ");
  }
  std::fprintf(stderr, "%s: %s: waiting for %s%s\n", program_invocation_short_name,
               PrintableText(path).c_str(), who.c_str(), what);
}

volatile sig_atomic_t g_patienceOver = 0;

void NotePatienceOver(int) { g_patienceOver = 1; }

// Waits for the lock. A one-shot timer interrupts the blocking wait to say whom it waits for;
// the process stays single-threaded, so nothing races its exit.
bool WaitForTurn(int fd, off_t lockByte, off_t markByte, const std::string& path,
                 const char* what) {
  struct sigaction interrupt {};
  interrupt.sa_handler = NotePatienceOver;
  sigemptyset(&interrupt.sa_mask);
  interrupt.sa_flags = 0;  // no SA_RESTART: the lock wait must return to look at the flag
  struct sigaction previousAction {};
  sigaction(SIGALRM, &interrupt, &previousAction);
  g_patienceOver = 0;
  itimerval once{};
  once.it_value.tv_sec = kPatienceSeconds;
  itimerval previousTimer{};
  setitimer(ITIMER_REAL, &once, &previousTimer);
  struct flock lock = OneByteLock(F_WRLCK, lockByte);
  bool said = false;
  bool locked = true;
  while (fcntl(fd, F_OFD_SETLKW, &lock) != 0) {
    if (errno != EINTR) {
      locked = false;
      break;
    }
    if (g_patienceOver && !said) {
      said = true;
      SayWhomWaitedFor(fd, markByte, path, what);
    }
  }
  const int error = errno;
  const itimerval off{};
  setitimer(ITIMER_REAL, &off, nullptr);
  sigaction(SIGALRM, &previousAction, nullptr);
  setitimer(ITIMER_REAL, &previousTimer, nullptr);
  errno = error;
  return locked;
}

}  // namespace

struct flock OneByteLock(short type, off_t byte) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = byte;
  lock.l_len = 1;
  return lock;
}

// The mark is a lock of the process on another byte, which the kernel reports with the process
// id to anyone who asks (an OFD lock reports none). The mark only names the holder; the OFD lock
// alone excludes.
bool TakeTurn(int fd, off_t lockByte, off_t markByte, const std::string& path, const char* what) {
  struct flock lock = OneByteLock(F_WRLCK, lockByte);
  if (fcntl(fd, F_OFD_SETLK, &lock) != 0) {
    if (errno != EAGAIN && errno != EACCES && errno != EINTR) return false;
    if (!WaitForTurn(fd, lockByte, markByte, path, what)) return false;
  }
  struct flock mark = OneByteLock(F_WRLCK, markByte);
  fcntl(fd, F_SETLK, &mark);
  return true;
}

}  // namespace vek
