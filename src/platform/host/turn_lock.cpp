#include "platform/host/turn_lock.h"

#include <dirent.h>
#include <errno.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <string_view>

#include "platform/host/host_error.h"

namespace vek {
namespace {

// How long a program waits for its turn before it says whom it waits for.
constexpr time_t kPatienceSeconds = 1;

// Whether the /proc/PID/fdinfo file `name` in `directory` lists a write lock of an open file (an
// OFD lock) on exactly `place` (" MAJOR:MINOR:INODE START END").
bool ListsTheLock(int directory, const char* name, std::string_view place) {
  const int fd = openat(directory, name, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char text[4096];
  const ssize_t length = read(fd, text, sizeof text);
  close(fd);
  if (length <= 0) return false;
  std::string_view info(text, static_cast<std::size_t>(length));
  for (std::size_t at = info.find("lock:"); at != std::string_view::npos;
       at = info.find("lock:", at + 1)) {
    const std::string_view line = info.substr(at, info.find('\n', at) - at + 1);
    if (line.find(" OFDLCK ") != std::string_view::npos &&
        line.find(" WRITE ") != std::string_view::npos &&
        line.find(place) != std::string_view::npos) {
      return true;
    }
  }
  return false;
}

// Whether process `pid` (a /proc entry's name) has an open file that holds that lock.
bool HoldsTheLock(const char* pid, std::string_view place) {
  const std::string path = std::string("/proc/") + pid + "/fdinfo";
  DIR* descriptors = opendir(path.c_str());
  if (descriptors == nullptr) return false;
  bool holds = false;
  while (const dirent* entry = readdir(descriptors)) {
    if (entry->d_name[0] != '.' && ListsTheLock(dirfd(descriptors), entry->d_name, place)) {
      holds = true;
      break;
    }
  }
  closedir(descriptors);
  return holds;
}

// The process that holds the turn. An OFD lock names no process to F_GETLK, so the holder is
// found where the kernel lists the lock: beside the open files of each process (the processes
// this user may look into, which a holder of the user's own file is). Only a program that waits
// looks, so no turn costs a call to be named; a holder of an older version that only marked
// `markByte` with a process lock is named by that mark. 0 when it cannot be told.
pid_t Holder(int fd, off_t lockByte, off_t markByte) {
  struct stat file {};
  if (fstat(fd, &file) != 0) return 0;
  char place[96];
  std::snprintf(place, sizeof place, " %02x:%02x:%llu %lld %lld\n", major(file.st_dev),
                minor(file.st_dev), static_cast<unsigned long long>(file.st_ino),
                static_cast<long long>(lockByte), static_cast<long long>(lockByte));
  if (DIR* processes = opendir("/proc")) {
    const pid_t self = getpid();
    while (const dirent* entry = readdir(processes)) {
      char* end = nullptr;
      const long pid = std::strtol(entry->d_name, &end, 10);
      if (*end != '\0' || pid <= 0 || pid == self) continue;
      if (HoldsTheLock(entry->d_name, place)) {
        closedir(processes);
        return static_cast<pid_t>(pid);
      }
    }
    closedir(processes);
  }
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
void SayWhomWaitedFor(int fd, off_t lockByte, off_t markByte, const std::string& path,
                      const char* what) {
  const pid_t holder = Holder(fd, lockByte, markByte);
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
      SayWhomWaitedFor(fd, lockByte, markByte, path, what);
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

bool TakeTurn(int fd, off_t lockByte, off_t markByte, const std::string& path, const char* what) {
  struct flock lock = OneByteLock(F_WRLCK, lockByte);
  if (fcntl(fd, F_OFD_SETLK, &lock) != 0) {
    if (errno != EAGAIN && errno != EACCES && errno != EINTR) return false;
    if (!WaitForTurn(fd, lockByte, markByte, path, what)) return false;
  }
  return true;
}

}  // namespace vek
