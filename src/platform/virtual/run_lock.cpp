/*
 * Byte locks on an open machine file: the run lock and the keyboard lock sit on different bytes,
 * so holding one does not block the other.
 */
#include "platform/virtual/run_lock.h"

#include <cerrno>
#include <string>

#include "platform/host/host_error.h"
#include "platform/host/turn_lock.h"
#include "platform/virtual/machine_file_checks.h"

namespace vek {
namespace {

void LockByte(int fd, off_t byte, short type, const std::string& path) {
  struct flock lock = OneByteLock(type, byte);
  // A signal can interrupt the wait, so EINTR asks again; another error ends in the refusal, which
  // does not return.
  while (fcntl(fd, F_OFD_SETLKW, &lock) != 0) {
    if (errno != EINTR) RefuseMachineFileErrno(path, "cannot lock the machine file");
  }
}

}  // namespace

// Takes the run lock, waiting while another program holds it.
void TakeRunLock(int fd, const std::string& path) {
  if (!TakeTurn(fd, kRunLockByte, kRunHolderByte, path,
                "the machine (a run, or vekscreen init, goto or echo)")) {
    RefuseMachineFileErrno(path, "cannot lock the machine file");
  }
}

namespace {

void UnlockByte(int fd, off_t byte) {
  struct flock lock = OneByteLock(F_UNLCK, byte);
  fcntl(fd, F_OFD_SETLK, &lock);
}

}  // namespace

bool RunLockHeld(int fd) {
  struct flock lock = OneByteLock(F_WRLCK, kRunLockByte);
  // The query overwrites `lock` with a conflicting lock, or sets F_UNLCK if there is none. A lock
  // held through this same open does not conflict, and a failed query answers false.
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
