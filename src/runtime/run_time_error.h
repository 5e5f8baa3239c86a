// The program's numbered fatal failures and its orderly end.
//
// Operations that "never return" throw: a RunTimeError carries its code and the call site in the
// command code; ProgramEnd is EndProgram (and the end of redirected input inside the keyboard
// poll). The run's frame (RunProgram) catches both and shuts the run down.
#pragma once

#include <source_location>

namespace vek {

struct RunTimeError {
  int code;                    // 1 to 255
  std::source_location where;  // the call site whose operation failed
};

struct ProgramEnd {};

// Raises the failure `code` at `where`. Operations that can fail take a `where` defaulted to
// their caller's location, so the report names the call site in the command code, not the line
// inside the operation.
[[noreturn]] inline void RaiseRunTimeError(
    int code, std::source_location where = std::source_location::current()) {
  throw RunTimeError{code, where};
}

}  // namespace vek
