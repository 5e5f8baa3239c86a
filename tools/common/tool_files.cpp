#include "common/tool_files.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "platform/host/host_error.h"
#include "platform/host/host_files.h"
#include "platform/host/pending_file.h"
#include "platform/host/write_all.h"

namespace vek::tools {
namespace {

std::string SystemMessage(int error) { return std::generic_category().message(error); }

}  // namespace

std::string Printable(std::string_view text) {
  std::string out;
  char hex[8];
  for (std::size_t at = 0; at < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[at]);
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      out += static_cast<char>(c);
      ++at;
    } else if (const std::size_t length = c >= 0x80 ? PrintableSequenceLength(text, at) : 0;
               length > 0) {
      out.append(text.substr(at, length));
      at += length;
    } else {
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
      ++at;
    }
  }
  return out;
}

std::string Quoted(const std::filesystem::path& path) {
  return "\"" + Printable(path.string()) + "\"";
}

std::optional<std::filesystem::path> FindCaseInsensitive(const std::filesystem::path& path) {
  std::error_code error;
  if (std::filesystem::exists(path, error)) return path;
  const std::filesystem::path directory = path.has_parent_path() ? path.parent_path() : ".";
  const std::string wanted = DosSpelling(path.filename().string());
  std::optional<std::string> best;
  for (std::filesystem::directory_iterator it(directory, error), end; !error && it != end;
       it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (DosSpelling(name) == wanted && (!best || name < *best)) best = name;
  }
  if (!best) return std::nullopt;
  return path.has_parent_path() ? path.parent_path() / *best : std::filesystem::path(*best);
}

int OpenForReading(const std::filesystem::path& path) {
  // Never waits in the open (a FIFO without a writer) and never takes a terminal.
  // A file whose pair replace was cut short reads as its new content (see ReadablePath).
  const int fd =
      ::open(ReadablePath(path.string()).c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) throw ToolError(Quoted(path) + ": cannot open: " + SystemMessage(errno));
  struct stat status {};
  const char* refusal = nullptr;
  if (::fstat(fd, &status) != 0) refusal = "cannot open";
  else if (S_ISDIR(status.st_mode)) refusal = "is a directory";
  else if (!S_ISREG(status.st_mode))
    refusal = "not a regular file (a FIFO, device or socket is never read)";
  if (refusal != nullptr) {
    ::close(fd);
    throw ToolError(Quoted(path) + ": " + refusal);
  }
  return fd;
}

std::vector<std::uint8_t> ReadWholeFile(const std::filesystem::path& path, std::size_t maxBytes,
                                        Beyond beyond) {
  const int fd = OpenForReading(path);
  std::vector<std::uint8_t> data;
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      const int error = errno;
      ::close(fd);
      throw ToolError(Quoted(path) + ": cannot read: " + SystemMessage(error));
    }
    if (got == 0) break;
    data.insert(data.end(), buffer, buffer + got);
    if (data.size() > maxBytes) {
      ::close(fd);
      if (beyond == Beyond::Fail) throw ToolError(Quoted(path) + ": file too large");
      data.resize(maxBytes);
      return data;
    }
  }
  ::close(fd);
  return data;
}

namespace {

std::string CannotWrite(const std::filesystem::path& target, int error) {
  return Quoted(target) + ": cannot write: " + SystemMessage(error);
}

}  // namespace

namespace {

// Whether anyone but the user (and root) may add or remove names in the directory of `path`, so
// that a symbolic link there may have been planted by someone else.
bool OthersCanWriteDirectoryOf(const std::filesystem::path& path) {
  const std::filesystem::path directory = path.has_parent_path() ? path.parent_path() : ".";
  struct stat status {};
  if (::stat(directory.c_str(), &status) != 0) return true;
  if (status.st_uid != ::geteuid() && status.st_uid != 0) return true;
  if ((status.st_mode & S_IWOTH) != 0) return true;
  return (status.st_mode & S_IWGRP) != 0 && status.st_gid != ::getegid();
}

// A symbolic link is followed only where no one else could have put it: the user's own, in a
// directory that only the user (or root) can change. The kernel's protection of links in shared
// directories is a setting that may be off.
void RefuseForeignLink(const std::filesystem::path& target, const struct stat& link) {
  if (link.st_uid != ::geteuid()) {
    throw ToolError(Quoted(target) + ": cannot write: a symbolic link of another user's (uid " +
                    std::to_string(link.st_uid) + "), which is never followed");
  }
  if (OthersCanWriteDirectoryOf(target)) {
    throw ToolError(
        Quoted(target) +
        ": cannot write: a symbolic link in a directory others can write, which is never followed");
  }
}

const char* KindOf(const struct stat& status) {
  if (S_ISFIFO(status.st_mode)) return "a FIFO";
  if (S_ISCHR(status.st_mode) || S_ISBLK(status.st_mode)) return "a device";
  return "not a regular file, device or FIFO";
}

}  // namespace

AtomicFile::AtomicFile(std::filesystem::path target, Force force) : target_(std::move(target)) {
  if (target_ == "-") {
    if (::isatty(STDOUT_FILENO))
      throw ToolError("standard output is a terminal; send the picture to a file or a pipe");
    fd_ = STDOUT_FILENO;
    return;
  }
  std::filesystem::path place = target_;
  struct stat status {};
  bool throughLink = false;
  if (::lstat(target_.c_str(), &status) != 0) {
    if (errno != ENOENT) throw ToolError(CannotWrite(target_, errno));
    status.st_mode = 0;  // nothing there yet
  } else if (S_ISLNK(status.st_mode)) {
    // A symbolic link stays one: what it leads to is written (replaced, when it is a regular
    // file, in its own directory), and the file it reaches is the one that is named.
    RefuseForeignLink(target_, status);
    throughLink = true;
    const int reached = ::open(target_.c_str(), O_PATH | O_CLOEXEC);
    if (reached < 0) {
      if (errno == ENOENT)
        throw ToolError(Quoted(target_) + ": cannot write: a symbolic link that leads nowhere");
      throw ToolError(CannotWrite(target_, errno));
    }
    struct stat reachedStatus {};
    const bool examined = ::fstat(reached, &reachedStatus) == 0;
    ::close(reached);
    if (!examined) throw ToolError(CannotWrite(target_, errno));
    status = reachedStatus;
    if (S_ISREG(status.st_mode)) {
      char* real = ::realpath(target_.c_str(), nullptr);
      struct stat realStatus {};
      if (real == nullptr || ::stat(real, &realStatus) != 0 || realStatus.st_dev != status.st_dev ||
          realStatus.st_ino != status.st_ino) {
        std::free(real);
        throw ToolError(Quoted(target_) +
                        ": cannot write: the file its symbolic link leads to keeps changing");
      }
      place = real;
      std::free(real);
    }
  }
  if (S_ISDIR(status.st_mode)) throw ToolError(Quoted(target_) + ": cannot write: is a directory");
  if (status.st_mode != 0 && !S_ISREG(status.st_mode)) {
    OpenDirect(status, throughLink, force);
    return;
  }
  // 0666 less the umask, like any file the user creates; a file that is replaced keeps its mode.
  pending_.emplace(place.string(), 0666);
  if (pending_->Descriptor() < 0) throw ToolError(CannotWrite(target_, pending_->Error()));
  fd_ = pending_->Descriptor();
  replaces_ = status.st_mode != 0;
  if (replaces_) pending_->KeepModeOf(status);
}

void AtomicFile::OpenDirect(const struct stat& status, bool throughLink, Force force) {
  // A device or FIFO is written as it stands: renaming a file onto it would put a regular file in
  // its place (as root, even for /dev/null). Another user's may be a trap set for this output.
  if (!S_ISFIFO(status.st_mode) && !S_ISCHR(status.st_mode) && !S_ISBLK(status.st_mode))
    throw ToolError(Quoted(target_) + ": cannot write: " + KindOf(status));
  if (status.st_uid != ::geteuid() && force == Force::No) {
    throw ToolError(Quoted(target_) + ": cannot write: " + KindOf(status) +
                    " of another user's (uid " + std::to_string(status.st_uid) +
                    "); --force writes into it");
  }
  // Opened without waiting: a FIFO that no one reads is refused at once, not waited on.
  fd_ = ::open(target_.c_str(),
               O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (throughLink ? 0 : O_NOFOLLOW));
  if (fd_ < 0) {
    if (errno == ENXIO && S_ISFIFO(status.st_mode))
      throw ToolError(Quoted(target_) + ": cannot write: a FIFO that no one reads");
    throw ToolError(CannotWrite(target_, errno));
  }
  const char* refusal = nullptr;
  struct stat opened {};
  if (::fstat(fd_, &opened) != 0 || opened.st_dev != status.st_dev ||
      opened.st_ino != status.st_ino)
    refusal = ": cannot write: the file keeps changing";
  else if (::isatty(fd_)) refusal = ": a terminal; send the picture to a file or a pipe";
  else if (const int flags = ::fcntl(fd_, F_GETFL);
           flags < 0 || ::fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK) != 0)
    refusal = ": cannot write: the output cannot be made to wait for its reader";
  if (refusal != nullptr) {
    ::close(fd_);
    fd_ = -1;
    throw ToolError(Quoted(target_) + refusal);
  }
}

AtomicFile::~AtomicFile() {
  // A pending file that never took its name goes with it; a direct output is closed.
  if (!pending_ && fd_ > STDERR_FILENO) ::close(fd_);
}

void AtomicFile::Write(std::span<const std::uint8_t> bytes) {
  if (const int error = WriteAllOrError(fd_, bytes.data(), bytes.size())) {
    throw ToolError(CannotWrite(target_, error));
  }
}

void AtomicFile::Commit() {
  if (!pending_) {
    const int fd = fd_;
    fd_ = -1;
    if (fd > STDERR_FILENO && ::close(fd) != 0) throw ToolError(CannotWrite(target_, errno));
    return;
  }
  int error = replaces_ ? pending_->Replace() : pending_->Link();
  // Something took the name meanwhile: it is replaced, as it would have been a moment later.
  if (error == EEXIST) error = pending_->Replace();
  if (error != 0) throw ToolError(CannotWrite(target_, error));
}

void CommitPair(AtomicFile& first, AtomicFile& second) {
  const bool pending = first.pending_ && second.pending_;
  const auto directory = [](const AtomicFile& file) {
    return std::filesystem::path(file.pending_->Target()).parent_path();
  };
  if (!pending || directory(first) != directory(second)) {
    // Outputs that are no pair of files in one directory (a device, links to two places) are
    // given their names one after the other.
    first.Commit();
    second.Commit();
    return;
  }
  if (const int error = ReplacePair(*first.pending_, *second.pending_); error != 0)
    throw ToolError(CannotWrite(first.target_, error));
}

void RefuseExisting(const std::filesystem::path& path) {
  namespace fs = std::filesystem;
  if (path == "-") return;  // standard output
  std::error_code error;
  const fs::file_status target = fs::status(path, error);
  const bool dangling = !fs::exists(target) && fs::is_symlink(fs::symlink_status(path, error));
  if (dangling || fs::is_regular_file(target)) {
    throw ToolError(Quoted(path) + ": exists already (--force replaces it)");
  }
}

}  // namespace vek::tools
