// DOS file services on the host's file system, shared by both back ends.
//
// Drive C: is the host root and its current directory is the host's working directory. Completed
// DOS paths ("C:\DIR\NAME.EXT", upper case, code page 437) are mapped part by part, each part
// found among the host directory's entries by DosSpelling (its UTF-8 taken into code page 437,
// a to z regardless of case); a part that is not found is spelled as HostSpelling gives it (so a
// created file takes the completed upper-case name, in UTF-8). Handles are host
// file descriptors; only the ones this object opened are read, moved or closed through it.
//
// Host errors as DOS errors: a missing last part is FileNotFound, a missing directory part (or a
// part that is no directory) PathNotFound, EACCES/EPERM/EROFS and every other refusal
// AccessDenied, EMFILE/ENFILE TooManyOpenFiles, ENOSPC/EDQUOT on a create DirectoryFull, a held
// lock SharingViolation, EIO ReadFault. Other drives than C: are InvalidDrive. Only a regular file
// opens: a directory, FIFO, socket or device (also through a symbolic link) is AccessDenied, and
// the open never waits for one.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/machine.h"

namespace vek {

// A host file name as DOS sees it: taken from UTF-8 into code page 437 (Cp437FromUtf8) with a to
// z upper-cased ("été.pic" is "\x82T\x82.PIC"). A DOS name part names the host entry whose
// DosSpelling it equals after its own a to z are upper-cased; the tools look their files up so
// too, so that what they write vek finds.
std::string DosSpelling(std::string_view hostName);

// The host's spelling of a part of a DOS path (code page 437): UTF-8 (Utf8FromCp437), the name a
// created file takes, and the host spelling of the DOS current directory's parts.
std::string HostSpelling(std::string_view dosName);

// The entries of host directories listed in this run, by host path.
using DirectoryListings = std::map<std::string, std::vector<std::string>>;

class HostFiles {
 public:
  // DenyWrite takes a shared lock (flock) on the whole file; Compatibility takes none.
  DosResult<int> OpenFile(std::string_view dosPath, FileAccess access, FileSharing sharing);
  // A new empty file (0666 less the umask), opened read-write. An existing file is opened as it
  // is and not truncated; the last part is never followed as a symbolic link.
  DosResult<int> CreateFile(std::string_view dosPath);
  DosError CloseFile(int handle);
  DosResult<std::size_t> ReadFile(int handle, std::span<std::uint8_t> buffer);
  DosError SeekFile(int handle, std::uint32_t offsetFromStart);
  std::uint8_t CurrentDrive() const { return 2; }
  // The host working directory in upper case with backslashes; empty optional for another drive
  // than C: or when the working directory cannot be named.
  std::optional<std::string> CurrentDirectory(std::uint8_t drive) const;
  DosError ExtendedError() const { return lastError_; }
  // Closes every handle this object opened and that is still open.
  void CloseAll();

  // Which character devices a back end takes for its console: every one (the machine file's,
  // whose console is any character device), or none (the terminal's, which tells its own).
  enum class CharacterDevices : std::uint8_t { AreTheConsole, AreNotTheConsole };
  // Device information of any host descriptor: a character device counts as a device, and as the
  // console as `devices` says for this back end.
  static DeviceInformation Describe(int handle, CharacterDevices devices);

  // The host path that a completed DOS path names (for tests and tools); empty optional when a
  // directory part is missing or the drive is not C:.
  static std::optional<std::string> HostPath(std::string_view dosPath);

 private:
  DosError lastError_ = DosError::None;
  std::vector<int> openHandles_;  // the descriptors this object opened that are still open
  DirectoryListings listings_;    // each directory listed once a run, as DOS keeps what it read

  // Small reads of a regular file are served from one read ahead, as DOS serves them from its
  // buffers: each request gets exactly the bytes it would get from the file, and a request the
  // read ahead cannot serve goes to the file as it is, so it meets the file's own failures.
  // Seeks of such a file only move `position`.
  struct ReadAhead {
    int handle = -1;             // the file, or -1
    bool regular = false;        // a regular file: buffered; anything else goes straight through
    std::uint64_t position = 0;  // where the next request of this handle reads
    std::uint64_t start = 0;     // the file offset of bytes[0]
    std::vector<std::uint8_t> bytes;
  };
  static constexpr std::size_t kReadAheadBytes = 4096;
  ReadAhead& ReadAheadFor(int handle);
  DosResult<std::size_t> ReadDirect(ReadAhead& ahead, std::span<std::uint8_t> buffer);
  ReadAhead readAhead_;
};

}  // namespace vek
