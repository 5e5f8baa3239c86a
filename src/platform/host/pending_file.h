// A file that is written in full before it takes its name, so that no one sees it half-written and
// a process killed half-way leaves nothing behind.
//
// Where the file system allows it, the file is made without a name (O_TMPFILE) in the directory
// of its target and linked in when complete; a replace gives it a temporary name
// ".TARGET.vek-XXXXXX" for the moment before the rename. Elsewhere it is written under such a
// name from the start. A pending file holds a lock on itself (an OFD lock) while it is open, so a
// name that no live process holds is a killed writer's leftover, whatever its age: each new pending
// file first removes those of its directory (TidyDirectory).
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <string>

namespace vek {

class PendingFile {
 public:
  // Opens the file for reading and writing beside `target`, with `mode` less the umask. On
  // failure Descriptor() is -1 and Error() the errno value.
  PendingFile(std::string target, mode_t mode);
  PendingFile(PendingFile&& other) noexcept;
  PendingFile& operator=(PendingFile&&) = delete;
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;
  // Discards a file that has not taken its name.
  ~PendingFile();

  int Descriptor() const { return fd_; }
  const std::string& Target() const { return target_; }
  int Error() const { return error_; }

  // Gives the file the mode of the file `replaced` describes (its permission bits), and its owner
  // and group where the user may give them, so that a replaced file is no more open than it was.
  void KeepModeOf(const struct stat& replaced);
  // Gives the file the target's name only where nothing has that name yet: 0, EEXIST when
  // something has, or another errno value. The file stays pending on failure.
  int Link();
  // Gives the file the target's name in one step, replacing whatever had it: 0 or an errno value.
  int Replace();

  // Replaces two files in one directory as a pair, `first` and then `second`, so that a process
  // killed at any moment leaves both old or both new as ReadablePath reads them, and no name
  // once the directory is tidied: 0 or an errno value.
  friend int ReplacePair(PendingFile& first, PendingFile& second);

 private:
  // Gives the file the name `name`, where nothing has it: 0 or an errno value (EEXIST).
  int NameAs(const std::string& name);
  // Takes the file's temporary name away again.
  void Unname();
  // Moves the file under a fresh temporary name (unnamed files only): 0 or an errno value.
  int Name();
  void Discard();

  std::string target_;
  std::string temporary_;  // empty while the file has no name
  int fd_ = -1;
  int error_ = 0;
  bool placed_ = false;
};

int ReplacePair(PendingFile& first, PendingFile& second);

// Clears what killed writers left in `directory`: each temporary file (of any target) that is
// regular, the user's own and held by no live process is removed, and each pair replace they cut
// short is finished (its second file takes its name when the first had taken its own) or undone
// (neither had: the journal goes).
void TidyDirectory(const std::string& directory);
// The same for the directory of `target`.
void RemoveStaleTemporaries(const std::string& target);

// The path to read for `path`: the second file of a pair replace that was cut short (or is under
// way) after its first file took its name, when there is one, so that a reader of the pair sees
// both new; else `path` itself.
std::string ReadablePath(const std::string& path);

}  // namespace vek
