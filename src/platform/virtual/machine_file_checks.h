// The checks of a machine file before it is used, shared by the files of the machine file: that
// it and its directory are the user's own, that it is a machine file of this format, that its
// keyboard ring and its PC's state can be worked on. Each refusal is one HostError line
// that names the file.
#pragma once

#include <sys/stat.h>

#include <optional>
#include <string>

#include "platform/virtual/machine_file.h"

namespace vek {

[[noreturn]] void RefuseMachineFile(const std::string& path, const std::string& what);
// The same, with what errno says.
[[noreturn]] void RefuseMachineFileErrno(const std::string& path, const std::string& what);

// The directory part of `path`: "." for none, "/" at the root.
std::string DirectoryOf(const std::string& path);

// A directory where a machine file is created: the user's own, and no one else may write in it.
void CheckOwnDirectory(const std::string& directory);

// Why the file open on `fd` (of which fstat said `status`) is no machine file of this format, or
// empty when it is one.
std::optional<std::string> ValidityProblem(int fd, const std::string& path,
                                           const struct stat& status);

// Opens an existing machine file; -1 when there is none. The file and its directory must be the
// user's own, wherever a symbolic link leads. Opening never waits (a FIFO in its place is refused
// by the checks that follow, not waited on) and never takes a terminal as controlling terminal.
// `status` receives what fstat says of the opened file.
int OpenExisting(const std::string& path, int flags, struct stat& status);

// A machine file that is used as it is (not replaced) must be the user's alone: a reader could
// watch the screen, and a read lock of its own on the run lock's byte would keep every run
// waiting. Checked once the file is known to be a machine file, so that a damaged one is told
// as such (and init may replace it), before any lock is waited for.
void CheckPrivateFile(const std::string& path, const struct stat& status);

// The keyboard ring and the PC's state of a file just opened with `access`.
void CheckKeyboardRing(const MachineRecord& record, const std::string& path);
void CheckMachineState(const MachineRecord& record, MachineAccess access, const std::string& path);

}  // namespace vek
