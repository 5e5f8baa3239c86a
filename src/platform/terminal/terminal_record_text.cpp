// The record as earlier versions wrote it: lines of text, read once and then replaced by the
// binary layout.
//
//   vek terminal record 1
//   terminal ROWS COLUMNS report ROW COLUMN session SID
//   screen COLUMNS ROWS origin ROW cursor ROW COLUMN
//   answer MILLISECONDS|none
//   colour INDEX RRGGBB          (6-bit hex, one line for each told colour)
//   cells ROW HEX                (each PC row, character and attribute bytes)
//   end
//   BLANKS                       (padding, then one newline)
#include <charconv>
#include <vector>

#include "platform/terminal/record_words.h"
#include "platform/terminal/terminal_record.h"

namespace vek {
namespace {

constexpr std::string_view kHeader = "vek terminal record 1";
constexpr int kMaxCells = 1000;

int HexDigit(char ch) {
  if (ch >= '0' && ch <= '9') return ch - '0';
  if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
  return -1;
}

std::optional<std::string> FromHex(std::string_view text) {
  if (text.size() % 2 != 0) return std::nullopt;
  std::string bytes;
  bytes.reserve(text.size() / 2);
  for (std::size_t i = 0; i < text.size(); i += 2) {
    const int high = HexDigit(text[i]);
    const int low = HexDigit(text[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    bytes += static_cast<char>(high * 16 + low);
  }
  return bytes;
}

// What the lines so far gave.
struct TextState {
  TerminalRecord r;
  bool haveTerminal = false;
  bool haveScreen = false;
  bool haveAnswer = false;
  int cellRows = 0;
};

bool TerminalLine(const std::vector<std::string_view>& w, TextState& s) {
  TerminalRecord& r = s.r;
  if (s.haveTerminal || w.size() != 8 || w[3] != "report" || w[6] != "session") return false;
  s.haveTerminal = true;
  return ToNumber(w[1], r.terminalRows, 1, kMaxCells) &&
         ToNumber(w[2], r.terminalColumns, 1, kMaxCells) &&
         ToNumber(w[4], r.reportRow, 0, r.terminalRows) &&
         ToNumber(w[5], r.reportColumn, 0, r.terminalColumns + 1) &&
         (r.reportRow == 0) == (r.reportColumn == 0) && ToNumber(w[7], r.session, 0L, 0x7FFFFFFFL);
}

bool ScreenLine(const std::vector<std::string_view>& w, TextState& s) {
  TerminalRecord& r = s.r;
  if (s.haveScreen || w.size() != 8 || w[3] != "origin" || w[5] != "cursor") return false;
  s.haveScreen = true;
  return ToNumber(w[1], r.pcColumns, 40, 80) && (r.pcColumns == 40 || r.pcColumns == 80) &&
         ToNumber(w[2], r.pcRows, 25, 50) && (r.pcRows == 25 || r.pcRows == 43 || r.pcRows == 50) &&
         ToNumber(w[4], r.originRow, -1, kMaxCells) &&
         ToNumber(w[6], r.cursorRow, 0, r.pcRows - 1) &&
         ToNumber(w[7], r.cursorColumn, 0, r.pcColumns);
}

bool AnswerLine(const std::vector<std::string_view>& w, TextState& s) {
  if (s.haveAnswer || w.size() != 2) return false;
  s.haveAnswer = true;
  if (w[1] == "none") {
    s.r.answerMs = -1;
    return true;
  }
  return ToNumber(w[1], s.r.answerMs, 0, 60000);
}

bool ColourLine(const std::vector<std::string_view>& w, TextState& s) {
  std::size_t index = 0;
  if (w.size() != 3 || !ToNumber<std::size_t>(w[1], index, 0, 15) || s.r.toldColours[index]) {
    return false;
  }
  const auto rgb = FromHex(w[2]);
  if (!rgb || rgb->size() != 3) return false;
  std::array<std::uint8_t, 3> colour{};
  for (std::size_t c = 0; c < 3; ++c) {
    colour[c] = static_cast<std::uint8_t>((*rgb)[c]);
    if (colour[c] > 63) return false;
  }
  s.r.toldColours[index] = colour;
  return true;
}

bool CellsLine(const std::vector<std::string_view>& w, TextState& s) {
  int row = 0;
  if (w.size() != 3 || !s.haveScreen || !ToNumber(w[1], row, 0, s.r.pcRows - 1) ||
      row != s.cellRows) {
    return false;
  }
  const auto bytes = FromHex(w[2]);
  if (!bytes || bytes->size() != static_cast<std::size_t>(s.r.pcColumns) * 2) return false;
  s.r.cells += *bytes;
  ++s.cellRows;
  return true;
}

bool RecordLine(std::string_view line, TextState& s) {
  const auto w = Words(line);
  if (w.empty()) return false;
  if (w[0] == "terminal") return TerminalLine(w, s);
  if (w[0] == "screen") return ScreenLine(w, s);
  if (w[0] == "answer") return AnswerLine(w, s);
  if (w[0] == "colour") return ColourLine(w, s);
  if (w[0] == "cells") return CellsLine(w, s);
  return false;
}

}  // namespace

std::optional<TerminalRecord> ParseTextTerminalRecord(std::string_view text) {
  if (!text.starts_with(kHeader) || text.substr(kHeader.size(), 1) != "\n") return std::nullopt;
  TextState s;
  std::size_t at = kHeader.size() + 1;
  for (;;) {
    const std::size_t newline = text.find('\n', at);
    if (newline == std::string_view::npos) return std::nullopt;  // cut off
    const std::string_view line = text.substr(at, newline - at);
    at = newline + 1;
    if (line == "end") break;
    if (!RecordLine(line, s)) return std::nullopt;
  }
  // Nothing after the end but the padding of a file written in place: blanks, one newline.
  const std::string_view padding = text.substr(at);
  if (!padding.empty() &&
      (padding.back() != '\n' ||
       padding.substr(0, padding.size() - 1).find_first_not_of(' ') != std::string_view::npos)) {
    return std::nullopt;
  }
  if (!s.haveTerminal || !s.haveScreen || !s.haveAnswer) return std::nullopt;
  if (s.cellRows != 0 && s.cellRows != s.r.pcRows) return std::nullopt;
  return s.r;
}

}  // namespace vek
