// The standard handles of a process as the programs find them.
#pragma once

namespace vek {

// Opens /dev/null on each of the descriptors 0, 1 and 2 that is closed, so that no file the
// program opens later (a machine file, a picture, a palette) can land on one of them and be
// written as if it were standard output. A closed handle thus counts as /dev/null: on a machine
// file that is the machine's own console, on a terminal a redirected handle that takes nothing.
void ProtectStandardHandles();

// The same, for a program whose first open is `fd` and that did not protect its handles before:
// open gives the lowest free descriptor, so `fd` above 2 shows all three open, at no cost. A
// descriptor that took the place of a closed handle is moved above them (close-on-exec) and the
// handles are protected; the descriptor to use, or -1 with errno set when it cannot be moved (it
// is then closed).
int AboveStandardHandles(int fd);

}  // namespace vek

#include <cstdint>
#include <string>
#include <string_view>

namespace vek {

// How the text for a redirected standard output reaches it (the setting VEK_OUTPUT): the PC's
// bytes as they are, or made readable on the host (see GatheredOutput).
enum class OutputText : std::uint8_t { DosBytes, Utf8 };

// What a run writes to a redirected standard output, gathered and written in few requests
// instead of one a byte. The bytes that reach the file or pipe are the same as with one write a
// byte: the back end flushes before anything that waits for or reads input, before any file
// request, and at the end of the run, so whatever reads the output sees it whenever it could have
// before. A refused write is dropped without a report, as a refused byte is, and so is every
// byte after it in the same flush: the requests that would have carried them are refused for the
// same reason (a full disk, a file past its size limit, a pipe without a reader).
//
// With OutputText::Utf8 the bytes are the PC's text made readable on the host: each byte of code
// page 437's upper half as the UTF-8 of its glyph (═ rather than 0xCD), each control but a tab,
// line feed, vertical tab and form feed as its glyph too (ESC as ←, so no text from an argument
// or a file acts on a terminal that shows the output), and a line end CR LF as a lone LF. A CR that
// ends what was added is held until the next byte shows whether an LF follows it, and goes out as
// it is at a flush.
class GatheredOutput {
 public:
  explicit GatheredOutput(int fd, OutputText text = OutputText::DosBytes) : fd_(fd), text_(text) {}
  GatheredOutput(const GatheredOutput&) = delete;
  GatheredOutput& operator=(const GatheredOutput&) = delete;
  ~GatheredOutput() { Flush(); }

  void Add(std::string_view bytes) {
    if (text_ == OutputText::Utf8) {
      AddAsUtf8(bytes);
    } else {
      pending_ += bytes;
    }
    if (pending_.size() >= kFlushBytes) Flush();
  }
  void Flush() {
    if (heldReturn_) {
      pending_ += '\r';
      heldReturn_ = false;
    }
    if (!pending_.empty()) WritePending();
  }

 private:
  static constexpr std::size_t kFlushBytes = 16384;
  void AddAsUtf8(std::string_view bytes);
  void WritePending();

  int fd_;
  OutputText text_;
  bool heldReturn_ = false;  // Utf8: the last byte added was a CR, not yet written
  std::string pending_;
};

}  // namespace vek
