#include "platform/host/pending_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <random>
#include <string_view>
#include <vector>

#include "platform/host/ownership.h"
#include "platform/host/turn_lock.h"

namespace vek {
namespace {

constexpr std::string_view kInfix = ".vek-";
constexpr std::size_t kRandomCharacters = 6;
constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
// The byte a pending file locks while it is open (an OFD lock, which a killed process loses): far
// past any content, so that no other lock of the file (a machine file's run lock) meets it, and
// not flock, which DOS's deny-write opens use.
constexpr off_t kLiveByte = 0x7FFFFFFFFFFFFFFE;

// Marks the open file as being written, for as long as this process keeps it open.
bool HoldLive(int fd) {
  struct flock lock = OneByteLock(F_WRLCK, kLiveByte);
  return fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

// Whether a live process holds the file open on `fd` as pending; with `wait`, first waits until
// none does.
bool HeldLive(int fd, bool wait) {
  struct flock lock = OneByteLock(F_RDLCK, kLiveByte);
  if (wait) {
    while (fcntl(fd, F_OFD_SETLKW, &lock) != 0 && errno == EINTR) {
    }
    lock = OneByteLock(F_RDLCK, kLiveByte);
  }
  return fcntl(fd, F_OFD_GETLK, &lock) != 0 || lock.l_type != F_UNLCK;
}

// The names of a pair replace's journal (see ReplacePair), after ".TARGET" of its second file.
constexpr std::string_view kFirstJournal = ".vek-first";
constexpr std::string_view kThenJournal = ".vek-then";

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

// A temporary name of any target: ".TARGET.vek-" and six characters of the alphabet.
bool IsTemporary(std::string_view name) {
  if (name.size() < 1 + kInfix.size() + kRandomCharacters || name.front() != '.') return false;
  const std::string_view tail = name.substr(name.size() - kRandomCharacters);
  if (name.substr(name.size() - kRandomCharacters - kInfix.size(), kInfix.size()) != kInfix)
    return false;
  return tail.find_first_not_of(kAlphabet) == std::string_view::npos;
}

// The target's name, without its directory, of a journal name ".TARGET.vek-then" (or -first);
// empty for any other name.
std::string JournalTarget(std::string_view name, std::string_view journal) {
  if (name.size() <= 1 + journal.size() || name.front() != '.' || !name.ends_with(journal))
    return {};
  return std::string(name.substr(1, name.size() - 1 - journal.size()));
}

// "/proc/self/fd/N", through which an unnamed file is linked in.
std::string ProcessPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

}  // namespace

namespace {

// Opens the entry `name` of `directory` for a look at whether a live process holds it: only a
// regular file of the user's own with no other name (a pending file has one; a hard link that
// someone made to another of the user's files under such a name is left alone), never through a
// symbolic link. -1 for anything else.
int OpenLeftover(int directory, const char* name) {
  const int fd = openat(directory, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat status {};
  if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_nlink != 1 ||
      OwnershipOf(status, OthersMay::Anything) != Ownership::Own) {
    close(fd);
    return -1;
  }
  return fd;
}

// Whether the entry `name` is a leftover: a file no live process holds (a pending file keeps a
// lock on itself for as long as it is open, and a killed process's lock goes with it). A file
// found dead stays so: no one takes up a leftover again.
bool Leftover(int directory, const char* name) {
  const int fd = OpenLeftover(directory, name);
  if (fd < 0) return false;
  const bool dead = !HeldLive(fd, false);
  close(fd);
  return dead;
}

// Finishes a pair replace that a killed process left: its second file under the "then" journal,
// the first gone from the "first" journal (it took its name) means the first file is in place,
// so the second takes its name too; with the "first" journal still there, neither took its
// name, and both journals go.
void FinishPair(int directory, const std::string& target) {
  const std::string first = "." + target + std::string(kFirstJournal);
  const std::string then = "." + target + std::string(kThenJournal);
  const bool firstLeft = Leftover(directory, first.c_str());
  const bool thenLeft = Leftover(directory, then.c_str());
  const bool firstThere =
      firstLeft || faccessat(directory, first.c_str(), F_OK, AT_SYMLINK_NOFOLLOW) == 0;
  if (firstLeft) unlinkat(directory, first.c_str(), 0);
  if (thenLeft) {
    if (firstThere) {
      unlinkat(directory, then.c_str(), 0);
    } else {
      renameat(directory, then.c_str(), directory, target.c_str());
    }
  }
}

}  // namespace

void TidyDirectory(const std::string& directory) {
  DIR* listing = opendir(directory.c_str());
  if (listing == nullptr) return;
  const int fd = dirfd(listing);
  std::vector<std::string> pairs;
  while (const dirent* entry = readdir(listing)) {
    const std::string_view name = entry->d_name;
    if (IsTemporary(name)) {
      if (Leftover(fd, entry->d_name)) unlinkat(fd, entry->d_name, 0);
    } else if (std::string then = JournalTarget(name, kThenJournal); !then.empty()) {
      pairs.push_back(std::move(then));
    } else if (std::string first = JournalTarget(name, kFirstJournal); !first.empty()) {
      pairs.push_back(std::move(first));
    }
  }
  // Each pair once, after the listing: finishing one renames entries of the directory.
  std::sort(pairs.begin(), pairs.end());
  pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
  for (const std::string& target : pairs) FinishPair(fd, target);
  closedir(listing);
}

std::string ReadablePath(const std::string& path) {
  const std::string directory = DirectoryOf(path);
  const std::string base = BaseNameOf(path);
  const std::string then = directory + "/." + base + std::string(kThenJournal);
  const std::string first = directory + "/." + base + std::string(kFirstJournal);
  struct stat status {};
  if (lstat(then.c_str(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_nlink != 1 ||
      OwnershipOf(status, OthersMay::Read) != Ownership::Own || access(first.c_str(), F_OK) == 0) {
    return path;
  }
  return then;
}

PendingFile::PendingFile(std::string target, mode_t mode) : target_(std::move(target)) {
  // Every write into a directory first clears what killed writers left there.
  TidyDirectory(DirectoryOf(target_));
  fd_ = open(DirectoryOf(target_).c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
  if (fd_ >= 0) {
    // Linking in goes through /proc; without it the file could never take its name. The lock
    // says that the file is being written, for as long as this process lives.
    struct stat status {};
    if (stat(ProcessPath(fd_).c_str(), &status) == 0 && HoldLive(fd_)) return;
    close(fd_);
    fd_ = -1;
  } else if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
    error_ = errno;  // a missing or closed directory: a named file would fail the same way
    return;
  }
  for (int attempt = 0; attempt < 100; ++attempt) {
    temporary_ = FreshTemporaryName(target_);
    fd_ = open(temporary_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
    if (fd_ < 0) {
      if (errno != EEXIST) break;
      continue;
    }
    // Another writer's tidying may have taken the name between the open and the lock: the
    // file then has no name left, and another is made.
    struct stat status {};
    if (HoldLive(fd_) && fstat(fd_, &status) == 0 && status.st_nlink > 0) return;
    close(fd_);
    fd_ = -1;
  }
  error_ = errno != 0 ? errno : EEXIST;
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

int PendingFile::NameAs(const std::string& name) {
  if (fd_ < 0) return error_ != 0 ? error_ : EBADF;
  if (temporary_.empty()) {
    if (linkat(AT_FDCWD, ProcessPath(fd_).c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) != 0)
      return errno;
  } else if (renameat2(AT_FDCWD, temporary_.c_str(), AT_FDCWD, name.c_str(), RENAME_NOREPLACE) !=
             0) {
    if (errno != EINVAL && errno != ENOSYS) return errno;
    // No exclusive rename here: a hard link fails as well where the name is taken.
    if (link(temporary_.c_str(), name.c_str()) != 0) return errno;
    unlink(temporary_.c_str());
  }
  temporary_ = name;
  return 0;
}

void PendingFile::Unname() {
  if (!temporary_.empty()) unlink(temporary_.c_str());
  temporary_.clear();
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

void RemoveStaleTemporaries(const std::string& target) { TidyDirectory(DirectoryOf(target)); }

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

// The journal: the first file under ".SECOND.vek-first", the second under ".SECOND.vek-then",
// both complete; then the first takes its name, then the second. Killed before the first took
// its name, both journals are left (neither file replaced: TidyDirectory removes them); after it,
// the "then" journal alone (both replaced as far as ReadablePath tells: TidyDirectory gives it its
// name).
int ReplacePair(PendingFile& first, PendingFile& second) {
  const std::string directory = DirectoryOf(second.target_);
  const std::string base = BaseNameOf(second.target_);
  const std::string firstJournal = directory + "/." + base + std::string(kFirstJournal);
  const std::string thenJournal = directory + "/." + base + std::string(kThenJournal);
  for (int attempt = 0; attempt < 100; ++attempt) {
    int error = first.NameAs(firstJournal);
    if (error == 0) {
      error = second.NameAs(thenJournal);
      if (error == 0) break;
      if (const int back = first.NameAs(FreshTemporaryName(first.target_)); back != 0) return back;
    }
    if (error != EEXIST) return error;
    // Another pair replace of the same files is under way (or was killed): once it is over,
    // its journal is finished or gone, and this one is tried again.
    for (const std::string& journal : {firstJournal, thenJournal}) {
      const int held = open(journal.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
      if (held < 0) continue;
      HeldLive(held, true);
      close(held);
    }
    TidyDirectory(directory);
  }
  if (first.temporary_ != firstJournal) return EEXIST;
  if (rename(firstJournal.c_str(), first.target_.c_str()) != 0) {
    const int error = errno;
    first.Unname();
    second.Unname();
    return error;
  }
  first.placed_ = true;
  first.temporary_.clear();
  // From here on the pair counts as replaced: should this rename fail, the journal stays for
  // readers and for the next write into the directory.
  if (rename(thenJournal.c_str(), second.target_.c_str()) != 0) {
    second.placed_ = true;
    return errno;
  }
  second.placed_ = true;
  second.temporary_.clear();
  return 0;
}

}  // namespace vek
