#include "platform/plain/plain_text.h"

#include <cstddef>
#include <cstdint>

#include "platform/pc/cp437.h"
#include "platform/pc/video_modes.h"

namespace vek {
namespace {

// The shades, the box drawing and the blocks: what a screen reader would read out as noise.
// (0x00 and 0xFF, the no-break space, are blanks.)
bool IsDecoration(std::uint8_t code) { return code >= 0xB0 && code <= 0xDF; }

// The rows of `after` whose readable lines are not empty and differ from `before` moved up by
// `shift` rows within the first `windowRows` rows (the rows below the window stay in place).
// `matched` counts the rows that are not empty and that the shift explains.
std::vector<bool> ChangedUnderShift(const std::vector<std::string>& before,
                                    const std::vector<std::string>& after, int windowRows,
                                    int shift, int& matched) {
  std::vector<bool> changed(after.size(), false);
  matched = 0;
  for (int row = 0; row < static_cast<int>(after.size()); ++row) {
    const std::string& line = after[static_cast<std::size_t>(row)];
    const int from = row < windowRows ? row + shift : row;
    const bool known = row >= windowRows || from < windowRows;
    if (known && before[static_cast<std::size_t>(from)] == line) {
      if (!line.empty()) ++matched;
    } else {
      changed[static_cast<std::size_t>(row)] = !line.empty();
    }
  }
  return changed;
}

}  // namespace

std::vector<std::string> ScreenRows(const MachineRecord& r) {
  std::vector<std::string> rows;
  if (!IsTextMode(r.mode)) return rows;
  const std::size_t base = static_cast<std::size_t>(r.page) * r.pageBytes;
  for (int y = 0; y < r.rows; ++y) {
    std::string& row = rows.emplace_back();
    for (int x = 0; x < r.columns; ++x) {
      const std::size_t at = base + (static_cast<std::size_t>(y) * r.columns + x) * 2;
      row += static_cast<char>(at < kTextBufferBytes ? r.textBuffer[at] : 0x00);
    }
  }
  return rows;
}

std::string ReadableLine(std::string_view row) {
  std::string line;
  std::size_t blanks = 0;  // blanks seen since the last character kept
  for (const char c : row) {
    const auto code = static_cast<std::uint8_t>(c);
    if (code == ' ' || code == 0x00 || code == 0xFF || IsDecoration(code)) {
      ++blanks;
      continue;
    }
    if (!line.empty()) line.append(blanks, ' ');
    blanks = 0;
    AppendCp437AsUtf8(code, line);
  }
  return line;
}

std::vector<std::string> ChangedLines(const std::vector<std::string>& before,
                                      const std::vector<std::string>& after, int windowRows) {
  std::vector<std::string> readableAfter;
  for (const std::string& row : after) readableAfter.push_back(ReadableLine(row));
  std::vector<std::string> lines;
  if (before.size() != after.size()) {
    for (std::string& line : readableAfter) {
      if (!line.empty()) lines.push_back(std::move(line));
    }
    return lines;
  }
  std::vector<std::string> readableBefore;
  for (const std::string& row : before) readableBefore.push_back(ReadableLine(row));
  if (windowRows > static_cast<int>(after.size())) windowRows = static_cast<int>(after.size());
  // The shift that explains the most rows of text; no shift where none explains more.
  int bestMatched = -1;
  std::vector<bool> changed;
  for (int shift = 0; shift < windowRows; ++shift) {
    int matched = 0;
    std::vector<bool> underShift =
        ChangedUnderShift(readableBefore, readableAfter, windowRows, shift, matched);
    if (matched > bestMatched) {
      bestMatched = matched;
      changed = std::move(underShift);
    }
  }
  for (std::size_t row = 0; row < after.size(); ++row) {
    if (changed.empty() ? !readableAfter[row].empty() : changed[row]) {
      lines.push_back(std::move(readableAfter[row]));
    }
  }
  return lines;
}

std::string PictureName(std::string_view dosPath) {
  const std::size_t separator = dosPath.find_last_of("\\/:");
  if (separator != std::string_view::npos) dosPath.remove_prefix(separator + 1);
  const std::size_t dot = dosPath.rfind('.');
  if (dot != std::string_view::npos && dot > 0) dosPath = dosPath.substr(0, dot);
  return Utf8FromCp437(dosPath);
}

}  // namespace vek
