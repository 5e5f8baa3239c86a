// Programs that take turns on one thing (a machine file, a terminal): an OFD lock on one byte of
// a file, held for a whole turn; a program that waits finds the holder itself.
#pragma once

#include <fcntl.h>

#include <string>

namespace vek {

// A lock of `type` (F_WRLCK, F_RDLCK or F_UNLCK) on the one byte at `byte`.
struct flock OneByteLock(short type, off_t byte);

// Takes the lock on `lockByte` of `fd`, waiting while another program holds it. A wait longer
// than a second is said once on stderr, as
// "PROGRAM: PATH: waiting for process N, which holds WHAT" ("which is stopped and holds WHAT"
// when it is stopped, so that the user knows to continue or end it), and goes on: the holder may
// rightly keep its turn for as long as its user takes to press a key. The holder is the process
// whose open file the kernel lists with the lock (/proc/PID/fdinfo), or, for a program of an
// older version, the one that holds the process lock it set on `markByte` as its mark. False,
// with errno set, when the file cannot be locked.
bool TakeTurn(int fd, off_t lockByte, off_t markByte, const std::string& path, const char* what);

}  // namespace vek
