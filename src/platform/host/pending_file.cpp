#include "platform/host/pending_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <random>
#include <string_view>

#include "platform/host/ownership.h"

namespace vek {
namespace {

constexpr std::string_view kInfix = ".vek-";
constexpr std::size_t kRandomCharacters = 6;
constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
// Older than this, a temporary file belongs to no process that is still writing it: its whole
// content is written within moments of its making.
constexpr std::time_t kStaleSeconds = 60;

std::string DirectoryOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string BaseNameOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The name, without its directory, that the temporary files of `target` start with.
std::string TemporaryPrefix(const std::string& target) {
  return "." + BaseNameOf(target) + std::string(kInfix);
}

std::string FreshTemporaryName(const std::string& target) {
  static std::random_device random;
  std::string name = DirectoryOf(target) + "/" + TemporaryPrefix(target);
  for (std::size_t i = 0; i < kRandomCharacters; ++i)
    name += kAlphabet[random() % kAlphabet.size()];
  return name;
}

bool IsTemporaryOf(std::string_view name, const std::string& prefix) {
  if (name.size() != prefix.size() + kRandomCharacters || !name.starts_with(prefix)) return false;
  for (char c : name.substr(prefix.size())) {
    if (kAlphabet.find(c) == std::string_view::npos) return false;
  }
  return true;
}

// "/proc/self/fd/N", through which an unnamed file is linked in.
std::string ProcessPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

}  // namespace

void RemoveStaleTemporaries(const std::string& target) {
  const std::string prefix = TemporaryPrefix(target);
  DIR* listing = opendir(DirectoryOf(target).c_str());
  if (listing == nullptr) return;
  const int directory = dirfd(listing);
  const std::time_t now = std::time(nullptr);
  while (const dirent* entry = readdir(listing)) {
    if (!IsTemporaryOf(entry->d_name, prefix)) continue;
    struct stat status {};
    if (fstatat(directory, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISREG(status.st_mode) || OwnershipOf(status, OthersMay::Anything) != Ownership::Own) {
      continue;
    }
    if (now - status.st_mtime <= kStaleSeconds) continue;
    unlinkat(directory, entry->d_name, 0);
  }
  closedir(listing);
}

PendingFile::PendingFile(std::string target, mode_t mode) : target_(std::move(target)) {
  fd_ = open(DirectoryOf(target_).c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
  if (fd_ >= 0) {
    // Linking in goes through /proc; without it the file could never take its name.
    struct stat status {};
    if (stat(ProcessPath(fd_).c_str(), &status) == 0) return;
    close(fd_);
    fd_ = -1;
  } else if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
    error_ = errno;  // a missing or closed directory: a named file would fail the same way
    return;
  }
  RemoveStaleTemporaries(target_);
  for (int attempt = 0; attempt < 100; ++attempt) {
    temporary_ = FreshTemporaryName(target_);
    fd_ = open(temporary_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
    if (fd_ >= 0) return;
    if (errno != EEXIST) break;
  }
  error_ = errno;
  temporary_.clear();
}

PendingFile::PendingFile(PendingFile&& other) noexcept
    : target_(std::move(other.target_)),
      temporary_(std::move(other.temporary_)),
      fd_(other.fd_),
      error_(other.error_),
      placed_(other.placed_) {
  other.fd_ = -1;
  other.temporary_.clear();
  other.placed_ = true;
}

PendingFile::~PendingFile() { Discard(); }

void PendingFile::Discard() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  if (!placed_ && !temporary_.empty()) unlink(temporary_.c_str());
  temporary_.clear();
}

int PendingFile::Name() {
  RemoveStaleTemporaries(target_);
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name = FreshTemporaryName(target_);
    if (linkat(AT_FDCWD, ProcessPath(fd_).c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) ==
        0) {
      temporary_ = name;
      return 0;
    }
    if (errno != EEXIST) return errno;
  }
  return EEXIST;
}

void PendingFile::KeepModeOf(const struct stat& replaced) {
  if (fd_ < 0) return;
  // The owner first: a change of owner may clear mode bits. Only root may give a file away; the
  // group is kept alone where the user is one of its members.
  if (fchown(fd_, replaced.st_uid, replaced.st_gid) != 0 &&
      fchown(fd_, static_cast<uid_t>(-1), replaced.st_gid) != 0) {
    // The file stays the user's, with the user's group.
  }
  if (fchmod(fd_, replaced.st_mode & 0777) != 0) {
    // Only a file system without modes refuses the owner this.
  }
}

int PendingFile::Link() {
  if (fd_ < 0) return error_ != 0 ? error_ : EBADF;
  if (temporary_.empty()) {
    if (linkat(AT_FDCWD, ProcessPath(fd_).c_str(), AT_FDCWD, target_.c_str(), AT_SYMLINK_FOLLOW) !=
        0) {
      return errno;
    }
    placed_ = true;
    return 0;
  }
  if (renameat2(AT_FDCWD, temporary_.c_str(), AT_FDCWD, target_.c_str(), RENAME_NOREPLACE) == 0) {
    placed_ = true;
    temporary_.clear();
    return 0;
  }
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // A file system without an exclusive rename: a hard link fails as well where the name is taken.
  if (link(temporary_.c_str(), target_.c_str()) != 0) return errno;
  unlink(temporary_.c_str());
  placed_ = true;
  temporary_.clear();
  return 0;
}

int PendingFile::Replace() {
  if (fd_ < 0) return error_ != 0 ? error_ : EBADF;
  if (temporary_.empty()) {
    if (const int error = Name(); error != 0) return error;
  }
  if (rename(temporary_.c_str(), target_.c_str()) != 0) return errno;
  placed_ = true;
  temporary_.clear();
  return 0;
}

}  // namespace vek
