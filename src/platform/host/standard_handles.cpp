#include "platform/host/standard_handles.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

namespace vek {

void ProtectStandardHandles() {
  for (int handle = 0; handle <= 2; ++handle) {
    if (fcntl(handle, F_GETFD) != -1) continue;
    const int opened = open("/dev/null", O_RDWR);
    // open gives the lowest free descriptor, which is this one; anything else is not ours.
    if (opened != handle && opened >= 0) close(opened);
  }
}

}  // namespace vek

namespace vek {

void GatheredOutput::WritePending() {
  std::string_view left = pending_;
  while (!left.empty()) {
    const ssize_t n = write(fd_, left.data(), left.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    left.remove_prefix(static_cast<std::size_t>(n));
  }
  pending_.clear();
}

}  // namespace vek
