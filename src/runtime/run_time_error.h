// The program's numbered fatal failures and its orderly end.
//
// Operations that "never return" throw: a RunTimeError carries its code and the call site in the
// command code; ProgramEnd is EndProgram (and the end of redirected input inside the keyboard
// poll). The run's frame (RunProgram) catches both and shuts the run down.
#pragma once

#include <source_location>

namespace vek {

// The failure codes that the program raises; their texts are in the message catalogue.
inline constexpr int kIllegalFunctionCall = 5;
inline constexpr int kOverflow = 6;
inline constexpr int kOutOfMemory = 7;
inline constexpr int kTypeMismatch = 13;
inline constexpr int kOutOfStringSpace = 14;
inline constexpr int kBadFileNameOrNumber = 52;
inline constexpr int kFileNotFound = 53;
inline constexpr int kBadFileMode = 54;
inline constexpr int kFileAlreadyOpen = 55;
inline constexpr int kDeviceIoError = 57;
inline constexpr int kBadRecordNumber = 63;
inline constexpr int kBadFileName = 64;
inline constexpr int kTooManyFiles = 67;
inline constexpr int kDeviceUnavailable = 68;
inline constexpr int kPermissionDenied = 70;
inline constexpr int kPathFileAccessError = 75;
inline constexpr int kPathNotFound = 76;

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
