#include "platform/virtual/machine_file.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>

#include "platform/host/pending_file.h"
#include "platform/host/write_all.h"
#include "platform/virtual/machine_file_checks.h"
#include "platform/virtual/run_lock.h"

namespace vek {
namespace {

std::unique_ptr<MachineRecord> FreshRecord(const MachineSettings& settings) {
  auto record = std::make_unique<MachineRecord>();
  PowerOn(*record, settings);
  return record;
}

// A complete, powered-on machine file beside `path`, not yet under its name, so no one ever sees
// a machine file that is only partly written and a run killed meanwhile leaves nothing behind.
PendingFile WriteFresh(const std::string& path, const MachineSettings& settings) {
  const std::string directory = DirectoryOf(path);
  CheckOwnDirectory(directory);
  PendingFile file(path, 0600);
  if (file.Descriptor() < 0) {
    errno = file.Error();
    RefuseMachineFileErrno(directory, "cannot create a machine file here");
  }
  // The umask does not apply to fchmod, so the file ends up with exactly 0600 whatever the
  // process's umask is.
  if (fchmod(file.Descriptor(), 0600) != 0)
    RefuseMachineFileErrno(path, "cannot set the mode of the machine file");
  const auto record = FreshRecord(settings);
  if (const int error = WriteAllOrError(file.Descriptor(), record.get(), sizeof(MachineRecord))) {
    errno = error;
    RefuseMachineFileErrno(path, "cannot write the machine file");
  }
  return file;
}

// Creates the machine file powered on, unless another process has just created it.
void CreateIfMissing(const std::string& path, const MachineSettings& settings) {
  PendingFile file = WriteFresh(path, settings);
  const int error = file.Link();
  // EEXIST counts as success: another process gave its file the name first, and the caller's next
  // attempt opens that one. The file written here is then dropped with `file`.
  if (error == 0 || error == EEXIST) return;
  errno = error;
  RefuseMachineFileErrno(path, "cannot create the machine file");
}

int OpenOrCreate(const std::string& path, int flags, const MachineSettings& settings,
                 struct stat& status, WhenMissing whenMissing) {
  // Creating a file does not return it; the loop goes round and opens it by name, so a missing
  // file normally takes two attempts: the first creates, the second opens. The bound ends the loop
  // when something keeps removing the file in between.
  for (int attempt = 0; attempt < 8; ++attempt) {
    const int fd = OpenExisting(path, flags, status);
    if (fd >= 0) return fd;
    // A link that leads nowhere stays one: nothing is created where it points.
    struct stat link {};
    if (lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
      RefuseMachineFile(path, "a symbolic link to nothing (no machine file where it leads)");
    }
    if (whenMissing == WhenMissing::Refuse)
      throw NoMachineFile("no machine at " + PrintableText(path));
    CreateIfMissing(path, settings);
  }
  RefuseMachineFile(path, "the machine file keeps disappearing");
}

// What a fault on a machine file cut short puts back first, and who is told to have used the
// file (nullptr: "the run"). The line itself is put together only when it is needed.
std::atomic<void (*)()> g_cutShortRestore{nullptr};
const char* g_cutShortUser = nullptr;

// Appends `text` to `line` at `length`, as far as it has room; async-signal-safe.
void AppendFromSignal(char* line, std::size_t size, std::size_t& length, const char* text) {
  while (*text != '\0' && length + 1 < size) line[length++] = *text++;
}

// The machine file is mapped, so a file cut short under a program faults on the next access. The
// program ends with one line instead of a crash; the next one refuses the short file.
void OnCutShort(int) {
  if (void (*restore)() = g_cutShortRestore.load()) restore();
  char line[160];
  std::size_t length = 0;
  const char* user = g_cutShortUser;
  AppendFromSignal(line, sizeof line, length, program_invocation_short_name);
  AppendFromSignal(line, sizeof line, length, ": the machine file was cut short while ");
  AppendFromSignal(line, sizeof line, length, user != nullptr ? user : "the run");
  AppendFromSignal(line, sizeof line, length, " used it");
  line[length++] = '\n';
  WriteAllFromSignal(STDERR_FILENO, line, length);
  _exit(1);
}

void ExitWhenCutShort(MachineAccess access) {
  g_cutShortUser = access == MachineAccess::Run ? nullptr : program_invocation_short_name;
  struct sigaction action {};
  action.sa_handler = OnCutShort;
  sigemptyset(&action.sa_mask);
  sigaction(SIGBUS, &action, nullptr);
}

// A machine file with holes (copied with cp --sparse, or made by truncate) gets its blocks when
// it is opened for writing: on a full disk a store into a hole would fault in the middle of a
// run, with the machine half changed. An ordinary file, whose blocks fstat already counted, costs
// nothing more. fallocate and not posix_fallocate: where the file system cannot allocate, the C
// library would write a zero into each block, over what another program may be writing there.
void AllocateIfSparse(int fd, const std::string& path, const struct stat& status) {
  if (static_cast<std::uint64_t>(status.st_blocks) * 512 >= sizeof(MachineRecord)) return;
  if (fallocate(fd, 0, 0, sizeof(MachineRecord)) == 0) return;
  if (errno == ENOSPC || errno == EDQUOT) {
    RefuseMachineFile(path, "the disk is full: the machine file has holes, and its " +
                                std::to_string(sizeof(MachineRecord)) +
                                " bytes cannot all be given room; free some space");
  }
  // A file system that cannot allocate ahead (EOPNOTSUPP): the run goes on as before.
}

MachineRecord* Map(int fd, MachineAccess access, const std::string& path) {
  const int protection = access == MachineAccess::ReadOnly ? PROT_READ : PROT_READ | PROT_WRITE;
  void* mapping = mmap(nullptr, sizeof(MachineRecord), protection, MAP_SHARED, fd, 0);
  if (mapping == MAP_FAILED) RefuseMachineFileErrno(path, "cannot map the machine file");
  // Installed before the caller gets the pointer, so even the first read of the header is covered.
  ExitWhenCutShort(access);
  return static_cast<MachineRecord*>(mapping);
}

}  // namespace

// The handler loads the pointer at the moment of the fault, so this works before or after a file
// is mapped.
void SetCutShortRestore(void (*restore)()) { g_cutShortRestore.store(restore); }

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
  // The source must give up descriptor and record, or its destructor would close and unmap what
  // this object now owns.
  other.fd_ = -1;
  other.record_ = nullptr;
  other.mappedBytes_ = 0;
}

MachineFile& MachineFile::operator=(MachineFile&& other) noexcept {
  if (this != &other) {
    // What this object held goes first, and with it any run lock on its descriptor. The self-check
    // above matters because Release would otherwise destroy the very values about to be copied.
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

namespace {
bool g_leftToTheExit = false;
}  // namespace

void MachineFile::LeaveToTheExit() { g_leftToTheExit = true; }

// May run more than once: the null record and the -1 descriptor left at the end make a second call
// do nothing.
void MachineFile::Release() {
  if (g_leftToTheExit) return;
  if (record_ != nullptr && mappedBytes_ > 0) munmap(record_, mappedBytes_);  // 0: borrowed
  if (fd_ >= 0) close(fd_);  // closing the descriptor releases its OFD locks
  record_ = nullptr;
  fd_ = -1;
}

MachineFile MachineFile::OpenForRun(const std::string& path,
                                    const MachineSettings& settingsIfCreated,
                                    WhenMissing whenMissing) {
  return Open(path, O_RDWR, MachineAccess::Run, settingsIfCreated, whenMissing);
}

MachineFile MachineFile::OpenReadOnly(const std::string& path, WhenMissing whenMissing) {
  return Open(path, O_RDONLY, MachineAccess::ReadOnly, MachineSettings{}, whenMissing);
}

MachineFile MachineFile::OpenForKeyboard(const std::string& path, WhenMissing whenMissing) {
  // Pushing keys writes to the record, and a writable shared mapping needs a descriptor opened for
  // both reading and writing.
  return Open(path, O_RDWR, MachineAccess::Keyboard, MachineSettings{}, whenMissing);
}

MachineFile MachineFile::Open(const std::string& path, int flags, MachineAccess access,
                              const MachineSettings& settings, WhenMissing whenMissing) {
  struct stat status {};
  const int fd = OpenOrCreate(path, flags, settings, status, whenMissing);
  MachineRecord* record = nullptr;
  try {
    // A regular file of a record's size is mapped at once and its magic and version read there
    // (no read of them first); anything else is refused as ValidityProblem says, unmapped.
    std::optional<std::string> problem;
    if (S_ISREG(status.st_mode) &&
        static_cast<std::uint64_t>(status.st_size) == sizeof(MachineRecord)) {
      record = Map(fd, access, path);
      problem = HeaderProblem(sizeof(MachineRecord), record->magic, record->formatVersion);
    } else {
      problem = ValidityProblem(fd, path, status);
    }
    if (problem) RefuseMachineFile(path, *problem);
    CheckPrivateFile(path, status);
    if (access != MachineAccess::ReadOnly) AllocateIfSparse(fd, path, status);
    if (access == MachineAccess::Run) TakeRunLock(fd, path);
  } catch (...) {
    if (record != nullptr) munmap(record, sizeof(MachineRecord));
    close(fd);
    throw;
  }
  MachineFile file(fd, record, sizeof(MachineRecord), access, path);
  CheckKeyboardRing(*record, path);
  CheckMachineState(*record, access, path);
  if (access == MachineAccess::Run) file.ClearStaleKeySleep();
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
      if (!empty && !ours) RefuseMachineFile(path, *problem + "; init leaves it alone");
      PendingFile fresh = WriteFresh(path, settings);
      if (const int error = fresh.Replace(); error != 0) {
        errno = error;
        RefuseMachineFileErrno(path, "cannot replace the machine file");
      }
      fd = -1;
    } else {
      try {
        CheckPrivateFile(path, status);
        AllocateIfSparse(fd, path, status);
        TakeRunLock(fd, path);
        MachineFile file(fd, Map(fd, MachineAccess::Run, path), sizeof(MachineRecord),
                         MachineAccess::Run, path);
        fd = -1;
        const auto fresh = FreshRecord(settings);
        file.ReplaceKeepingRing(*fresh);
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

// Uses mmap rather than the heap so that Release can unmap it just like a file's mapping.
MachineRecord* MapInMemory() {
  void* mapping = mmap(nullptr, sizeof(MachineRecord), PROT_READ | PROT_WRITE,
                       MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (mapping == MAP_FAILED) RefuseMachineFileErrno("(memory)", "cannot map an in-memory machine");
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
  // Relaxed is enough because the counter is read alone and orders no other field.
  return std::atomic_ref<std::uint64_t>(record_->keyboardPolls).load(std::memory_order_relaxed);
}

std::uint64_t MachineFile::Bells() const {
  return std::atomic_ref<std::uint64_t>(record_->bells).load(std::memory_order_relaxed);
}

// A machine without a descriptor has no lock to ask about and answers false.
bool MachineFile::RunInProgress() const { return fd_ >= 0 && RunLockHeld(fd_); }

void MachineFile::EndIfCutShort() const {
  struct stat status {};
  if (fd_ >= 0 && fstat(fd_, &status) == 0 &&
      static_cast<std::uint64_t>(status.st_size) < sizeof(MachineRecord)) {
    OnCutShort(SIGBUS);
  }
}

}  // namespace vek
