// A file that is written in full before it takes its name, so that no one sees it half-written and
// a process killed half-way leaves nothing behind.
//
// Where the file system allows it, the file is made without a name (O_TMPFILE) in the directory
// of its target and linked in when complete. Elsewhere it is written under a temporary name
// ".TARGET.vek-XXXXXX" beside the target; such names left by a killed process are removed, once
// they are older than a minute, whenever another temporary name is made for the same target.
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
  int Error() const { return error_; }

  // Gives the file the mode of the file `replaced` describes (its permission bits), and its owner
  // and group where the user may give them, so that a replaced file is no more open than it was.
  void KeepModeOf(const struct stat& replaced);
  // Gives the file the target's name only where nothing has that name yet: 0, EEXIST when
  // something has, or another errno value. The file stays pending on failure.
  int Link();
  // Gives the file the target's name in one step, replacing whatever had it: 0 or an errno value.
  int Replace();

 private:
  // Moves the file under a fresh temporary name (unnamed files only): 0 or an errno value.
  int Name();
  void Discard();

  std::string target_;
  std::string temporary_;  // empty while the file has no name
  int fd_ = -1;
  int error_ = 0;
  bool placed_ = false;
};

// Removes the temporary files of `target` that are regular, the user's own and older than a
// minute: the leftovers of processes killed before their file took its name.
void RemoveStaleTemporaries(const std::string& target);

}  // namespace vek
