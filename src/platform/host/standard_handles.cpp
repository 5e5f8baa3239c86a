#include "platform/host/standard_handles.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include "platform/host/write_all.h"
#include "platform/pc/cp437.h"

namespace vek {

void ProtectStandardHandles() {
  // One poll that waits for nothing tells all three at once: a closed descriptor comes back as
  // POLLNVAL. Should the poll itself fail, each handle is asked on its own.
  pollfd handles[3] = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}};
  const bool polled = poll(handles, 3, 0) >= 0;
  for (int handle = 0; handle <= 2; ++handle) {
    const bool closed =
        polled ? (handles[handle].revents & POLLNVAL) != 0 : fcntl(handle, F_GETFD) == -1;
    if (!closed) continue;
    const int opened = open("/dev/null", O_RDWR);
    // open gives the lowest free descriptor, which is this one; anything else is not ours.
    if (opened != handle && opened >= 0) close(opened);
  }
}

int AboveStandardHandles(int fd) {
  if (fd > STDERR_FILENO || fd < 0) return fd;
  const int moved = fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  const int error = errno;
  close(fd);
  ProtectStandardHandles();
  errno = error;
  return moved;
}

}  // namespace vek

namespace vek {
namespace {

// The controls a text file holds as its layout (a tab, a line feed, a vertical tab, a form
// feed); the program's own line ends and tabs are these. Every other control (ESC, BEL, BS)
// would act on a terminal that shows the file, so it is written as the glyph the PC's screen
// shows for it.
bool TextSpace(char byte) { return byte == '\t' || byte == '\n' || byte == '\v' || byte == '\f'; }

}  // namespace

void GatheredOutput::AddAsUtf8(std::string_view bytes) {
  for (char byte : bytes) {
    if (heldReturn_) {
      heldReturn_ = false;
      if (byte == '\n') {
        pending_ += '\n';
        continue;
      }
      pending_ += '\r';
    }
    const auto code = static_cast<std::uint8_t>(byte);
    if (byte == '\r') {
      heldReturn_ = true;
    } else if (code >= 0x80 || code == 0x7F || (code < 0x20 && !TextSpace(byte))) {
      AppendCp437AsUtf8(code, pending_);
    } else {
      pending_ += byte;
    }
  }
}

void GatheredOutput::WritePending() {
  // A refused write is dropped, as DOS drops it.
  WriteAll(fd_, pending_.data(), pending_.size());
  pending_.clear();
}

}  // namespace vek
