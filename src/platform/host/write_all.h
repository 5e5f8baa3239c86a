// Whole transfers over a descriptor.
#pragma once

#include <cstddef>

namespace vek {

// All of `size` bytes to or from a descriptor, going on after interruptions; false when the other
// end has gone.
bool WriteAll(int fd, const void* data, std::size_t size);
bool ReadAll(int fd, void* data, std::size_t size);

}  // namespace vek
