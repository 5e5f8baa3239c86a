// The words of the per-terminal record's text lines and of /proc's, and their numbers: shared by
// the record's file (terminal_record.cpp) and the text form of earlier versions
// (terminal_record_text.cpp).
#pragma once

#include <charconv>
#include <string_view>
#include <system_error>
#include <vector>

namespace vek {

// The words of a line, split at single blanks.
inline std::vector<std::string_view> Words(std::string_view line) {
  std::vector<std::string_view> words;
  while (!line.empty()) {
    const std::size_t blank = line.find(' ');
    words.push_back(line.substr(0, blank));
    if (blank == std::string_view::npos) break;
    line.remove_prefix(blank + 1);
  }
  return words;
}

// `word` as a whole decimal number from `low` to `high` into `value`; false (and `value` left
// alone) otherwise.
template <typename Number>
bool ToNumber(std::string_view word, Number& value, Number low, Number high) {
  Number parsed{};
  const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), parsed);
  if (error != std::errc() || end != word.data() + word.size() || parsed < low || parsed > high) {
    return false;
  }
  value = parsed;
  return true;
}

}  // namespace vek
