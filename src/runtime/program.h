// One run of the program on a machine: StartUp, the Dispatcher and one command, ShutDown.
#pragma once

#include "platform/machine.h"

namespace vek {

// Runs the program once on `machine` (its command line is the machine's command-line text) and
// returns the exit code for DOS function 4Ch.
int RunProgram(Machine& machine);

}  // namespace vek
