#include "commands/run.h"

#include "failures/run_time_error.h"

namespace vek {

Run::Run(Machine& machine, std::size_t stringSpaceBytes)
    : machine(machine),
      strings(stringSpaceBytes),
      display(machine),
      console(machine, display),
      keyboard(machine, strings),
      files(machine) {}

void EndProgram(Run& run) {
  run.errorCode = 0;
  run.files.CloseAll();
  throw ProgramEnd{};
}

}  // namespace vek
