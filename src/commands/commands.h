// The dispatcher and the command handlers. Every handler ends the run through EndProgram and
// returns to the run's frame, which shuts the run down; a handler returns without it only when
// redirected input ends during a key poll.
#pragma once

#include "commands/run.h"

namespace vek {

// The command-line text after the program name: leading blanks skipped, a to z upper-cased, up to
// the carriage return, trailing blanks kept.
Text ReadCommandTail(Run& run);
void Dispatcher(Run& run);

void Greeting(Run& run);
void CursorHome(Run& run);
void HorizontalLine(Run& run);
void FillPattern(Run& run);
void ShowUsage(Run& run);
void MessageBox(Run& run);
void StatusBox(Run& run);
void CentreText(Run& run);
void ColouredText(Run& run);
void WaitForKey(Run& run);
void DelayOrKey(Run& run);
void ShowPicture(Run& run);
void SetOneColour(Run& run);

void SetColourEntry(Machine& machine, const std::int16_t& index, const std::int16_t& red,
                    const std::int16_t& green, const std::int16_t& blue);
void LoadPaletteFile(Run& run, const Text& name);

}  // namespace vek
