// The commands that write fixed text or move the cursor and take no argument.
#include <string>

#include "commands/commands.h"

namespace vek {
namespace {

constexpr std::string_view kGreeting = " GREETINGS!";

constexpr std::string_view kUsageListing[] = {
    "",
    "   usage: Type 'VEK' followed by:",
    "",
    " HOME   : Puts cursor at upper left corner of screen",
    " KEY    : Wait for a key",
    " HL     : Horizontal line",
    " MSG    : Message X & Y centered on screen",
    " STA    : Status message on top of screen",
    " CEN    : Centered text on line",
    " DLY    : Delay (0 to 999) can be interupted by key press",
    " FILL   : Fills the screen with a pattern",
    " CTXT   : Colored text [C] [text] (color range 1-7)",
    " PAL    : Sets Palette, [index#] [RRGGBB] (values are in HEX)",
    " PIC    : Loads a 256 col picture (must be .PIC file, do not type",
    "          the extention behind file name, just [name]",
    "",
};

}  // namespace

void Greeting(Run& run) {
  run.console.WriteLine(kGreeting);
  // The text is empty, so WriteText returns before it draws; the line end that WriteLine adds
  // afterwards still moves the cursor down and leaves a blank row.
  run.console.WriteLine("");
  return EndProgram(run);
}

void CursorHome(Run& run) {
  run.console.MoveCursor(1, 1);
  return EndProgram(run);
}

void HorizontalLine(Run& run) {
  // One blank and 78 dashes, 79 characters, built at the first call and reused afterwards.
  static const std::string line = " " + std::string(78, '-');
  run.console.WriteLine(line);
  return EndProgram(run);
}

void FillPattern(Run& run) {
  static const std::string pattern(80, '\xB2');  // the dark shade
  run.console.MoveCursor(4, 1);
  // No line end is written between the copies. On an 80-column screen each one leaves the cursor
  // in column 81, so the next finds no room and starts a new row: rows 4 to 23 are filled, and the
  // last copy causes no scroll.
  for (int i = 0; i < 20; ++i) run.console.WriteText(pattern);
  return EndProgram(run);
}

void ShowUsage(Run& run) {
  run.console.ClearScreen();
  for (std::string_view line : kUsageListing) run.console.WriteLine(line);
  return EndProgram(run);
}

}  // namespace vek
