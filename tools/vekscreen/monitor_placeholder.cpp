// Stand-ins for png and watch while they are not part of the build; the real definitions replace
// these weak ones at link time.
#include <cstdio>

#include "monitor.h"

namespace vek::tools {

[[gnu::weak]] int RunPng(const MachineFile&, std::span<const std::string>) {
  std::fputs("vekscreen: png is not available yet\n", stderr);
  return 1;
}

[[gnu::weak]] int RunWatch(MachineFile&, std::span<const std::string>) {
  std::fputs("vekscreen: watch is not available yet\n", stderr);
  return 1;
}

}  // namespace vek::tools
