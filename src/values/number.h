// Numbers: the conversion of text to numbers and the rounding of reals to 16-bit integers.
//
// Single is IEEE 754 binary32. Expressions are evaluated in double and rounded to Single only when
// stored into a Single variable (ToSingle).
#pragma once

#include <cstdint>
#include <source_location>

#include "values/text.h"

namespace vek {

using Single = float;

// Rounds an exact double to the nearest Single, ties to even.
inline Single ToSingle(double value) { return static_cast<Single>(value); }

// The number that `text` begins with: decimal, or hexadecimal after "&H", octal after "&O" or "&".
// Fails with 6 "Overflow" (decimal beyond the double range) or 13 "Type mismatch" (a type
// character that does not fit the number).
double ParseNumber(const Text& text, std::source_location where = std::source_location::current());

// Nearest integer, ties to even; 6 "Overflow" outside -32768 to 32767.
std::int16_t RoundToInteger(double value,
                            std::source_location where = std::source_location::current());

}  // namespace vek
