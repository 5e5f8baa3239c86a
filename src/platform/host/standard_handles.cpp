#include "platform/host/standard_handles.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include "platform/host/write_all.h"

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
  // A refused write is dropped, as DOS drops it.
  WriteAll(fd_, pending_.data(), pending_.size());
  pending_.clear();
}

}  // namespace vek
