#include "platform/terminal/terminal_record.h"

#include <dirent.h>
#include <fcntl.h>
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

namespace vek {
namespace {

constexpr std::string_view kHeader = "vek terminal record 1";
constexpr std::size_t kMaxRecordBytes = 64 * 1024;
constexpr std::string_view kTemporaryInfix = ".vek-";
constexpr int kMaxCells = 1000;  // rows or columns of a terminal we keep a record for

constexpr char kHex[] = "0123456789ABCDEF";

void AppendHex(std::string_view bytes, std::string& out) {
  for (const char ch : bytes) {
    const auto byte = static_cast<std::uint8_t>(ch);
    out += kHex[byte >> 4];
    out += kHex[byte & 0x0F];
  }
}

int HexDigit(char ch) {
  if (ch >= '0' && ch <= '9') return ch - '0';
  if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
  return -1;
}

std::optional<std::string> FromHex(std::string_view text) {
  if (text.size() % 2 != 0) return std::nullopt;
  std::string bytes;
  bytes.reserve(text.size() / 2);
  for (std::size_t i = 0; i < text.size(); i += 2) {
    const int high = HexDigit(text[i]);
    const int low = HexDigit(text[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    bytes += static_cast<char>(high * 16 + low);
  }
  return bytes;
}

// The words of a line, split at single blanks.
std::vector<std::string_view> Words(std::string_view line) {
  std::vector<std::string_view> words;
  while (!line.empty()) {
    const std::size_t blank = line.find(' ');
    words.push_back(line.substr(0, blank));
    if (blank == std::string_view::npos) break;
    line.remove_prefix(blank + 1);
  }
  return words;
}

template <typename Number>
bool ToNumber(std::string_view word, Number& value, Number low, Number high) {
  Number parsed{};
  const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), parsed);
  if (error != std::errc() || end != word.data() + word.size() || parsed < low || parsed > high) {
    return false;
  }
  value = parsed;
  return true;
}

}  // namespace

std::string FormatTerminalRecord(const TerminalRecord& r) {
  std::string text(kHeader);
  char line[160];
  std::snprintf(line, sizeof line, "\nterminal %d %d report %d %d session %ld\n", r.terminalRows,
                r.terminalColumns, r.reportRow, r.reportColumn, r.session);
  text += line;
  std::snprintf(line, sizeof line, "screen %d %d origin %d cursor %d %d\n", r.pcColumns, r.pcRows,
                r.originRow, r.cursorRow, r.cursorColumn);
  text += line;
  if (r.answerMs < 0) {
    text += "answer none\n";
  } else {
    std::snprintf(line, sizeof line, "answer %d\n", r.answerMs);
    text += line;
  }
  if (r.pendingSinceMs > 0) {
    std::snprintf(line, sizeof line, "pending %lld %d %d\n",
                  static_cast<long long>(r.pendingSinceMs), r.pendingRow, r.pendingColumn);
    text += line;
  }
  for (std::size_t i = 0; i < r.toldColours.size(); ++i) {
    if (!r.toldColours[i]) continue;
    const auto& rgb = *r.toldColours[i];
    std::snprintf(line, sizeof line, "colour %zu %02X%02X%02X\n", i, rgb[0], rgb[1], rgb[2]);
    text += line;
  }
  if (!r.cells.empty()) {
    const std::size_t rowBytes = static_cast<std::size_t>(r.pcColumns) * 2;
    for (int row = 0; row < r.pcRows; ++row) {
      text += "cells " + std::to_string(row) + ' ';
      AppendHex(std::string_view(r.cells).substr(row * rowBytes, rowBytes), text);
      text += '\n';
    }
  }
  text += "end\n";
  return text;
}

std::optional<TerminalRecord> ParseTerminalRecord(std::string_view text) {
  TerminalRecord r;
  bool haveTerminal = false;
  bool haveScreen = false;
  bool haveAnswer = false;
  bool ended = false;
  int cellRows = 0;
  std::size_t at = 0;
  bool first = true;
  while (at < text.size()) {
    const std::size_t newline = text.find('\n', at);
    if (newline == std::string_view::npos) return std::nullopt;  // cut off
    const std::string_view line = text.substr(at, newline - at);
    at = newline + 1;
    if (ended) {
      // Nothing after the end but the padding of a file written in place: blanks, one newline.
      if (at != text.size() || line.find_first_not_of(' ') != std::string_view::npos) {
        return std::nullopt;
      }
      break;
    }
    if (first) {
      if (line != kHeader) return std::nullopt;
      first = false;
      continue;
    }
    const auto w = Words(line);
    if (w.empty()) return std::nullopt;
    if (w[0] == "terminal" && w.size() == 8 && w[3] == "report" && w[6] == "session") {
      if (haveTerminal || !ToNumber(w[1], r.terminalRows, 1, kMaxCells) ||
          !ToNumber(w[2], r.terminalColumns, 1, kMaxCells) ||
          !ToNumber(w[4], r.reportRow, 0, r.terminalRows) ||
          !ToNumber(w[5], r.reportColumn, 0, r.terminalColumns + 1) ||
          (r.reportRow == 0) != (r.reportColumn == 0) ||
          !ToNumber(w[7], r.session, 0L, 0x7FFFFFFFL)) {
        return std::nullopt;
      }
      haveTerminal = true;
    } else if (w[0] == "screen" && w.size() == 8 && w[3] == "origin" && w[5] == "cursor") {
      if (haveScreen || !ToNumber(w[1], r.pcColumns, 40, 80) ||
          (r.pcColumns != 40 && r.pcColumns != 80) || !ToNumber(w[2], r.pcRows, 25, 50) ||
          (r.pcRows != 25 && r.pcRows != 43 && r.pcRows != 50) ||
          !ToNumber(w[4], r.originRow, -1, kMaxCells) ||
          !ToNumber(w[6], r.cursorRow, 0, r.pcRows - 1) ||
          !ToNumber(w[7], r.cursorColumn, 0, r.pcColumns)) {
        return std::nullopt;
      }
      haveScreen = true;
    } else if (w[0] == "answer" && w.size() == 2) {
      if (haveAnswer) return std::nullopt;
      if (w[1] == "none") {
        r.answerMs = -1;
      } else if (!ToNumber(w[1], r.answerMs, 0, 60000)) {
        return std::nullopt;
      }
      haveAnswer = true;
    } else if (w[0] == "pending" && w.size() == 4) {
      if (r.pendingSinceMs != 0 || !ToNumber<std::int64_t>(w[1], r.pendingSinceMs, 1, INT64_MAX) ||
          !ToNumber(w[2], r.pendingRow, 0, kMaxCells) ||
          !ToNumber(w[3], r.pendingColumn, 0, kMaxCells)) {
        return std::nullopt;
      }
    } else if (w[0] == "colour" && w.size() == 3) {
      std::size_t index = 0;
      if (!ToNumber<std::size_t>(w[1], index, 0, 15) || r.toldColours[index]) return std::nullopt;
      const auto rgb = FromHex(w[2]);
      if (!rgb || rgb->size() != 3) return std::nullopt;
      std::array<std::uint8_t, 3> colour{};
      for (int c = 0; c < 3; ++c) {
        colour[c] = static_cast<std::uint8_t>((*rgb)[c]);
        if (colour[c] > 63) return std::nullopt;
      }
      r.toldColours[index] = colour;
    } else if (w[0] == "cells" && w.size() == 3) {
      int row = 0;
      if (!haveScreen || !ToNumber(w[1], row, 0, r.pcRows - 1) || row != cellRows) {
        return std::nullopt;
      }
      const auto bytes = FromHex(w[2]);
      if (!bytes || bytes->size() != static_cast<std::size_t>(r.pcColumns) * 2) return std::nullopt;
      r.cells += *bytes;
      ++cellRows;
    } else if (w[0] == "end" && w.size() == 1) {
      ended = true;
    } else {
      return std::nullopt;
    }
  }
  if (!ended || !haveTerminal || !haveScreen || !haveAnswer) return std::nullopt;
  if (cellRows != 0 && cellRows != r.pcRows) return std::nullopt;
  return r;
}

namespace {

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
    // tty_nr packs the device number as the kernel's old encoding does.
    const unsigned major = static_cast<unsigned>((device >> 8) & 0xFFF);
    const unsigned minor = static_cast<unsigned>((device & 0xFF) | ((device >> 12) & 0xFFF00));
    return makedev(major, minor);
  }
  return std::nullopt;
}

}  // namespace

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

// The text of the record's file `fd`: a regular file of the user's own that only the user may
// read, of a record's size at most; empty otherwise.
std::string ReadRecordText(int fd) {
  struct stat status {};
  std::string text;
  if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) ||
      OwnershipOf(status, OthersMay::Nothing) != Ownership::Own ||
      static_cast<std::size_t>(status.st_size) > kMaxRecordBytes) {
    return text;
  }
  text.resize(static_cast<std::size_t>(status.st_size));
  std::size_t got = 0;
  while (got < text.size()) {
    const ssize_t n = pread(fd, text.data() + got, text.size() - got, static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  text.resize(got);
  return text;
}

// Writes `text` over the whole record file `fd`, unless it holds that already: one write at its
// start, the file cut to the text only where it was longer.
bool WriteInPlace(int fd, const std::string& text) {
  struct stat status {};
  if (fstat(fd, &status) != 0) return false;
  const auto size = static_cast<std::size_t>(status.st_size);
  if (size == text.size()) {
    std::string now(text.size(), '\0');
    if (pread(fd, now.data(), now.size(), 0) == static_cast<ssize_t>(now.size()) && now == text) {
      return true;
    }
  }
  std::size_t written = 0;
  while (written < text.size()) {
    const ssize_t n =
        pwrite(fd, text.data() + written, text.size() - written, static_cast<off_t>(written));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    written += static_cast<std::size_t>(n);
  }
  return size <= text.size() || ftruncate(fd, static_cast<off_t>(text.size())) == 0;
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

std::string RecordFileText(const TerminalRecord& record) {
  std::string text = FormatTerminalRecord(record);
  const std::size_t size = record.cells.empty() ? kPlainRecordFileBytes : kRecordWithCellsFileBytes;
  if (text.size() < size) {
    text.append(size - text.size() - 1, ' ');
    text += '\n';
  }
  return text;
}

std::optional<TerminalRecord> LoadTerminalRecord(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return std::nullopt;
  const std::string text = ReadRecordText(fd);
  close(fd);
  return ParseTerminalRecord(text);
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
  holdsTurn_ =
      TakeTurn(fd_, kTurnByte, kTurnHolderByte, terminalName, "the terminal (another run on it)");
}

TerminalRecordFile::~TerminalRecordFile() {
  if (fd_ >= 0) close(fd_);
}

std::optional<TerminalRecord> TerminalRecordFile::Load() const {
  if (fd_ < 0) return path_.empty() ? std::nullopt : LoadTerminalRecord(path_);
  return ParseTerminalRecord(ReadRecordText(fd_));
}

bool TerminalRecordFile::Save(const TerminalRecord& record) {
  if (path_.empty()) return false;
  const std::string text = RecordFileText(record);
  if (fd_ >= 0) return WriteInPlace(fd_, text);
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
