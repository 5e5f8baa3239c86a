#include "platform/virtual/machine_file.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/futex.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/time.h>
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
#include <type_traits>

#include "platform/host/ownership.h"
#include "platform/host/pending_file.h"
#include "platform/host/write_all.h"
#include "platform/virtual/virtual_machine.h"

namespace vek {

namespace {

constexpr off_t kRunLockByte = 0;
constexpr off_t kKeyboardLockByte = 1;
constexpr off_t kRunHolderByte = 2;
// How long a program waits for the run lock before it says whom it waits for.
constexpr time_t kRunLockPatienceSeconds = 1;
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

// A created machine file must not be where someone else could swap or read it.
void CheckOwnDirectory(const std::string& directory) {
  struct stat status {};
  if (stat(directory.c_str(), &status) != 0) FailErrno(directory, "cannot use the directory");
  if (!S_ISDIR(status.st_mode)) Fail(directory, "not a directory");
  switch (OwnershipOf(status, OthersMay::Read)) {
    case Ownership::OtherOwner:
      Fail(directory, "not the user's own directory (owned by uid " +
                          std::to_string(status.st_uid) + "); choose a directory of your own");
    case Ownership::OthersMayDo:
      Fail(directory,
           "others may write in this directory; choose a directory that only you can change");
    case Ownership::Own:
      break;
  }
}

// An existing machine file must be as one that this user created: a regular file of the user's
// own that no one else may write, in a directory of the user's own that no one else may change
// (so no one can put another file in its place). `directory` is where the file lies, symbolic
// links followed; the file itself is checked on its open descriptor (CheckOwnFile).
void CheckOwnDirectoryOf(const std::string& path, const std::string& directory) {
  struct stat status {};
  if (stat(directory.c_str(), &status) != 0) FailErrno(path, "cannot examine its directory");
  switch (OwnershipOf(status, OthersMay::Read)) {
    case Ownership::OtherOwner:
      Fail(path, "lies in " + PrintableText(directory) +
                     ", which is not the user's own directory (owned by uid " +
                     std::to_string(status.st_uid) +
                     "); use a machine file in a directory of your own");
    case Ownership::OthersMayDo:
      Fail(path, "lies in " + PrintableText(directory) +
                     ", where others may create and remove files; use a machine file in a "
                     "directory that only you can change");
    case Ownership::Own:
      break;
  }
}

// `status` receives what fstat says of the file, for the checks that follow.
void CheckOwnFile(int fd, const std::string& path, struct stat& status) {
  if (fstat(fd, &status) != 0) FailErrno(path, "cannot examine the machine file");
  if (!S_ISREG(status.st_mode)) return;  // refused as no machine file, after these checks
  switch (OwnershipOf(status, OthersMay::Read)) {
    case Ownership::OtherOwner:
      Fail(path, "the machine file belongs to uid " + std::to_string(status.st_uid) +
                     ", not to this user; use a machine file of your own");
    case Ownership::OthersMayDo: {
      char mode[8];
      std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(status.st_mode & 07777));
      Fail(path, std::string("others may write to the machine file (mode ") + mode +
                     "); use a machine file that only you can change");
    }
    case Ownership::Own:
      break;
  }
}

struct flock ByteLock(short type, off_t byte) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = byte;
  lock.l_len = 1;
  return lock;
}

void LockByte(int fd, off_t byte, short type, const std::string& path) {
  struct flock lock = ByteLock(type, byte);
  while (fcntl(fd, F_OFD_SETLKW, &lock) != 0) {
    if (errno != EINTR) FailErrno(path, "cannot lock the machine file");
  }
}

// The process that holds the run lock, as its holder's mark tells; 0 when it cannot be told.
pid_t RunLockHolder(int fd) {
  struct flock probe = ByteLock(F_WRLCK, kRunHolderByte);
  if (fcntl(fd, F_GETLK, &probe) != 0 || probe.l_type == F_UNLCK) return 0;
  return probe.l_pid;
}

volatile sig_atomic_t g_runLockPatienceOver = 0;

void NoteRunLockPatienceOver(int) { g_runLockPatienceOver = 1; }

// Waits for the run lock. A wait of more than a moment is said once on stderr, naming the process
// that holds the lock (a run waiting for a key, or one that was stopped), and goes on: a run may
// rightly hold the machine for as long as its user takes to press a key. A one-shot timer
// interrupts the blocking wait to say so; the process stays single-threaded, so nothing races
// its exit.
void WaitForRunLock(int fd, const std::string& path) {
  struct sigaction interrupt {};
  interrupt.sa_handler = NoteRunLockPatienceOver;
  sigemptyset(&interrupt.sa_mask);
  interrupt.sa_flags = 0;  // no SA_RESTART: the lock wait must return to look at the flag
  struct sigaction previousAction {};
  sigaction(SIGALRM, &interrupt, &previousAction);
  g_runLockPatienceOver = 0;
  itimerval once{};
  once.it_value.tv_sec = kRunLockPatienceSeconds;
  itimerval previousTimer{};
  setitimer(ITIMER_REAL, &once, &previousTimer);
  const auto restore = [&] {
    const itimerval off{};
    setitimer(ITIMER_REAL, &off, nullptr);
    sigaction(SIGALRM, &previousAction, nullptr);
    setitimer(ITIMER_REAL, &previousTimer, nullptr);
  };
  struct flock lock = ByteLock(F_WRLCK, kRunLockByte);
  bool said = false;
  while (fcntl(fd, F_OFD_SETLKW, &lock) != 0) {
    if (errno != EINTR) {
      const int error = errno;
      restore();
      errno = error;
      FailErrno(path, "cannot lock the machine file");
    }
    if (g_runLockPatienceOver && !said) {
      said = true;
      const pid_t holder = RunLockHolder(fd);
      const std::string who =
          holder > 0 ? "process " + std::to_string(holder) : "another program";
      std::fprintf(stderr, "%s: %s: waiting for %s, which holds the machine (a run, or vekscreen "
                   "init, goto or echo)\n", program_invocation_short_name,
                   PrintableText(path).c_str(), who.c_str());
    }
  }
  restore();
}

// Takes the run lock, waiting while another program holds it, then sets the holder's mark: a lock
// of the process on another byte, which the kernel reports with the process id to anyone who asks
// (an OFD lock reports none). The mark only names the holder; the run lock alone excludes.
void TakeRunLock(int fd, const std::string& path) {
  struct flock lock = ByteLock(F_WRLCK, kRunLockByte);
  if (fcntl(fd, F_OFD_SETLK, &lock) != 0) {
    if (errno != EAGAIN && errno != EACCES && errno != EINTR) {
      FailErrno(path, "cannot lock the machine file");
    }
    WaitForRunLock(fd, path);
  }
  struct flock mark = ByteLock(F_WRLCK, kRunHolderByte);
  fcntl(fd, F_SETLK, &mark);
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
      FailErrno(path, "cannot read the machine file");
    }
    std::memcpy(magic, header, sizeof magic);
    std::memcpy(&version, header + sizeof magic, sizeof version);
  }
  return HeaderProblem(static_cast<std::uint64_t>(status.st_size), magic, version);
}

// A complete, powered-on machine file beside `path`, not yet under its name, so no one ever sees
// a machine file that is only partly written and a run killed meanwhile leaves nothing behind.
PendingFile WriteFresh(const std::string& path, const MachineSettings& settings) {
  const std::string directory = DirectoryOf(path);
  CheckOwnDirectory(directory);
  PendingFile file(path, 0600);
  if (file.Descriptor() < 0) {
    errno = file.Error();
    FailErrno(directory, "cannot create a machine file here");
  }
  if (fchmod(file.Descriptor(), 0600) != 0) FailErrno(path, "cannot set the mode of the machine file");
  const auto record = FreshRecord(settings);
  if (const int error = WriteAllOrError(file.Descriptor(), record.get(), sizeof(MachineRecord))) {
    errno = error;
    FailErrno(path, "cannot write the machine file");
  }
  return file;
}

// Creates the machine file powered on, unless another process has just created it.
void CreateIfMissing(const std::string& path, const MachineSettings& settings) {
  PendingFile file = WriteFresh(path, settings);
  const int error = file.Link();
  if (error == 0 || error == EEXIST) return;
  errno = error;
  FailErrno(path, "cannot create the machine file");
}

// Opens an existing machine file; -1 when there is none. The file and its directory must be the
// user's own (see CheckOwnFile), wherever a symbolic link leads. Opening never waits (a FIFO in
// its place is refused by the checks that follow, not waited on) and never takes a terminal as
// controlling terminal. `status` receives what fstat says of the opened file.
int OpenExisting(const std::string& path, int flags, struct stat& status) {
  char* real = realpath(path.c_str(), nullptr);
  if (real == nullptr) {
    if (errno == ENOENT) return -1;
    FailErrno(path, "cannot open the machine file");
  }
  const std::string located(real);
  std::free(real);
  CheckOwnDirectoryOf(path, DirectoryOf(located));
  const int fd = open(located.c_str(), flags | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW);
  if (fd < 0) {
    if (errno == ENOENT) return -1;
    FailErrno(path, "cannot open the machine file");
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
  if (auto problem = RingProblem(waiting)) Fail(path, *problem);
}

// The PC's state, which the rules index with, checked once at the open. A monitor reads it
// without the run lock, so it may meet a run in the middle of a mode set: it looks again.
void CheckMachineState(const MachineRecord& record, MachineAccess access,
                       const std::string& path) {
  std::optional<std::string> problem = RecordProblem(record);
  for (int attempt = 0; problem && access != MachineAccess::Run && attempt < 4; ++attempt) {
    timespec pause{0, 5'000'000};
    nanosleep(&pause, nullptr);
    problem = RecordProblem(record);
  }
  if (problem) Fail(path, StateRefusal(*problem));
}

int OpenOrCreate(const std::string& path, int flags, const MachineSettings& settings,
                 struct stat& status) {
  for (int attempt = 0; attempt < 8; ++attempt) {
    const int fd = OpenExisting(path, flags, status);
    if (fd >= 0) return fd;
    // A link that leads nowhere stays one: nothing is created where it points.
    struct stat link {};
    if (lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
      Fail(path, "a symbolic link to nothing (no machine file where it leads)");
    }
    CreateIfMissing(path, settings);
  }
  Fail(path, "the machine file keeps disappearing");
}

// What a fault on a machine file cut short prints, and what it puts back first.
char g_cutShortMessage[160];
std::size_t g_cutShortLength = 0;
std::atomic<void (*)()> g_cutShortRestore{nullptr};

// The machine file is mapped, so a file cut short under a program faults on the next access. The
// program ends with one line instead of a crash; the next one refuses the short file.
void OnCutShort(int) {
  if (void (*restore)() = g_cutShortRestore.load()) restore();
  WriteAllFromSignal(STDERR_FILENO, g_cutShortMessage, g_cutShortLength);
  _exit(1);
}

void ExitWhenCutShort(MachineAccess access) {
  const char* program = program_invocation_short_name;
  const int length =
      access == MachineAccess::Run
          ? std::snprintf(g_cutShortMessage, sizeof g_cutShortMessage,
                          "%s: the machine file was cut short while the run used it\n", program)
          : std::snprintf(g_cutShortMessage, sizeof g_cutShortMessage,
                          "%s: the machine file was cut short while %s used it\n", program, program);
  g_cutShortLength = std::min<std::size_t>(static_cast<std::size_t>(std::max(length, 0)),
                                           sizeof g_cutShortMessage - 1);
  struct sigaction action {};
  action.sa_handler = OnCutShort;
  sigemptyset(&action.sa_mask);
  sigaction(SIGBUS, &action, nullptr);
}

MachineRecord* Map(int fd, MachineAccess access, const std::string& path) {
  const int protection = access == MachineAccess::ReadOnly ? PROT_READ : PROT_READ | PROT_WRITE;
  void* mapping = mmap(nullptr, sizeof(MachineRecord), protection, MAP_SHARED, fd, 0);
  if (mapping == MAP_FAILED) FailErrno(path, "cannot map the machine file");
  ExitWhenCutShort(access);
  return static_cast<MachineRecord*>(mapping);
}

}  // namespace

void SetCutShortRestore(void (*restore)()) { g_cutShortRestore.store(restore); }

std::optional<std::string> HeaderProblem(std::uint64_t fileBytes,
                                         const char (&magic)[sizeof kMachineFileMagic],
                                         std::uint32_t version) {
  if (fileBytes != sizeof(MachineRecord)) {
    return "not a vek machine file (wrong size: " + std::to_string(fileBytes) +
           " bytes, expected " + std::to_string(sizeof(MachineRecord)) + ")";
  }
  if (std::memcmp(magic, kMachineFileMagic, sizeof kMachineFileMagic) != 0) {
    return "not a vek machine file (wrong magic)";
  }
  if (version != kMachineFileVersion) {
    return "not a vek machine file of this build (format version " + std::to_string(version) +
           ", this build reads version " +
           std::to_string(kMachineFileVersion) + "; vekscreen init powers it on afresh)";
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
  if (record_ != nullptr && mappedBytes_ > 0) munmap(record_, mappedBytes_);  // 0: borrowed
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
  struct stat status {};
  const int fd = OpenOrCreate(path, flags, settings, status);
  MachineRecord* record = nullptr;
  try {
    if (auto problem = ValidityProblem(fd, path, status)) Fail(path, *problem);
    if (access == MachineAccess::Run) TakeRunLock(fd, path);
    record = Map(fd, access, path);
  } catch (...) {
    close(fd);
    throw;
  }
  MachineFile file(fd, record, sizeof(MachineRecord), access, path);
  CheckKeyboardRing(*record, path);
  CheckMachineState(*record, access, path);
  return file;
}

MachineFile MachineFile::PowerOnFile(const std::string& path, const MachineSettings& settings) {
  struct stat status {};
  int fd = OpenExisting(path, O_RDWR, status);
  if (fd >= 0) {
    std::optional<std::string> problem;
    try {
      problem = ValidityProblem(fd, path, status);
    } catch (...) {
      close(fd);
      throw;
    }
    if (problem) {
      // Only a file that is recognisably a machine file (or empty) may be replaced.
      char magic[sizeof kMachineFileMagic] = {};
      const bool regular = S_ISREG(status.st_mode);
      const bool empty = regular && status.st_size == 0;
      const bool ours = regular &&
                        pread(fd, magic, sizeof magic, 0) == static_cast<ssize_t>(sizeof magic) &&
                        std::memcmp(magic, kMachineFileMagic, sizeof magic) == 0;
      close(fd);
      if (!empty && !ours) Fail(path, *problem + "; init leaves it alone");
      PendingFile fresh = WriteFresh(path, settings);
      if (const int error = fresh.Replace(); error != 0) {
        errno = error;
        FailErrno(path, "cannot replace the machine file");
      }
      fd = -1;
    } else {
      try {
        TakeRunLock(fd, path);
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

namespace {

MachineRecord* MapInMemory() {
  void* mapping = mmap(nullptr, sizeof(MachineRecord), PROT_READ | PROT_WRITE,
                       MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (mapping == MAP_FAILED) FailErrno("(memory)", "cannot map an in-memory machine");
  return static_cast<MachineRecord*>(mapping);
}

}  // namespace

MachineFile MachineFile::InMemory(const MachineSettings& settings) {
  MachineRecord* record = MapInMemory();
  PowerOn(*record, settings);
  return MachineFile(-1, record, sizeof(MachineRecord), MachineAccess::Run, "");
}

MachineFile MachineFile::OnRecord(MachineRecord& record) {
  return MachineFile(-1, &record, 0, MachineAccess::Run, "");
}

MachineFile MachineFile::InMemoryFrom(const MachineRecord& state) {
  MachineRecord* record = MapInMemory();
  std::memcpy(static_cast<void*>(record), &state, sizeof state);
  return MachineFile(-1, record, sizeof(MachineRecord), MachineAccess::Run, "");
}

std::uint64_t MachineFile::KeyboardPolls() const {
  return std::atomic_ref<std::uint64_t>(record_->keyboardPolls).load(std::memory_order_relaxed);
}

std::uint64_t MachineFile::Bells() const {
  return std::atomic_ref<std::uint64_t>(record_->bells).load(std::memory_order_relaxed);
}

bool MachineFile::RunInProgress() const {
  if (fd_ < 0) return false;
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = kRunLockByte;
  lock.l_len = 1;
  if (fcntl(fd_, F_OFD_GETLK, &lock) != 0) return false;
  return lock.l_type != F_UNLCK;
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
