// Numbers as the terminal's escape sequences carry them: decimal digits, no padding.
#pragma once

#include <charconv>
#include <string>

namespace vek {

// Appends the decimal digits of `value` (a minus sign first when it is negative).
inline void AppendNumber(std::string& out, int value) {
  char digits[12];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  out.append(digits, end);
}

}  // namespace vek
