// The program's numbered fatal failures and its orderly end.
//
// A failure unwinds through the services as a thrown RunTimeError, carrying its code and the
// call site in the command code; the run's frame (RunProgram) catches it, reports and shuts the
// run down. The orderly end (EndProgram) is no exception: the command returns to the frame.
#pragma once

#include <cstdint>
#include <source_location>

namespace vek {

// The program's numbered failures, each with its number as the report and DOS know it. The
// message catalogue gives every one its text; the program raises only some of them.
enum class FailureCode : std::uint8_t {
  kIllegalFunctionCall = 5,
  kOverflow = 6,
  kOutOfMemory = 7,
  kDivisionByZero = 11,
  kTypeMismatch = 13,
  kOutOfStringSpace = 14,
  kDeviceTimeout = 24,
  kDeviceFault = 25,
  kOutOfPaper = 27,
  kBadFileNameOrNumber = 52,
  kFileNotFound = 53,
  kBadFileMode = 54,
  kFileAlreadyOpen = 55,
  kDeviceIoError = 57,
  kBadRecordNumber = 63,
  kBadFileName = 64,
  kTooManyFiles = 67,
  kDeviceUnavailable = 68,
  kPermissionDenied = 70,
  kDiskNotReady = 71,
  kDiskMediaError = 72,
  kPathFileAccessError = 75,
  kPathNotFound = 76,
  kUnprintableError = 255,
};
// The codes are named alone where they are raised: RaiseRunTimeError(kFileNotFound).
using enum FailureCode;

// The number of a failure, as the report's error code.
constexpr int FailureNumber(FailureCode code) { return static_cast<int>(code); }

struct RunTimeError {
  FailureCode code;
  std::source_location where;  // the call site whose operation failed
};

// Raises the failure `code` at `where`. Operations that can fail take a `where` defaulted to
// their caller's location, so the report names the call site in the command code, not the line
// inside the operation.
[[noreturn]] inline void RaiseRunTimeError(
    FailureCode code, std::source_location where = std::source_location::current()) {
  throw RunTimeError{code, where};
}

}  // namespace vek
