// Files as the tools see them: names looked up the way DOS finds them, whole-file reads, and
// output that appears complete or not at all.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "common/tool_main.h"

namespace vek::tools {

// `text` with every byte that could act on a terminal (C0 and C1 controls, DEL, bytes that are not
// UTF-8) written as \xHH, so that a file name or a message from a library never reaches a
// terminal as a control sequence.
std::string Printable(std::string_view text);

// Printable(path), in double quotes.
std::string Quoted(const std::filesystem::path& path);

// The file `path` names, its last part matched without regard to ASCII case in its directory (the
// exact spelling wins; among other spellings the first in byte order). Nothing when there is none.
std::optional<std::filesystem::path> FindCaseInsensitive(const std::filesystem::path& path);

// What ReadWholeFile does with a file longer than its limit.
enum class Beyond { Fail, Ignore };

// The content of a regular file, at most `maxBytes` of it: a longer file is a ToolError, or with
// Beyond::Ignore only its first `maxBytes` are read. Throws ToolError naming the file when it cannot
// be read.
std::vector<std::uint8_t> ReadWholeFile(const std::filesystem::path& path, std::size_t maxBytes,
                                        Beyond beyond = Beyond::Fail);

// A file that is written under a temporary name beside its target and takes the target's name only
// at Commit, so a failure never leaves a partial file: one that is destroyed uncommitted removes
// its temporary file. The target's directory must exist and be writable.
class AtomicFile {
 public:
  explicit AtomicFile(std::filesystem::path target);  // throws ToolError
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;
  ~AtomicFile();

  void Write(std::span<const std::uint8_t> bytes);  // throws ToolError
  // Flushes and renames the file onto its target, replacing what was there.
  void Commit();  // throws ToolError

 private:
  std::filesystem::path target_;
  std::filesystem::path temporary_;
  int fd_ = -1;
  bool committed_ = false;
};

// Throws ToolError when writing `path` would replace a file that is there already (or a link to
// nowhere); the message says that --force replaces it. A device or a FIFO is written, not
// replaced, and a directory is left to the writer's own error.
void RefuseExisting(const std::filesystem::path& path);

}  // namespace vek::tools
