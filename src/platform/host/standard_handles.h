// The standard handles of a process as the programs find them.
#pragma once

namespace vek {

// Opens /dev/null on each of the descriptors 0, 1 and 2 that is closed, so that no file the
// program opens later (a machine file, a picture, a palette) can land on one of them and be
// written as if it were standard output. A closed handle thus counts as /dev/null: on a machine
// file that is the machine's own console, on a terminal a redirected handle that takes nothing.
void ProtectStandardHandles();

}  // namespace vek
