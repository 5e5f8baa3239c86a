#include "common/tool_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <system_error>

namespace vek::tools {
namespace {

// The length of the well-formed UTF-8 sequence at `text[at]` that encodes a character outside the
// C1 controls, or 0.
std::size_t Utf8SequenceLength(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned lead = byte(at);
  std::size_t length;
  char32_t value;
  if (lead >= 0xC2 && lead <= 0xDF) length = 2, value = lead & 0x1F;
  else if (lead >= 0xE0 && lead <= 0xEF) length = 3, value = lead & 0x0F;
  else if (lead >= 0xF0 && lead <= 0xF4) length = 4, value = lead & 0x07;
  else return 0;
  if (at + length > text.size()) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return 0;
    value = value << 6 | (byte(at + i) & 0x3F);
  }
  const char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
  if (value < least[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  if (value <= 0x9F) return 0;  // a C1 control
  return length;
}

std::string LowerAscii(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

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
    } else if (const std::size_t length = c >= 0x80 ? Utf8SequenceLength(text, at) : 0; length > 0) {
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

std::string Quoted(const std::filesystem::path& path) { return "\"" + Printable(path.string()) + "\""; }

std::optional<std::filesystem::path> FindCaseInsensitive(const std::filesystem::path& path) {
  std::error_code error;
  if (std::filesystem::exists(path, error)) return path;
  const std::filesystem::path directory = path.has_parent_path() ? path.parent_path() : ".";
  const std::string wanted = LowerAscii(path.filename().string());
  std::optional<std::string> best;
  for (std::filesystem::directory_iterator it(directory, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (LowerAscii(name) == wanted && (!best || name < *best)) best = name;
  }
  if (!best) return std::nullopt;
  return path.has_parent_path() ? path.parent_path() / *best : std::filesystem::path(*best);
}

std::vector<std::uint8_t> ReadWholeFile(const std::filesystem::path& path, std::size_t maxBytes, Beyond beyond) {
  std::error_code error;
  if (std::filesystem::is_directory(path, error)) throw ToolError(Quoted(path) + ": is a directory");
  std::ifstream in(path, std::ios::binary);
  if (!in) throw ToolError(Quoted(path) + ": cannot open: " + SystemMessage(errno));
  std::vector<std::uint8_t> data;
  char buffer[65536];
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
    data.insert(data.end(), buffer, buffer + in.gcount());
    if (data.size() > maxBytes) {
      if (beyond == Beyond::Fail) throw ToolError(Quoted(path) + ": file too large");
      data.resize(maxBytes);
      return data;
    }
  }
  if (in.bad()) throw ToolError(Quoted(path) + ": cannot read");
  return data;
}

AtomicFile::AtomicFile(std::filesystem::path target) : target_(std::move(target)) {
  const std::filesystem::path directory = target_.has_parent_path() ? target_.parent_path() : ".";
  std::random_device random;
  for (int attempt = 0; fd_ < 0; ++attempt) {
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, ".%08x", static_cast<unsigned>(random()));
    temporary_ = directory / ("." + target_.filename().string() + suffix);
    // 0666 less the umask, like any file the user creates.
    fd_ = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd_ < 0 && (errno != EEXIST || attempt > 100))
      throw ToolError(Quoted(target_) + ": cannot write: " + SystemMessage(errno));
  }
}

AtomicFile::~AtomicFile() {
  if (fd_ >= 0) ::close(fd_);
  if (!committed_) ::unlink(temporary_.c_str());
}

void AtomicFile::Write(std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) throw ToolError(Quoted(target_) + ": cannot write: " + SystemMessage(written < 0 ? errno : ENOSPC));
    bytes = bytes.subspan(static_cast<std::size_t>(written));
  }
}

void AtomicFile::Commit() {
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) throw ToolError(Quoted(target_) + ": cannot write: " + SystemMessage(errno));
  if (std::rename(temporary_.c_str(), target_.c_str()) != 0)
    throw ToolError(Quoted(target_) + ": cannot write: " + SystemMessage(errno));
  committed_ = true;
}

void RefuseExisting(const std::filesystem::path& path) {
  namespace fs = std::filesystem;
  std::error_code error;
  const fs::file_status target = fs::status(path, error);
  const bool dangling = !fs::exists(target) && fs::is_symlink(fs::symlink_status(path, error));
  if (dangling || fs::is_regular_file(target)) {
    throw ToolError(Quoted(path) + ": exists already (--force replaces it)");
  }
}

}  // namespace vek::tools
