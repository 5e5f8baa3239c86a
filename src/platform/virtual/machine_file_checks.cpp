#include "platform/virtual/machine_file_checks.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>

#include "platform/host/ownership.h"
#include "platform/host/standard_handles.h"

namespace vek {

[[noreturn]] void RefuseMachineFile(const std::string& path, const std::string& what) {
  throw HostError(PrintableText(path) + ": " + what);
}

[[noreturn]] void RefuseMachineFileErrno(const std::string& path, const std::string& what) {
  RefuseMachineFile(path, what + ": " + std::strerror(errno));
}

std::string DirectoryOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// A created machine file must not be where someone else could swap or read it.
void CheckOwnDirectory(const std::string& directory) {
  struct stat status {};
  if (stat(directory.c_str(), &status) != 0)
    RefuseMachineFileErrno(directory, "cannot use the directory");
  if (!S_ISDIR(status.st_mode)) RefuseMachineFile(directory, "not a directory");
  switch (OwnershipOf(status, OthersMay::Read)) {
    case Ownership::OtherOwner:
      RefuseMachineFile(directory, "not the user's own directory (owned by uid " +
                                       std::to_string(status.st_uid) +
                                       "); choose a directory of your own");
    case Ownership::OthersMayDo:
      RefuseMachineFile(
          directory,
          "others may write in this directory; choose a directory that only you can change");
    case Ownership::Own:
      break;
  }
}

namespace {

// An existing machine file must be as one that this user created: a regular file of the user's
// own that no one else may write, in a directory of the user's own that no one else may
// change (so no one can put another file in its place). `directory` is where the file lies,
// symbolic links followed; the file itself is checked on its open descriptor (CheckOwnFile).
void CheckOwnDirectoryOf(const std::string& path, const std::string& directory) {
  struct stat status {};
  if (stat(directory.c_str(), &status) != 0)
    RefuseMachineFileErrno(path, "cannot examine its directory");
  switch (OwnershipOf(status, OthersMay::Read)) {
    case Ownership::OtherOwner:
      RefuseMachineFile(path, "lies in " + PrintableText(directory) +
                                  ", which is not the user's own directory (owned by uid " +
                                  std::to_string(status.st_uid) +
                                  "); use a machine file in a directory of your own");
    case Ownership::OthersMayDo:
      RefuseMachineFile(path,
                        "lies in " + PrintableText(directory) +
                            ", where others may create and remove files; use a machine file in a "
                            "directory that only you can change");
    case Ownership::Own:
      break;
  }
}

std::string ModeText(const struct stat& status) {
  char mode[8];
  std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(status.st_mode & 07777));
  return mode;
}

// `status` receives what fstat says of the file, for the checks that follow.
void CheckOwnFile(int fd, const std::string& path, struct stat& status) {
  if (fstat(fd, &status) != 0) RefuseMachineFileErrno(path, "cannot examine the machine file");
  if (!S_ISREG(status.st_mode)) return;  // refused as no machine file, after these checks
  switch (OwnershipOf(status, OthersMay::Read)) {
    case Ownership::OtherOwner:
      RefuseMachineFile(path, "the machine file belongs to uid " + std::to_string(status.st_uid) +
                                  ", not to this user; use a machine file of your own");
    case Ownership::OthersMayDo:
      RefuseMachineFile(path, "others may write to the machine file (mode " + ModeText(status) +
                                  "); use a machine file that only you can change");
    case Ownership::Own:
      break;
  }
}

}  // namespace

void CheckPrivateFile(const std::string& path, const struct stat& status) {
  if (OwnershipOf(status, OthersMay::Nothing) == Ownership::Own) return;
  RefuseMachineFile(path, "others have access to the machine file (mode " + ModeText(status) +
                              "); use one that only you may read and write (chmod 600)");
}

// Why the file open on `fd` (of which fstat said `status`) is no machine file of this format, or
// empty when it is one.
std::optional<std::string> ValidityProblem(int fd, const std::string& path,
                                           const struct stat& status) {
  if (!S_ISREG(status.st_mode)) return "not a vek machine file (not a regular file)";
  // The magic and the version are adjacent at the start: one read takes both.
  static_assert(offsetof(MachineRecord, magic) == 0);
  static_assert(offsetof(MachineRecord, formatVersion) == sizeof kMachineFileMagic);
  char header[sizeof kMachineFileMagic + sizeof(std::uint32_t)] = {};
  char magic[sizeof kMachineFileMagic] = {};
  std::uint32_t version = 0;
  if (static_cast<std::uint64_t>(status.st_size) == sizeof(MachineRecord)) {
    if (pread(fd, header, sizeof header, 0) != static_cast<ssize_t>(sizeof header)) {
      RefuseMachineFileErrno(path, "cannot read the machine file");
    }
    std::memcpy(magic, header, sizeof magic);
    std::memcpy(&version, header + sizeof magic, sizeof version);
  }
  return HeaderProblem(static_cast<std::uint64_t>(status.st_size), magic, version);
}

namespace {

// Whether `path` is spelled as realpath gives a path back when none of its parts is a symbolic
// link: from the root, with no empty, "." or ".." part and no slash at the end.
bool SpelledAsResolved(const std::string& path) {
  if (path.size() < 2 || path[0] != '/' || path.back() == '/') return false;
  for (std::size_t start = 1; start <= path.size();) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    const std::string_view part(path.data() + start, end - start);
    if (part.empty() || part == "." || part == "..") return false;
    start = end + 1;
  }
  return true;
}

// The machine file at a path spelled as resolved, opened only if no part of the path is a
// symbolic link (openat2 with RESOLVE_NO_SYMLINKS), so that the path is what realpath would give
// and its directory is the one checked, without realpath's reading of every part as a link. -1
// whenever anything is not so (a link, a missing file, a refusal, a kernel without openat2):
// then the file is opened the long way, which makes every report of its own.
int OpenWithoutLinks(const std::string& path, int flags, struct stat& status) {
  // The directory's name is the path up to its last slash (the root's is the slash itself),
  // copied here rather than into a string of its own.
  char name[PATH_MAX];
  const std::size_t length = std::max<std::size_t>(path.find_last_of('/'), 1);
  if (length >= sizeof name) return -1;
  std::memcpy(name, path.data(), length);
  name[length] = '\0';
  struct stat directory {};
  const int examined = stat(name, &directory);
  if (examined != 0 || OwnershipOf(directory, OthersMay::Read) != Ownership::Own) return -1;
  open_how how{};
  how.flags = static_cast<std::uint64_t>(flags | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW);
  how.resolve = RESOLVE_NO_SYMLINKS;
  const int fd = AboveStandardHandles(
      static_cast<int>(syscall(SYS_openat2, AT_FDCWD, path.c_str(), &how, sizeof how)));
  if (fd < 0) return -1;
  try {
    CheckOwnFile(fd, path, status);
  } catch (...) {
    close(fd);
    throw;
  }
  return fd;
}

}  // namespace

int OpenExisting(const std::string& path, int flags, struct stat& status) {
  if (SpelledAsResolved(path)) {
    if (const int fd = OpenWithoutLinks(path, flags, status); fd >= 0) return fd;
  }
  char* real = realpath(path.c_str(), nullptr);
  if (real == nullptr) {
    if (errno == ENOENT) return -1;
    RefuseMachineFileErrno(path, "cannot open the machine file");
  }
  const std::string located(real);
  std::free(real);
  CheckOwnDirectoryOf(path, DirectoryOf(located));
  const int fd = AboveStandardHandles(
      open(located.c_str(), flags | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW));
  if (fd < 0) {
    if (errno == ENOENT) return -1;
    RefuseMachineFileErrno(path, "cannot open the machine file");
  }
  try {
    CheckOwnFile(fd, path, status);
  } catch (...) {
    close(fd);
    throw;
  }
  return fd;
}

// Refuses a keyboard ring that holds more keys than it has room for: a pusher would wait for
// room for ever. No lock is taken: the count is read between two readings of the head that agree,
// so it is the count of one moment (the head and the tail only grow, and a run is the one taker).
void CheckKeyboardRing(const MachineRecord& record, const std::string& path) {
  const auto load = [](const std::uint32_t& field) {
    return std::atomic_ref<std::uint32_t>(const_cast<std::uint32_t&>(field)).load();
  };
  std::uint32_t waiting = 0;
  for (int attempt = 0; attempt < 16; ++attempt) {
    const std::uint32_t head = load(record.keyHead);
    const std::uint32_t tail = load(record.keyTail);
    if (load(record.keyHead) == head) {
      waiting = tail - head;
      break;
    }
  }
  if (auto problem = RingProblem(waiting)) RefuseMachineFile(path, *problem);
}

// The PC's state, which the rules index with, checked once at the open. A monitor reads it
// without the run lock, so it may meet a run in the middle of a mode set: it looks again.
void CheckMachineState(const MachineRecord& record, MachineAccess access, const std::string& path) {
  std::optional<std::string> problem = RecordProblem(record);
  for (int attempt = 0; problem && access != MachineAccess::Run && attempt < 4; ++attempt) {
    timespec pause{0, 5'000'000};
    nanosleep(&pause, nullptr);
    problem = RecordProblem(record);
  }
  if (problem) RefuseMachineFile(path, StateRefusal(*problem));
}

std::optional<std::string> HeaderProblem(std::uint64_t fileBytes,
                                         const char (&magic)[sizeof kMachineFileMagic],
                                         std::uint32_t version) {
  if (fileBytes != sizeof(MachineRecord)) {
    return "not a vek machine file: it is " + std::to_string(fileBytes) +
           (fileBytes == 1 ? " byte" : " bytes") + " long, and a machine file is " +
           std::to_string(sizeof(MachineRecord)) + " bytes (vekscreen init makes one)";
  }
  if (std::memcmp(magic, kMachineFileMagic, sizeof kMachineFileMagic) != 0) {
    return "not a vek machine file: it does not begin with a machine file's mark (vekscreen init "
           "makes one)";
  }
  if (version != kMachineFileVersion) {
    return "not a vek machine file of this build (format version " + std::to_string(version) +
           ", this build reads version " + std::to_string(kMachineFileVersion) +
           "; vekscreen init powers it on afresh)";
  }
  return std::nullopt;
}

std::optional<std::string> RingProblem(std::uint32_t keysWaiting) {
  if (keysWaiting <= kKeyboardRingKeys) return std::nullopt;
  return "not a usable vek machine file (its keyboard buffer is damaged: " +
         std::to_string(keysWaiting) + " keys waiting in room for " +
         std::to_string(kKeyboardRingKeys) + "; vekscreen init powers it on afresh)";
}

std::string StateRefusal(std::string_view problem) {
  return "not a usable vek machine file (its PC is in an impossible state: " +
         std::string(problem) + "; vekscreen init powers it on afresh)";
}

std::optional<std::string> MachineFileProblem(std::span<const std::uint8_t> bytes) {
  char magic[sizeof kMachineFileMagic] = {};
  std::uint32_t version = 0;
  if (bytes.size() == sizeof(MachineRecord)) {
    std::memcpy(magic, bytes.data(), sizeof magic);
    std::memcpy(&version, bytes.data() + offsetof(MachineRecord, formatVersion), sizeof version);
  }
  if (auto problem = HeaderProblem(bytes.size(), magic, version)) return problem;
  // The checks read the state in front of display memory; only that is copied.
  const std::unique_ptr<MachineRecord> record(new MachineRecord);
  std::memcpy(static_cast<void*>(record.get()), bytes.data(), offsetof(MachineRecord, textBuffer));
  if (auto problem = RingProblem(record->keyTail - record->keyHead)) return problem;
  if (auto problem = RecordProblem(*record)) return StateRefusal(*problem);
  return std::nullopt;
}

}  // namespace vek
