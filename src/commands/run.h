// The state of one run: the machine, the text storage, the display, console, keyboard and file
// layers, the program's shared variables, and what start-up recorded for the end of the run.
#pragma once

#include <cstddef>
#include <cstdint>

#include "console/key_poll.h"
#include "console/text_console.h"
#include "display/display_state.h"
#include "files/file_layer.h"
#include "platform/machine.h"
#include "values/number.h"
#include "values/text.h"

namespace vek {

// The variables that the dispatcher and the commands share. Texts start empty, numbers at 0.
struct ProgramVariables {
  Text commandTail;           // formed once, never changed afterwards
  Text argumentText;          // the argument text of the running command
  Single argumentLength = 0;  // a length derived from the length of the tail
};

struct Run {
  // `stringSpaceBytes`: what start-up leaves of the data area for the text values.
  Run(Machine& machine, std::size_t stringSpaceBytes);

  Machine& machine;
  StringSpace strings;
  Display display;
  TextConsole console;
  KeyPoll keyboard;
  FileLayer files;
  ProgramVariables variables;

  DosVersion dosVersion;
  int errorCode = 0;  // 0 while no failure is being reported
};

// Ends the run in order: the error code becomes 0 and the files are closed. The command returns
// at once after it, and the run's frame shuts the run down with exit code 0.
void EndProgram(Run& run);

}  // namespace vek
