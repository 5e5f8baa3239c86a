#include "platform/virtual/run_lock.h"

#include <errno.h>
#include <signal.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <string>

#include "platform/host/host_error.h"
#include "platform/virtual/machine_file_checks.h"

namespace vek {
namespace {

// How long a program waits for the run lock before it says whom it waits for.
constexpr time_t kRunLockPatienceSeconds = 1;

struct flock ByteLock(short type, off_t byte) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = byte;
  lock.l_len = 1;
  return lock;
}

void LockByte(int fd, off_t byte, short type, const std::string& path) {
  struct flock lock = ByteLock(type, byte);
  while (fcntl(fd, F_OFD_SETLKW, &lock) != 0) {
    if (errno != EINTR) RefuseMachineFileErrno(path, "cannot lock the machine file");
  }
}

// The process that holds the run lock, as its holder's mark tells; 0 when it cannot be told.
pid_t RunLockHolder(int fd) {
  struct flock probe = ByteLock(F_WRLCK, kRunHolderByte);
  if (fcntl(fd, F_GETLK, &probe) != 0 || probe.l_type == F_UNLCK) return 0;
  return probe.l_pid;
}

volatile sig_atomic_t g_runLockPatienceOver = 0;

void NoteRunLockPatienceOver(int) { g_runLockPatienceOver = 1; }

// Waits for the run lock. A wait of more than a moment is said once on stderr, naming the process
// that holds the lock (a run waiting for a key, or one that was stopped), and goes on: a run may
// rightly hold the machine for as long as its user takes to press a key. A one-shot timer
// interrupts the blocking wait to say so; the process stays single-threaded, so nothing races
// its exit.
void WaitForRunLock(int fd, const std::string& path) {
  struct sigaction interrupt {};
  interrupt.sa_handler = NoteRunLockPatienceOver;
  sigemptyset(&interrupt.sa_mask);
  interrupt.sa_flags = 0;  // no SA_RESTART: the lock wait must return to look at the flag
  struct sigaction previousAction {};
  sigaction(SIGALRM, &interrupt, &previousAction);
  g_runLockPatienceOver = 0;
  itimerval once{};
  once.it_value.tv_sec = kRunLockPatienceSeconds;
  itimerval previousTimer{};
  setitimer(ITIMER_REAL, &once, &previousTimer);
  const auto restore = [&] {
    const itimerval off{};
    setitimer(ITIMER_REAL, &off, nullptr);
    sigaction(SIGALRM, &previousAction, nullptr);
    setitimer(ITIMER_REAL, &previousTimer, nullptr);
  };
  struct flock lock = ByteLock(F_WRLCK, kRunLockByte);
  bool said = false;
  while (fcntl(fd, F_OFD_SETLKW, &lock) != 0) {
    if (errno != EINTR) {
      const int error = errno;
      restore();
      errno = error;
      RefuseMachineFileErrno(path, "cannot lock the machine file");
    }
    if (g_runLockPatienceOver && !said) {
      said = true;
      const pid_t holder = RunLockHolder(fd);
      const std::string who =
          holder > 0 ? "process " + std::to_string(holder) : "another program";
      std::fprintf(stderr, "%s: %s: waiting for %s, which holds the machine (a run, or vekscreen "
                   "init, goto or echo)\n", program_invocation_short_name,
                   PrintableText(path).c_str(), who.c_str());
    }
  }
  restore();
}

}  // namespace

// Takes the run lock, waiting while another program holds it, then sets the holder's mark: a lock
// of the process on another byte, which the kernel reports with the process id to anyone who asks
// (an OFD lock reports none). The mark only names the holder; the run lock alone excludes.
void TakeRunLock(int fd, const std::string& path) {
  struct flock lock = ByteLock(F_WRLCK, kRunLockByte);
  if (fcntl(fd, F_OFD_SETLK, &lock) != 0) {
    if (errno != EAGAIN && errno != EACCES && errno != EINTR) {
      RefuseMachineFileErrno(path, "cannot lock the machine file");
    }
    WaitForRunLock(fd, path);
  }
  struct flock mark = ByteLock(F_WRLCK, kRunHolderByte);
  fcntl(fd, F_SETLK, &mark);
}

namespace {

void UnlockByte(int fd, off_t byte) {
  struct flock lock {};
  lock.l_type = F_UNLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = byte;
  lock.l_len = 1;
  fcntl(fd, F_OFD_SETLK, &lock);
}

}  // namespace

bool RunLockHeld(int fd) {
  struct flock lock = ByteLock(F_WRLCK, kRunLockByte);
  if (fcntl(fd, F_OFD_GETLK, &lock) != 0) return false;
  return lock.l_type != F_UNLCK;
}

KeyboardLock::KeyboardLock(int fd, const std::string& path) : fd_(fd) {
  if (fd_ >= 0) LockByte(fd_, kKeyboardLockByte, F_WRLCK, path);
}

KeyboardLock::~KeyboardLock() {
  if (fd_ >= 0) UnlockByte(fd_, kKeyboardLockByte);
}

}  // namespace vek
