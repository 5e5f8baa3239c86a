// The command line as DOS gives it to a program: one text after the program name.
#pragma once

#include <string>

namespace vek {

// The words after the program name joined by single blanks (a quoted word keeps its own blanks
// and tabs), with the blank DOS puts before them, in code page 437 (UTF-8 characters as their
// PC codes, see Cp437FromUtf8), cut to 126 bytes. The back end adds the terminating carriage
// return.
std::string JoinCommandLine(int argc, const char* const* argv);

}  // namespace vek
