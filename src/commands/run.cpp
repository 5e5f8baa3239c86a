/*
 * Wires one run's layers to a single shared machine, and clears the error code before closing
 * files.
 */
#include "commands/run.h"

namespace vek {

Run::Run(Machine& pc, std::size_t stringSpaceBytes)
    : machine(pc),
      strings(stringSpaceBytes),
      display(pc),
      console(pc, display),
      keyboard(pc, strings),
      files(pc) {}

void EndProgram(Run& run) {
  run.errorCode = 0;
  run.files.CloseAll();
}

}  // namespace vek
