// The standard handles of a process as the programs find them.
#pragma once

namespace vek {

// Opens /dev/null on each of the descriptors 0, 1 and 2 that is closed, so that no file the
// program opens later (a machine file, a picture, a palette) can land on one of them and be
// written as if it were standard output. A closed handle thus counts as /dev/null: on a machine
// file that is the machine's own console, on a terminal a redirected handle that takes nothing.
void ProtectStandardHandles();

}  // namespace vek

#include <string>
#include <string_view>

namespace vek {

// What a run writes to a redirected standard output, gathered and written in few requests
// instead of one a byte. The bytes that reach the file or pipe are the same as with one write a
// byte: the back end flushes before anything that waits for or reads input, before any file
// request, and at the end of the run, so whatever reads the output sees it whenever it could have
// before. A refused write is dropped without a report, as a refused byte is, and so is every
// byte after it in the same flush: the requests that would have carried them are refused for the
// same reason (a full disk, a file past its size limit, a pipe without a reader).
class GatheredOutput {
 public:
  explicit GatheredOutput(int fd) : fd_(fd) {}
  GatheredOutput(const GatheredOutput&) = delete;
  GatheredOutput& operator=(const GatheredOutput&) = delete;
  ~GatheredOutput() { Flush(); }

  void Add(std::string_view bytes) {
    pending_ += bytes;
    if (pending_.size() >= kFlushBytes) Flush();
  }
  void Flush() {
    if (!pending_.empty()) WritePending();
  }

 private:
  static constexpr std::size_t kFlushBytes = 16384;
  void WritePending();

  int fd_;
  std::string pending_;
};

}  // namespace vek
