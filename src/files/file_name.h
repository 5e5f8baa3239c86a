// The FileName rules: a name as the program gives it becomes the completed DOS path that the
// machine's file services see ("C:\WORK\SUNSET.PIC"): drive, current directory, upper case, 8.3
// parts, no "." or ".." parts, at most kMaxCompletedPathLength characters.
#pragma once

#include <cstddef>
#include <source_location>
#include <string>
#include <string_view>

#include "platform/machine.h"

namespace vek {

// Who asks: a device name is refused with 68 "Device unavailable" when a file is opened for byte
// access, and with 5 "Illegal function call" when the picture loader opens it.
enum class FileNameUse { OpenBinary, PictureLoader };

inline constexpr std::size_t kMaxCompletedPathLength = 129;

// True for the characters a name may not hold anywhere: those below 0x20, the double quote and
// + , : ; < = > [ ] |. (A ":" is allowed only as the drive mark.)
bool IsForbiddenNameCharacter(unsigned char c);

// Applies the rules in order and returns the completed path (without the terminating 0 byte that
// DOS wants; the machine adds what its host needs). Failures: 68 or 5 for a device name (by
// `use`), 52 for an empty name, 68 when a relative name's drive does not exist or the drive mark
// is not a letter, 64 for every broken copying rule and for a completed path over
// kMaxCompletedPathLength characters.
std::string FileName(std::string_view name, Machine& machine, FileNameUse use,
                     std::source_location where = std::source_location::current());

}  // namespace vek
