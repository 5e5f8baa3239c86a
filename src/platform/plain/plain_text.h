// The PC's text screen as lines a screen reader or a log can follow: pure functions from the
// screen's characters to UTF-8 lines, with no descriptor, process or terminal state.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/pc/machine_record.h"

namespace vek {

// The characters of the visible text page, one string of the PC's bytes per row; none in the
// 256-colour mode.
std::vector<std::string> ScreenRows(const MachineRecord& record);

// One row as a line to read, in UTF-8: the box-drawing, shade and block characters (code page
// 437's 0xB0 to 0xDF) read as blanks, a zero byte and the no-break space too, and the blanks at
// both ends left out; so a boxed message or a status line is its text, and a row of only a frame or
// a shaded fill is empty.
std::string ReadableLine(std::string_view row);

// The lines that tell what changed from the rows `before` to the rows `after` (of one screen):
// the readable lines of `after` that are not empty and that `before` did not hold in their
// place, in reading order. Where the rows above `windowRows` (the scrolling window) moved up,
// the rows that moved are compared with where they came from, so text that only scrolled is not
// told again. Screens of different sizes are told whole.
std::vector<std::string> ChangedLines(const std::vector<std::string>& before,
                                      const std::vector<std::string>& after, int windowRows);

// The name a picture is told by, from the DOS path of the file it was read from
// ("PICS\SUNSET.pic" is SUNSET), in UTF-8.
std::string PictureName(std::string_view dosPath);

}  // namespace vek
