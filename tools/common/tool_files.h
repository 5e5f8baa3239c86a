// Files as the tools see them: names looked up the way DOS finds them, whole-file reads, and
// output that appears complete or not at all.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "common/tool_main.h"
#include "platform/host/pending_file.h"

namespace vek::tools {

// `text` with every byte that could act on a terminal (C0 and C1 controls, DEL, bytes that are not
// UTF-8) written as \xHH, so that a file name or a message from a library never reaches a
// terminal as a control sequence.
std::string Printable(std::string_view text);

// Printable(path), in double quotes.
std::string Quoted(const std::filesystem::path& path);

// The file `path` names, its last part matched in its directory as vek's file services match a
// DOS name (DosSpelling: UTF-8 taken into code page 437, a to z regardless of case; the exact
// spelling wins; among other spellings the first in byte order). Nothing when there is none.
std::optional<std::filesystem::path> FindCaseInsensitive(const std::filesystem::path& path);

// A descriptor open for reading on the regular file `path`. The open never waits (a FIFO without
// a writer is refused, not waited on); a directory, FIFO, device or socket is a ToolError naming
// the file, as is a file that cannot be opened.
int OpenForReading(const std::filesystem::path& path);

// What ReadWholeFile does with a file longer than its limit.
enum class Beyond { Fail, Ignore };

// The content of a regular file (see OpenForReading), at most `maxBytes` of it: a longer file is a
// ToolError, or with Beyond::Ignore only its first `maxBytes` are read. Throws ToolError naming the
// file when it cannot be read.
std::vector<std::uint8_t> ReadWholeFile(const std::filesystem::path& path, std::size_t maxBytes,
                                        Beyond beyond = Beyond::Fail);

// Whether the user named an output with --force: it may then replace a file that is there, and
// write into a FIFO or device that is not the user's own.
enum class Force { No, Yes };

// An output file. A regular file (or a missing one) is written beside its target without a name
// and takes the target's name only at Commit, so a failure never leaves a partial file and one
// that is destroyed uncommitted leaves nothing; a file it replaces keeps its mode (and owner,
// where the user may give it). A symbolic link stays one, and the regular file it leads to is
// replaced so, but only a link of the user's own in a directory no one else can write: any other
// link may have been planted. A device or FIFO is written directly, when it is the user's own or
// named with Force::Yes; it is opened without waiting, so a FIFO no one reads is refused at once.
// "-" is standard output; a terminal, a socket or anything else is refused. The target's
// directory must exist and be writable.
class AtomicFile {
 public:
  explicit AtomicFile(std::filesystem::path target, Force force = Force::No);  // throws ToolError
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;
  ~AtomicFile();

  void Write(std::span<const std::uint8_t> bytes);  // throws ToolError
  void Write(std::string_view bytes) {
    Write(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
  }
  // Gives a pending file the target's name, replacing what was there; closes a direct output.
  void Commit();  // throws ToolError
  // Commits two outputs as a pair (a picture and its palette): a process killed at any moment
  // leaves both old or both new (ReplacePair).
  friend void CommitPair(AtomicFile& first, AtomicFile& second);  // throws ToolError

 private:
  void OpenDirect(const struct stat& status, bool throughLink, Force force);  // throws ToolError

  std::filesystem::path target_;
  std::optional<PendingFile> pending_;  // empty for a direct output
  int fd_ = -1;
  bool replaces_ = false;  // something had the target's name when the file was opened
};

void CommitPair(AtomicFile& first, AtomicFile& second);

// Throws ToolError when writing `path` would replace a file that is there already (or a link to
// nowhere); the message says that --force replaces it. A device or a FIFO is written, not
// replaced, and a directory is left to the writer's own error.
void RefuseExisting(const std::filesystem::path& path);

}  // namespace vek::tools
