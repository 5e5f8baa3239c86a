#include "platform/host/host_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/host/pending_file.h"
#include "platform/pc/cp437.h"

namespace vek {
namespace {

char UpperCase(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

std::string UpperCased(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) c = UpperCase(c);
  return upper;
}

std::vector<std::string_view> Split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = text.find(separator, start);
    if (end == std::string_view::npos) {
      parts.push_back(text.substr(start));
      return parts;
    }
    parts.push_back(text.substr(start, end - start));
    start = end + 1;
  }
}

// The host's working directory, or empty when it cannot be named (removed, or out of reach:
// Linux then answers with a path that does not begin with "/").
std::optional<std::string> WorkingDirectory() {
  std::string buffer(256, '\0');
  while (true) {
    if (getcwd(buffer.data(), buffer.size()) != nullptr) {
      buffer.resize(std::strlen(buffer.c_str()));
      if (buffer.empty() || buffer.front() != '/') return std::nullopt;
      return buffer;
    }
    if (errno != ERANGE || buffer.size() > (1u << 20)) return std::nullopt;
    buffer.resize(buffer.size() * 2);
  }
}

// The components of an absolute host path ("/home/ann" gives "home", "ann").
std::vector<std::string> HostComponents(std::string_view path) {
  std::vector<std::string> components;
  for (std::string_view part : Split(path, '/')) {
    if (!part.empty()) components.emplace_back(part);
  }
  return components;
}

enum class Lookup { Found, NotFound, Unlistable, Missing };

// Finds the DOS name part `wanted` among the entries of the host directory `directory` by their
// DosSpelling. The spelling on the way to the working directory (`hint`) wins, so that a relative
// name stays in the working directory even beside a directory whose name differs only in case;
// then the exact spelling (HostSpelling); then the smallest, so that the choice never depends on
// the order of readdir. A directory listed before in this run is taken from `listings` when
// given, as DOS keeps the directory sectors it read.
Lookup FindEntry(const std::string& directory, const std::string& wanted, const std::string* hint,
                 std::string& found, DirectoryListings* listings) {
  const std::string dosName = UpperCased(wanted);
  // The working directory's own parts exist as they are spelled, and the hint wins whenever it
  // matches: no listing needed.
  if (hint != nullptr && DosSpelling(*hint) == dosName) {
    found = *hint;
    return Lookup::Found;
  }
  const std::vector<std::string>* names = nullptr;
  std::vector<std::string> listed;
  if (listings != nullptr) {
    const auto known = listings->find(directory);
    if (known != listings->end()) names = &known->second;
  }
  if (names == nullptr) {
    DIR* listing = opendir(directory.c_str());
    if (listing == nullptr) {
      return (errno == ENOENT || errno == ENOTDIR) ? Lookup::Missing : Lookup::Unlistable;
    }
    while (const dirent* entry = readdir(listing)) {
      const std::string_view name = entry->d_name;
      if (name == "." || name == "..") continue;
      listed.emplace_back(name);
    }
    closedir(listing);
    if (listings != nullptr) {
      std::vector<std::string>& kept = (*listings)[directory];
      kept = std::move(listed);
      names = &kept;
    } else {
      names = &listed;
    }
  }
  std::vector<std::string> candidates;
  for (const std::string& name : *names) {
    if (DosSpelling(name) == dosName) candidates.push_back(name);
  }
  if (candidates.empty()) return Lookup::NotFound;
  const auto has = [&](const std::string& name) {
    return std::find(candidates.begin(), candidates.end(), name) != candidates.end();
  };
  const std::string exact = HostSpelling(wanted);
  if (hint != nullptr && has(*hint)) {
    found = *hint;
  } else if (has(exact)) {
    found = exact;
  } else {
    found = *std::min_element(candidates.begin(), candidates.end());
  }
  return Lookup::Found;
}

struct Resolved {
  std::string hostPath;
  DosError error = DosError::None;
};

// Maps a completed DOS path to the host. Drive C: is the root "/"; each part is looked up in its
// host directory; a part that is not there keeps its spelling. A part "NAME." is the part "NAME",
// as DOS reads an empty extension. A path that ends with "\" names a directory.
Resolved Resolve(std::string_view dosPath, DirectoryListings* listings) {
  if (dosPath.size() < 3 || dosPath[1] != ':' || dosPath[2] != '\\') {
    return {{}, DosError::PathNotFound};
  }
  if (UpperCase(dosPath[0]) != 'C') return {{}, DosError::InvalidDrive};

  const std::vector<std::string_view> parts = Split(dosPath.substr(3), '\\');
  const std::optional<std::string> cwd = WorkingDirectory();
  const std::vector<std::string> cwdParts = cwd ? HostComponents(*cwd) : std::vector<std::string>{};

  std::string host;
  bool onWayToCwd = cwd.has_value();  // host is so far the start of the working directory
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const bool last = i + 1 == parts.size();
    std::string_view part = parts[i];
    if (part.empty()) {
      if (!last) return {{}, DosError::PathNotFound};
      host += '/';
      break;
    }
    // Nothing but plain names: the rules above never hand on ".", ".." or hidden names, and a
    // path must not reach beyond what its parts say.
    if (part.front() == '.' || part.find('/') != std::string_view::npos ||
        part.find('\0') != std::string_view::npos) {
      return {{}, last ? DosError::FileNotFound : DosError::PathNotFound};
    }
    if (part.back() == '.') part.remove_suffix(1);
    const std::string wanted(part);
    const std::string* hint = (onWayToCwd && i < cwdParts.size()) ? &cwdParts[i] : nullptr;
    std::string name;
    switch (FindEntry(host.empty() ? std::string("/") : host, wanted, hint, name, listings)) {
      case Lookup::Found:
        break;
      case Lookup::Missing:
        return {{}, DosError::PathNotFound};
      case Lookup::NotFound:
        if (!last) return {{}, DosError::PathNotFound};
        name = HostSpelling(wanted);
        break;
      case Lookup::Unlistable:
        name = HostSpelling(wanted);  // a directory that may be searched but not listed
        break;
    }
    onWayToCwd = hint != nullptr && name == *hint;
    host += '/';
    host += name;
  }
  if (host.empty()) host.push_back('/');
  return {std::move(host), DosError::None};
}

enum class Request { Open, Create, Read, Close };

// The host's errno as DOS would have said it.
//  - ENOSPC and EDQUOT on a create stand for DOS's full directory: no room for the new entry.
//  - EWOULDBLOCK from the deny-write lock is a sharing violation; EAGAIN from a read is a lock
//    conflict (mandatory locks).
//  - EIO is a read fault: the host has no critical-error interrupt, so a failing disk shows up
//    here and the file layer reports it as a device I/O error.
//  - Everything else that refuses is "access denied".
DosError FromErrno(int error, Request request) {
  switch (error) {
    case ENOENT:
      return request == Request::Create ? DosError::PathNotFound : DosError::FileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
      return DosError::PathNotFound;
    case ELOOP:
      return request == Request::Create ? DosError::AccessDenied : DosError::PathNotFound;
    case EMFILE:
    case ENFILE:
      return DosError::TooManyOpenFiles;
    case ENOSPC:
    case EDQUOT:
      return request == Request::Create ? DosError::DirectoryFull : DosError::AccessDenied;
    case EAGAIN:
      return request == Request::Read ? DosError::LockViolation : DosError::SharingViolation;
    case EBADF:
      return DosError::InvalidHandle;
    case EIO:
      return DosError::ReadFault;
    default:  // EACCES, EPERM, EROFS, ETXTBSY, EISDIR, ENXIO, ...
      return DosError::AccessDenied;
  }
}

bool IsDirectory(const std::string& hostPath) {
  struct stat info;
  return stat(hostPath.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::string ParentOf(const std::string& hostPath) {
  const std::size_t slash = hostPath.rfind('/');
  return slash == 0 || slash == std::string::npos ? std::string("/") : hostPath.substr(0, slash);
}

int AccessFlags(FileAccess access) {
  switch (access) {
    case FileAccess::ReadOnly:
      return O_RDONLY;
    case FileAccess::WriteOnly:
      return O_WRONLY;
    case FileAccess::ReadWrite:
      break;
  }
  return O_RDWR;
}

// What GatherPieces read: the bytes, or (with none) the errno of the failure.
struct GatheredRead {
  std::size_t count = 0;
  int error = 0;
};

// Calls readPiece(bytesSoFar) until the buffer is full or the end of the file, gathering the
// pieces a pipe, a device or an interrupted read hands over. Bytes that arrived before a failure
// count; the next request meets the failure.
template <typename ReadPiece>
GatheredRead GatherPieces(std::span<std::uint8_t> buffer, ReadPiece readPiece) {
  std::size_t count = 0;
  while (count < buffer.size()) {
    const ssize_t got = readPiece(count);
    if (got > 0) {
      count += static_cast<std::size_t>(got);
      continue;
    }
    if (got == 0) break;
    if (errno == EINTR) continue;
    if (count > 0) break;
    return {0, errno};
  }
  return {count, 0};
}

}  // namespace

std::string DosSpelling(std::string_view hostName) { return UpperCased(Cp437FromUtf8(hostName)); }

std::string HostSpelling(std::string_view dosName) { return Utf8FromCp437(dosName); }

std::optional<std::string> HostFiles::HostPath(std::string_view dosPath) {
  Resolved resolved = Resolve(dosPath, nullptr);
  if (resolved.error != DosError::None) return std::nullopt;
  return std::move(resolved.hostPath);
}

std::optional<std::string> HostFiles::CurrentDirectory(std::uint8_t drive) const {
  if (drive != 2) return std::nullopt;
  const std::optional<std::string> cwd = WorkingDirectory();
  if (!cwd) return std::nullopt;
  std::string directory;
  for (const std::string& part : HostComponents(*cwd)) {
    if (!directory.empty()) directory += '\\';
    directory += DosSpelling(part);
  }
  return directory;
}

DosResult<int> HostFiles::OpenFile(std::string_view dosPath, FileAccess access,
                                   FileSharing sharing) {
  const Resolved resolved = Resolve(dosPath, &listings_);
  if (resolved.error != DosError::None) {
    lastError_ = resolved.error;
    return {-1, resolved.error};
  }
  // O_NONBLOCK only for the open itself: a FIFO without a writer, or a terminal line without
  // carrier, must not hang the run before it is refused below.
  // A file read while a pair replace of it is cut short reads as its new content (see
  // ReadablePath), so a picture and its palette are both old or both new.
  const std::string path =
      access == FileAccess::ReadOnly ? ReadablePath(resolved.hostPath) : resolved.hostPath;
  const int handle = open(path.c_str(), AccessFlags(access) | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (handle < 0) {
    DosError error = FromErrno(errno, Request::Open);
    if (error == DosError::FileNotFound && !IsDirectory(ParentOf(resolved.hostPath))) {
      error = DosError::PathNotFound;
    }
    lastError_ = error;
    return {-1, error};
  }
  struct stat info;
  DosError refusal = DosError::None;
  if (fstat(handle, &info) != 0) {
    refusal = FromErrno(errno, Request::Open);
  } else if (!S_ISREG(info.st_mode)) {
    // Only a regular file is read: a directory is no file to DOS, and a FIFO with an idle writer
    // or a device (a symbolic link to /dev/tty planted where a palette is looked for) would wait
    // for bytes that may never come, or take them from the keyboard.
    refusal = DosError::AccessDenied;
  } else if (fcntl(handle, F_SETFL, fcntl(handle, F_GETFL) & ~O_NONBLOCK) != 0) {
    refusal = FromErrno(errno, Request::Open);
  } else if (sharing == FileSharing::DenyWrite) {
    // Deny-write is a shared lock on the whole file: it fails only against someone who holds the
    // file exclusively (a writer that locks, as vekpic does). Where the host file system has no
    // locks, the file is read without one.
    if (flock(handle, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
      refusal = DosError::SharingViolation;
    }
  }
  // Compatibility mode takes no lock and honours none.
  if (refusal != DosError::None) {
    close(handle);
    lastError_ = refusal;
    return {-1, refusal};
  }
  openHandles_.push_back(handle);
  return {handle, DosError::None};
}

DosResult<int> HostFiles::CreateFile(std::string_view dosPath) {
  const Resolved resolved = Resolve(dosPath, &listings_);
  if (resolved.error != DosError::None) {
    lastError_ = resolved.error == DosError::FileNotFound ? DosError::AccessDenied : resolved.error;
    return {-1, lastError_};
  }
  // The directory may gain an entry: it is listed afresh next time.
  listings_.erase(ParentOf(resolved.hostPath));
  // An existing file is kept as it is, not truncated: the file layer creates only after the open
  // found nothing, so an existing file here is one that another process made meanwhile, and
  // nothing of it is lost. A create never goes through a symbolic link.
  const int handle =
      open(resolved.hostPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW, 0666);
  if (handle < 0) {
    lastError_ = FromErrno(errno, Request::Create);
    return {-1, lastError_};
  }
  openHandles_.push_back(handle);
  return {handle, DosError::None};
}

DosError HostFiles::CloseFile(int handle) {
  const auto it = std::find(openHandles_.begin(), openHandles_.end(), handle);
  if (it == openHandles_.end()) {
    lastError_ = DosError::InvalidHandle;
    return lastError_;
  }
  openHandles_.erase(it);
  if (readAhead_.handle == handle) readAhead_ = ReadAhead{};
  // Linux frees the descriptor even when close reports a failure, so it is never retried.
  if (close(handle) != 0 && errno != EINTR) {
    lastError_ = FromErrno(errno, Request::Close);
    return lastError_;
  }
  return DosError::None;
}

HostFiles::ReadAhead& HostFiles::ReadAheadFor(int handle) {
  if (readAhead_.handle != handle) {
    readAhead_ = ReadAhead{};
    readAhead_.handle = handle;
    struct stat info;
    const off_t at = lseek(handle, 0, SEEK_CUR);
    readAhead_.regular = fstat(handle, &info) == 0 && S_ISREG(info.st_mode) && at >= 0;
    readAhead_.position = readAhead_.regular ? static_cast<std::uint64_t>(at) : 0;
  }
  return readAhead_;
}

DosResult<std::size_t> HostFiles::ReadFile(int handle, std::span<std::uint8_t> buffer) {
  if (std::find(openHandles_.begin(), openHandles_.end(), handle) == openHandles_.end()) {
    lastError_ = DosError::InvalidHandle;
    return {0, lastError_};
  }
  ReadAhead& ahead = ReadAheadFor(handle);
  if (ahead.regular && buffer.size() < kReadAheadBytes) {
    // Only a request that lies wholly in the bytes read ahead is served from them; one that
    // reaches past them reads again, so a file that grew meanwhile gives its new bytes.
    if (ahead.position < ahead.start ||
        ahead.position + buffer.size() > ahead.start + ahead.bytes.size()) {
      ahead.bytes.resize(kReadAheadBytes);
      std::size_t got = 0;
      bool failed = false;
      while (got < ahead.bytes.size()) {
        const ssize_t n = pread(handle, ahead.bytes.data() + got, ahead.bytes.size() - got,
                                static_cast<off_t>(ahead.position + got));
        if (n > 0) {
          got += static_cast<std::size_t>(n);
        } else if (n == 0) {
          break;
        } else if (errno != EINTR) {
          failed = true;
          break;
        }
      }
      ahead.start = ahead.position;
      ahead.bytes.resize(failed ? 0 : got);
      // A read ahead that fails may fail on bytes this request does not want: the request then
      // goes to the file as it is.
      if (failed) return ReadDirect(ahead, buffer);
    }
    const std::size_t count = static_cast<std::size_t>(
        std::min<std::uint64_t>(buffer.size(), ahead.start + ahead.bytes.size() - ahead.position));
    std::copy_n(ahead.bytes.begin() + static_cast<std::ptrdiff_t>(ahead.position - ahead.start),
                count, buffer.begin());
    ahead.position += count;
    return {count, DosError::None};
  }
  if (ahead.regular) return ReadDirect(ahead, buffer);
  // One request of DOS reads everything up to the end of the file; a pipe or device may hand the
  // bytes over in pieces, so the pieces are gathered here.
  const GatheredRead gathered = GatherPieces(buffer, [&](std::size_t done) {
    return read(handle, buffer.data() + done, buffer.size() - done);
  });
  if (gathered.error != 0) {
    lastError_ = FromErrno(gathered.error, Request::Read);
    return {0, lastError_};
  }
  return {gathered.count, DosError::None};
}

DosResult<std::size_t> HostFiles::ReadDirect(ReadAhead& ahead, std::span<std::uint8_t> buffer) {
  ahead.bytes.clear();
  const GatheredRead gathered = GatherPieces(buffer, [&](std::size_t done) {
    return pread(ahead.handle, buffer.data() + done, buffer.size() - done,
                 static_cast<off_t>(ahead.position + done));
  });
  if (gathered.error != 0) {
    lastError_ = FromErrno(gathered.error, Request::Read);
    return {0, lastError_};
  }
  ahead.position += gathered.count;
  return {gathered.count, DosError::None};
}

DosError HostFiles::SeekFile(int handle, std::uint32_t offsetFromStart) {
  if (std::find(openHandles_.begin(), openHandles_.end(), handle) == openHandles_.end()) {
    lastError_ = DosError::InvalidHandle;
    return lastError_;
  }
  // A regular file reads at its own position, which any offset from 0 to 4 GiB may take.
  if (ReadAhead& ahead = ReadAheadFor(handle); ahead.regular) {
    ahead.position = offsetFromStart;
    return DosError::None;
  }
  if (lseek(handle, static_cast<off_t>(offsetFromStart), SEEK_SET) < 0) {
    // A pipe or device has no position, as a DOS device has none: moving it is no failure.
    if (errno == ESPIPE) return DosError::None;
    lastError_ = errno == EBADF ? DosError::InvalidHandle : DosError::AccessDenied;
    return lastError_;
  }
  return DosError::None;
}

void HostFiles::CloseAll() {
  for (int handle : openHandles_) close(handle);
  openHandles_.clear();
  readAhead_ = ReadAhead{};
}

DeviceInformation HostFiles::Describe(int handle, CharacterDevices devices) {
  const bool consoleIsCharacterDevice = devices == CharacterDevices::AreTheConsole;
  struct stat info;
  DeviceInformation result;
  if (fstat(handle, &info) != 0) return result;
  if (S_ISCHR(info.st_mode)) {
    result.isDevice = true;
    result.consoleInput = consoleIsCharacterDevice;
    result.consoleOutput = consoleIsCharacterDevice;
  }
  return result;
}

}  // namespace vek
