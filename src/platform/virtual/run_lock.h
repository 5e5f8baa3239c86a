// The locks of a machine file: the run lock (an OFD lock on byte 0) that a run holds for its whole
// length, and the keyboard lock (byte 1) that key pushers serialise with.
#pragma once

#include <fcntl.h>

#include <string>

namespace vek {

inline constexpr off_t kRunLockByte = 0;
inline constexpr off_t kKeyboardLockByte = 1;
inline constexpr off_t kRunHolderByte = 2;  // where older versions marked the run's process

// Takes the run lock, waiting while another program holds it (saying once on stderr, after a
// moment, whom it waits for).
void TakeRunLock(int fd, const std::string& path);

// Whether a program (another open of the file) holds the run lock now. Never waits.
bool RunLockHeld(int fd);

// The keyboard lock for the length of a scope; nothing for an in-memory machine (fd -1).
class KeyboardLock {
 public:
  KeyboardLock(int fd, const std::string& path);
  ~KeyboardLock();
  KeyboardLock(const KeyboardLock&) = delete;
  KeyboardLock& operator=(const KeyboardLock&) = delete;

 private:
  int fd_;
};

}  // namespace vek
