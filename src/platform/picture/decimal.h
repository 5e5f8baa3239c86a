// Numbers as the terminal's escape sequences carry them: decimal digits, no padding.
#pragma once

#include <algorithm>
#include <array>
#include <charconv>
#include <cstddef>
#include <string>

namespace vek {

// Appends the decimal digits of `value` (a minus sign first when it is negative).
inline void AppendNumber(std::string& out, int value) {
  char digits[12];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  out.append(digits, end);
}

// The two digits of every number below 100, for numbers written two digits at a time.
inline constexpr std::array<char, 200> kDigitPairs = [] {
  std::array<char, 200> pairs{};
  for (std::size_t n = 0; n < 100; ++n) {
    pairs[2 * n] = static_cast<char>('0' + n / 10);
    pairs[2 * n + 1] = static_cast<char>('0' + n % 10);
  }
  return pairs;
}();

// Writes the decimal digits of `value` (0 or more) at `at`; returns the end.
inline char* PutDigits(char* at, int value) {
  if (value < 10) {
    *at = static_cast<char>('0' + value);
    return at + 1;
  }
  if (value < 100) {
    std::copy_n(&kDigitPairs[static_cast<std::size_t>(value) * 2], 2, at);
    return at + 2;
  }
  if (value < 1000) {
    *at = static_cast<char>('0' + value / 100);
    std::copy_n(&kDigitPairs[static_cast<std::size_t>(value % 100) * 2], 2, at + 1);
    return at + 3;
  }
  return std::to_chars(at, at + 11, value).ptr;
}

}  // namespace vek
