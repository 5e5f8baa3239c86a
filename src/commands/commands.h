// The dispatcher and the command handlers. Every handler ends the run through EndProgram; none
// returns.
#pragma once

#include "commands/run.h"

namespace vek {

// The command-line text after the program name: leading blanks skipped, a to z upper-cased, up to
// the carriage return, trailing blanks kept.
Text ReadCommandTail(Run& run);
[[noreturn]] void Dispatcher(Run& run);

[[noreturn]] void Greeting(Run& run);
[[noreturn]] void CursorHome(Run& run);
[[noreturn]] void HorizontalLine(Run& run);
[[noreturn]] void FillPattern(Run& run);
[[noreturn]] void ShowUsage(Run& run);
[[noreturn]] void MessageBox(Run& run);
[[noreturn]] void StatusBox(Run& run);
[[noreturn]] void CentreText(Run& run);
[[noreturn]] void ColouredText(Run& run);
[[noreturn]] void WaitForKey(Run& run);
[[noreturn]] void DelayOrKey(Run& run);
[[noreturn]] void ShowPicture(Run& run);
[[noreturn]] void SetOneColour(Run& run);

void SetColourEntry(Machine& machine, const std::int16_t& index, const std::int16_t& red,
                    const std::int16_t& green, const std::int16_t& blue);
void LoadPaletteFile(Run& run, const Text& name);

}  // namespace vek
