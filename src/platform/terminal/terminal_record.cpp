#include "platform/terminal/terminal_record.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/host/ownership.h"
#include "platform/host/pending_file.h"
#include "platform/host/turn_lock.h"
#include "platform/host/write_all.h"
#include "platform/terminal/record_words.h"

namespace vek {
namespace {

constexpr std::size_t kMaxRecordBytes = 64 * 1024;
constexpr std::string_view kTemporaryInfix = ".vek-";

}  // namespace

std::optional<TerminalRecord> DecodeTerminalRecord(std::string_view bytes) {
  if (IsBinaryTerminalRecord(bytes)) return DecodeBinaryTerminalRecord(bytes);
  return ParseTextTerminalRecord(bytes);
}

namespace {

// A device number as the kernel packs it for user space (tty_nr, TIOCGDEV): the minor's low byte,
// the major, then the minor's other bits.
std::uint64_t FromKernelEncoding(std::uint64_t device) {
  const unsigned major = static_cast<unsigned>((device >> 8) & 0xFFF);
  const unsigned minor = static_cast<unsigned>((device & 0xFF) | ((device >> 12) & 0xFFF00));
  return makedev(major, minor);
}

// The controlling terminal in a line of /proc/self/stat: field 7, after the command name in
// parentheses (which may itself hold blanks and parentheses, so the last ')' ends it). Nothing
// until the field after it has begun, so that a line read only in part never gives a number
// cut short.
std::optional<std::uint64_t> ControllingTerminal(std::string_view text) {
  const std::size_t close = text.rfind(')');
  if (close == std::string_view::npos) return std::nullopt;
  const auto fields = Words(text.substr(std::min(close + 2, text.size())));
  // state ppid pgrp session tty_nr tpgid
  std::uint64_t device = 0;
  if (fields.size() > 5 && ToNumber<std::uint64_t>(fields[4], device, 0, UINT32_MAX) &&
      device != 0) {
    return FromKernelEncoding(device);
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::uint64_t> TerminalDeviceNumber(int terminalFd) {
  // The real device behind the descriptor of /dev/tty, in one call where the kernel tells it.
  unsigned int encoded = 0;
  if (terminalFd >= 0 && ioctl(terminalFd, TIOCGDEV, &encoded) == 0 && encoded != 0) {
    return FromKernelEncoding(encoded);
  }
  return TerminalDeviceNumber();
}

std::optional<std::uint64_t> TerminalDeviceNumber() {
  // Read directly, without a stream's examining of the file and its read up to the end: the
  // kernel gives the whole line to the first read.
  const int stat = open("/proc/self/stat", O_RDONLY | O_CLOEXEC);
  if (stat >= 0) {
    char buffer[1024];
    std::size_t n = 0;
    std::optional<std::uint64_t> device;
    while (!device && n < sizeof buffer - 1) {
      const ssize_t got = read(stat, buffer + n, sizeof buffer - 1 - n);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      n += static_cast<std::size_t>(got);
      device = ControllingTerminal(std::string_view(buffer, n));
    }
    close(stat);
    if (device) return device;
  }
  for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    struct stat status {};
    if (isatty(fd) && fstat(fd, &status) == 0 && S_ISCHR(status.st_mode)) return status.st_rdev;
  }
  return std::nullopt;
}

std::string TerminalRecordPath(const std::string& directory, std::uint64_t device) {
  return directory + "/terminal-" + std::to_string(major(device)) + "-" +
         std::to_string(minor(device));
}

namespace {

// A regular file of the user's own that only the user may read, of a record's size at most.
bool Readable(const struct stat& status) {
  return S_ISREG(status.st_mode) && OwnershipOf(status, OthersMay::Nothing) == Ownership::Own &&
         static_cast<std::size_t>(status.st_size) <= kMaxRecordBytes;
}

// The bytes of the record file `fd` from its start: one read, which holds a binary record whole;
// a text record of earlier versions, which may be longer, is read on to its end.
std::string ReadRecordBytes(int fd) {
  std::string bytes(kLargestRecordBytes + 1, '\0');
  std::size_t got = 0;
  for (;;) {
    const ssize_t n = pread(fd, bytes.data() + got, bytes.size() - got, static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
    if (got < bytes.size() || IsBinaryTerminalRecord(bytes) || bytes.size() >= kMaxRecordBytes) {
      break;
    }
    bytes.resize(kMaxRecordBytes);
  }
  bytes.resize(got);
  return bytes;
}

// Writes `bytes` over the start of the record file `fd`, which holds `before`, and cuts the file
// to them where it was longer.
bool WriteInPlace(int fd, const std::string& bytes, std::size_t before) {
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n =
        pwrite(fd, bytes.data() + written, bytes.size() - written, static_cast<off_t>(written));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    written += static_cast<std::size_t>(n);
  }
  return before <= bytes.size() || ftruncate(fd, static_cast<off_t>(bytes.size())) == 0;
}

// Removes the temporary files that killed runs of earlier versions left beside any terminal's
// record in `directory` (".terminal-MAJOR-MINOR.vek-XXXXXX"), once they are older than a minute.
void RemoveStaleRecordTemporaries(const std::string& directory) {
  std::vector<std::string> targets;
  if (DIR* listing = opendir(directory.c_str())) {
    while (const dirent* entry = readdir(listing)) {
      const std::string_view name = entry->d_name;
      const std::size_t infix = name.rfind(kTemporaryInfix);
      if (!name.starts_with(".terminal-") || infix == std::string_view::npos) continue;
      std::string target = directory + "/" + std::string(name.substr(1, infix - 1));
      if (std::find(targets.begin(), targets.end(), target) == targets.end()) {
        targets.push_back(std::move(target));
      }
    }
    closedir(listing);
  }
  for (const std::string& target : targets) RemoveStaleTemporaries(target);
}

// The turn of a run on the terminal: an OFD lock on byte 0 of its record's file, the holder's
// mark on byte 1.
constexpr off_t kTurnByte = 0;
constexpr off_t kTurnHolderByte = 1;

}  // namespace

std::optional<TerminalRecord> LoadTerminalRecord(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return std::nullopt;
  struct stat status {};
  const bool readable = fstat(fd, &status) == 0 && Readable(status);
  const std::string bytes = readable ? ReadRecordBytes(fd) : std::string();
  close(fd);
  return DecodeTerminalRecord(bytes);
}

TerminalRecordFile::TerminalRecordFile(std::string path, const std::string& terminalName)
    : path_(std::move(path)) {
  if (path_.empty()) return;
  constexpr int kFlags = O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  fd_ = open(path_.c_str(), kFlags);
  if (fd_ < 0 && errno == ENOENT) {
    RemoveStaleRecordTemporaries(path_.substr(0, path_.find_last_of('/')));
    // Made empty (no record yet) by the run that holds the turn.
    fd_ = open(path_.c_str(), kFlags | O_CREAT | O_EXCL, 0600);
    if (fd_ < 0 && errno == EEXIST) fd_ = open(path_.c_str(), kFlags);
  }
  if (fd_ < 0) return;
  struct stat status {};
  if (fstat(fd_, &status) != 0 || !S_ISREG(status.st_mode) ||
      OwnershipOf(status, OthersMay::Nothing) != Ownership::Own) {
    close(fd_);
    fd_ = -1;
    return;
  }
  readable_ = Readable(status);
  holdsTurn_ =
      TakeTurn(fd_, kTurnByte, kTurnHolderByte, terminalName, "the terminal (another run on it)");
}

TerminalRecordFile::~TerminalRecordFile() {
  if (fd_ >= 0) close(fd_);
}

std::optional<TerminalRecord> TerminalRecordFile::Load() {
  if (fd_ < 0) return path_.empty() ? std::nullopt : LoadTerminalRecord(path_);
  read_ = readable_ ? ReadRecordBytes(fd_) : std::string();
  return DecodeTerminalRecord(*read_);
}

bool TerminalRecordFile::Save(const TerminalRecord& record) {
  if (path_.empty()) return false;
  const std::string text = EncodeTerminalRecord(record);
  if (fd_ >= 0) {
    if (!read_) {
      struct stat status {};
      if (fstat(fd_, &status) != 0 || !Readable(status)) return false;
      read_ = ReadRecordBytes(fd_);
    }
    if (*read_ == text) return true;
    if (!WriteInPlace(fd_, text, read_->size())) return false;
    read_ = text;
    return true;
  }
  // Something else has the record's name (a symbolic link, a file that others may read): a
  // record made whole without a name takes its place, replacing what was there.
  PendingFile file(path_, 0600);
  if (file.Descriptor() < 0) return false;
  if (!WriteAll(file.Descriptor(), text.data(), text.size())) return false;
  return file.Replace() == 0;
}

bool SaveTerminalRecord(const std::string& path, const TerminalRecord& record) {
  return TerminalRecordFile(path, path).Save(record);
}

}  // namespace vek
