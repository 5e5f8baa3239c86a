#include "platform/virtual/machine_file.h"

#include <fcntl.h>
#include <linux/futex.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <type_traits>

#include "platform/virtual/virtual_machine.h"

namespace vek {

namespace {

constexpr off_t kRunLockByte = 0;
constexpr off_t kKeyboardLockByte = 1;
// A waiter looks again after this long even without a wake-up, so a lost wake-up (a pusher
// killed between its push and its wake) costs a moment and never a hang.
constexpr long kWaitSliceNs = 200'000'000;

[[noreturn]] void Fail(const std::string& path, const std::string& what) {
  throw MachineFileError(PrintableText(path) + ": " + what);
}

[[noreturn]] void FailErrno(const std::string& path, const std::string& what) {
  Fail(path, what + ": " + std::strerror(errno));
}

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

// A created machine file must not be where someone else could swap or read it.
void CheckOwnDirectory(const std::string& directory) {
  struct stat status {};
  if (stat(directory.c_str(), &status) != 0) FailErrno(directory, "cannot use the directory");
  if (!S_ISDIR(status.st_mode)) Fail(directory, "not a directory");
  if (status.st_uid != geteuid()) {
    Fail(directory, "not the user's own directory (owned by uid " + std::to_string(status.st_uid) +
                        "); choose a directory of your own");
  }
  if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    Fail(directory,
         "others may write in this directory; choose a directory that only you can change");
  }
}

void LockByte(int fd, off_t byte, short type, const std::string& path) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = byte;
  lock.l_len = 1;
  while (fcntl(fd, F_OFD_SETLKW, &lock) != 0) {
    if (errno != EINTR) FailErrno(path, "cannot lock the machine file");
  }
}

void UnlockByte(int fd, off_t byte) {
  struct flock lock {};
  lock.l_type = F_UNLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = byte;
  lock.l_len = 1;
  fcntl(fd, F_OFD_SETLK, &lock);
}

// The keyboard lock for the length of a scope; nothing for an in-memory machine.
class KeyboardLock {
 public:
  KeyboardLock(int fd, const std::string& path) : fd_(fd) {
    if (fd_ >= 0) LockByte(fd_, kKeyboardLockByte, F_WRLCK, path);
  }
  ~KeyboardLock() {
    if (fd_ >= 0) UnlockByte(fd_, kKeyboardLockByte);
  }
  KeyboardLock(const KeyboardLock&) = delete;
  KeyboardLock& operator=(const KeyboardLock&) = delete;

 private:
  int fd_;
};

std::atomic_ref<std::uint32_t> Atomic(const std::uint32_t& field) {
  return std::atomic_ref<std::uint32_t>(const_cast<std::uint32_t&>(field));
}

// Sleeps while *word still holds `seen`, for at most one wait slice. The futex is a shared one,
// so a wake-up from another process that maps the same file reaches it.
void SleepOnWord(const std::uint32_t& word, std::uint32_t seen) {
  const struct timespec slice { 0, kWaitSliceNs };
  syscall(SYS_futex, const_cast<std::uint32_t*>(&word), FUTEX_WAIT, seen, &slice, nullptr, 0);
}

void WakeWord(const std::uint32_t& word) {
  syscall(SYS_futex, const_cast<std::uint32_t*>(&word), FUTEX_WAKE, INT_MAX, nullptr, nullptr, 0);
}

std::unique_ptr<MachineRecord> FreshRecord(const MachineSettings& settings) {
  auto record = std::make_unique<MachineRecord>();
  PowerOn(*record, settings);
  return record;
}

// Why the file open on `fd` is no machine file of this format, or empty when it is one.
std::optional<std::string> ValidityProblem(int fd, const std::string& path) {
  struct stat status {};
  if (fstat(fd, &status) != 0) FailErrno(path, "cannot examine the machine file");
  if (!S_ISREG(status.st_mode)) return "not a vek machine file (not a regular file)";
  if (static_cast<std::uint64_t>(status.st_size) != sizeof(MachineRecord)) {
    return "not a vek machine file (wrong size: " + std::to_string(status.st_size) +
           " bytes, expected " + std::to_string(sizeof(MachineRecord)) + ")";
  }
  char magic[sizeof kMachineFileMagic];
  std::uint32_t version = 0;
  if (pread(fd, magic, sizeof magic, 0) != static_cast<ssize_t>(sizeof magic) ||
      pread(fd, &version, sizeof version, offsetof(MachineRecord, formatVersion)) !=
          static_cast<ssize_t>(sizeof version)) {
    FailErrno(path, "cannot read the machine file");
  }
  if (std::memcmp(magic, kMachineFileMagic, sizeof magic) != 0) {
    return "not a vek machine file (wrong magic)";
  }
  if (version != kMachineFileVersion) {
    return "not a vek machine file of this build (format version " + std::to_string(version) +
           ", this build reads version " + std::to_string(kMachineFileVersion) +
           "; vekscreen init powers it on afresh)";
  }
  return std::nullopt;
}

void WriteAll(int fd, const void* data, std::size_t bytes, const std::string& path) {
  const auto* p = static_cast<const char*>(data);
  while (bytes > 0) {
    const ssize_t written = write(fd, p, bytes);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) FailErrno(path, "cannot write the machine file");
    p += written;
    bytes -= static_cast<std::size_t>(written);
  }
}

// Writes a complete machine file next to `path` under a temporary name. The caller moves it into
// place, so no one ever sees a machine file that is only partly written.
std::string WriteTemporary(const std::string& path, const MachineSettings& settings) {
  const std::string directory = DirectoryOf(path);
  CheckOwnDirectory(directory);
  std::string temporary = directory + "/." + BaseNameOf(path) + ".XXXXXX";
  const int fd = mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) FailErrno(directory, "cannot create a machine file here");
  try {
    if (fchmod(fd, 0600) != 0) FailErrno(temporary, "cannot set the mode of the machine file");
    const auto record = FreshRecord(settings);
    WriteAll(fd, record.get(), sizeof(MachineRecord), temporary);
  } catch (...) {
    close(fd);
    unlink(temporary.c_str());
    throw;
  }
  close(fd);
  return temporary;
}

// Creates the machine file powered on, unless another process has just created it.
void CreateIfMissing(const std::string& path, const MachineSettings& settings) {
  const std::string temporary = WriteTemporary(path, settings);
  int result = renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE);
  if (result != 0 && (errno == EINVAL || errno == ENOSYS)) {
    result = link(temporary.c_str(), path.c_str());
    if (result == 0 || errno == EEXIST) unlink(temporary.c_str());
    if (result != 0 && errno == EEXIST) return;
  }
  if (result != 0) {
    const int error = errno;
    unlink(temporary.c_str());
    if (error == EEXIST) return;
    errno = error;
    FailErrno(path, "cannot create the machine file");
  }
}

// Opens an existing machine file; -1 when there is none. Opening never waits (a FIFO in its place
// is refused by the checks that follow, not waited on) and never takes a terminal as controlling
// terminal.
int OpenExisting(const std::string& path, int flags) {
  const int fd = open(path.c_str(), flags | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0 && errno != ENOENT) FailErrno(path, "cannot open the machine file");
  return fd;
}

int OpenOrCreate(const std::string& path, int flags, const MachineSettings& settings) {
  for (int attempt = 0; attempt < 8; ++attempt) {
    const int fd = OpenExisting(path, flags);
    if (fd >= 0) return fd;
    CreateIfMissing(path, settings);
  }
  Fail(path, "the machine file keeps disappearing");
}

MachineRecord* Map(int fd, MachineAccess access, const std::string& path) {
  const int protection = access == MachineAccess::ReadOnly ? PROT_READ : PROT_READ | PROT_WRITE;
  void* mapping = mmap(nullptr, sizeof(MachineRecord), protection, MAP_SHARED, fd, 0);
  if (mapping == MAP_FAILED) FailErrno(path, "cannot map the machine file");
  return static_cast<MachineRecord*>(mapping);
}

}  // namespace

MachineFile::MachineFile(int fd, MachineRecord* record, std::size_t mappedBytes,
                         MachineAccess access, std::string path)
    : fd_(fd),
      record_(record),
      mappedBytes_(mappedBytes),
      access_(access),
      path_(std::move(path)) {}

MachineFile::MachineFile(MachineFile&& other) noexcept
    : fd_(other.fd_),
      record_(other.record_),
      mappedBytes_(other.mappedBytes_),
      access_(other.access_),
      path_(std::move(other.path_)) {
  other.fd_ = -1;
  other.record_ = nullptr;
  other.mappedBytes_ = 0;
}

MachineFile& MachineFile::operator=(MachineFile&& other) noexcept {
  if (this != &other) {
    Release();
    fd_ = other.fd_;
    record_ = other.record_;
    mappedBytes_ = other.mappedBytes_;
    access_ = other.access_;
    path_ = std::move(other.path_);
    other.fd_ = -1;
    other.record_ = nullptr;
    other.mappedBytes_ = 0;
  }
  return *this;
}

MachineFile::~MachineFile() { Release(); }

void MachineFile::Release() {
  if (record_ != nullptr) munmap(record_, mappedBytes_);
  if (fd_ >= 0) close(fd_);  // closing the descriptor releases its OFD locks
  record_ = nullptr;
  fd_ = -1;
}

MachineFile MachineFile::OpenForRun(const std::string& path,
                                    const MachineSettings& settingsIfCreated) {
  return Open(path, O_RDWR, MachineAccess::Run, settingsIfCreated);
}

MachineFile MachineFile::OpenReadOnly(const std::string& path) {
  return Open(path, O_RDONLY, MachineAccess::ReadOnly, MachineSettings{});
}

MachineFile MachineFile::OpenForKeyboard(const std::string& path) {
  return Open(path, O_RDWR, MachineAccess::Keyboard, MachineSettings{});
}

MachineFile MachineFile::Open(const std::string& path, int flags, MachineAccess access,
                              const MachineSettings& settings) {
  const int fd = OpenOrCreate(path, flags, settings);
  try {
    if (auto problem = ValidityProblem(fd, path)) Fail(path, *problem);
    if (access == MachineAccess::Run) LockByte(fd, kRunLockByte, F_WRLCK, path);
    MachineRecord* record = Map(fd, access, path);
    return MachineFile(fd, record, sizeof(MachineRecord), access, path);
  } catch (...) {
    close(fd);
    throw;
  }
}

MachineFile MachineFile::PowerOnFile(const std::string& path, const MachineSettings& settings) {
  int fd = OpenExisting(path, O_RDWR);
  if (fd >= 0) {
    std::optional<std::string> problem;
    try {
      problem = ValidityProblem(fd, path);
    } catch (...) {
      close(fd);
      throw;
    }
    if (problem) {
      // Only a file that is recognisably a machine file (or empty) may be replaced.
      struct stat status {};
      char magic[sizeof kMachineFileMagic] = {};
      const bool regular = fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
      const bool empty = regular && status.st_size == 0;
      const bool ours = regular &&
                        pread(fd, magic, sizeof magic, 0) == static_cast<ssize_t>(sizeof magic) &&
                        std::memcmp(magic, kMachineFileMagic, sizeof magic) == 0;
      close(fd);
      if (!empty && !ours) Fail(path, *problem + "; init leaves it alone");
      const std::string temporary = WriteTemporary(path, settings);
      if (rename(temporary.c_str(), path.c_str()) != 0) {
        const int error = errno;
        unlink(temporary.c_str());
        errno = error;
        FailErrno(path, "cannot replace the machine file");
      }
      fd = -1;
    } else {
      try {
        LockByte(fd, kRunLockByte, F_WRLCK, path);
        MachineFile file(fd, Map(fd, MachineAccess::Run, path), sizeof(MachineRecord),
                         MachineAccess::Run, path);
        fd = -1;
        const auto fresh = FreshRecord(settings);
        {
          KeyboardLock keyboard(file.fd_, path);
          fresh->keyboardSequence = Atomic(file.record_->keyboardSequence).load() + 1;
          // The ring counters stay equal (empty) but never step back, so a pusher that sleeps
          // on the sequence word sees it move.
          fresh->keyHead = fresh->keyTail = Atomic(file.record_->keyTail).load();
          std::memcpy(static_cast<void*>(file.record_), fresh.get(), sizeof(MachineRecord));
        }
        file.WakeKeyboardWaiters();
        return file;
      } catch (...) {
        if (fd >= 0) close(fd);
        throw;
      }
    }
  } else {
    CreateIfMissing(path, settings);
  }
  return OpenForRun(path, settings);
}

MachineFile MachineFile::InMemory(const MachineSettings& settings) {
  void* mapping = mmap(nullptr, sizeof(MachineRecord), PROT_READ | PROT_WRITE,
                       MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (mapping == MAP_FAILED) FailErrno("(memory)", "cannot map an in-memory machine");
  auto* record = static_cast<MachineRecord*>(mapping);
  PowerOn(*record, settings);
  return MachineFile(-1, record, sizeof(MachineRecord), MachineAccess::Run, "");
}

std::uint64_t MachineFile::KeyboardPolls() const {
  return std::atomic_ref<std::uint64_t>(record_->keyboardPolls).load(std::memory_order_relaxed);
}

std::uint64_t MachineFile::Bells() const {
  return std::atomic_ref<std::uint64_t>(record_->bells).load(std::memory_order_relaxed);
}

void MachineFile::WakeKeyboardWaiters() {
  Atomic(record_->keyboardSequence).fetch_add(1, std::memory_order_acq_rel);
  WakeWord(record_->keyboardSequence);
}

void MachineFile::PushKey(KeyCode key) {
  if (access_ == MachineAccess::ReadOnly) {
    throw std::logic_error("the machine file is open read-only");
  }
  for (;;) {
    std::uint32_t seen;
    {
      KeyboardLock lock(fd_, path_);
      const std::uint32_t head = Atomic(record_->keyHead).load(std::memory_order_acquire);
      const std::uint32_t tail = Atomic(record_->keyTail).load(std::memory_order_relaxed);
      if (tail - head < kKeyboardRingKeys) {
        auto& slot = record_->keyRing[tail % kKeyboardRingKeys];
        slot[0] = key.character;
        slot[1] = key.scan;
        Atomic(record_->keyTail).store(tail + 1, std::memory_order_release);
        WakeKeyboardWaiters();
        return;
      }
      seen = Atomic(record_->keyboardSequence).load(std::memory_order_acquire);
    }
    SleepOnWord(record_->keyboardSequence, seen);
  }
}

std::uint32_t MachineFile::KeysWaiting() const {
  const std::uint32_t head = Atomic(record_->keyHead).load(std::memory_order_acquire);
  const std::uint32_t tail = Atomic(record_->keyTail).load(std::memory_order_acquire);
  return tail - head;
}

std::optional<KeyCode> MachineFile::PeekKey() const {
  const std::uint32_t head = Atomic(record_->keyHead).load(std::memory_order_relaxed);
  const std::uint32_t tail = Atomic(record_->keyTail).load(std::memory_order_acquire);
  if (head == tail) return std::nullopt;
  const auto& slot = record_->keyRing[head % kKeyboardRingKeys];
  return KeyCode{slot[0], slot[1]};
}

std::optional<KeyCode> MachineFile::TakeKey() {
  auto key = PeekKey();
  if (key) {
    Atomic(record_->keyHead).fetch_add(1, std::memory_order_release);
    WakeKeyboardWaiters();
  }
  return key;
}

void MachineFile::DiscardKeys() {
  const std::uint32_t tail = Atomic(record_->keyTail).load(std::memory_order_acquire);
  if (Atomic(record_->keyHead).exchange(tail, std::memory_order_acq_rel) != tail) {
    WakeKeyboardWaiters();
  }
}

void MachineFile::WaitForKey() {
  for (;;) {
    const std::uint32_t seen = Atomic(record_->keyboardSequence).load(std::memory_order_acquire);
    if (KeysWaiting() > 0) return;
    SleepOnWord(record_->keyboardSequence, seen);
  }
}

}  // namespace vek
