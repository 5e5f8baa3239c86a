// The record's binary layout: a header of fixed fields at fixed offsets, in the host's byte order
// (the record never leaves the host), then the PC's cells.
//
//   0 magic "vek-term"   8 version (2)      10 cell bytes     12 terminal rows   14 columns
//  16 report row        18 report column   20 PC columns     21 PC rows         22 origin row
//  24 cursor row        25 cursor column   26 told colours'  mask              28 answer ms
//  32 session           40 pending since ms                  48 pending row     50 column
//  52 the 16 told colours, 6-bit red, green, blue           100 sixel          101 kitty
// 102 sixel width      104 sixel height   106 cell width    107 cell height   108 true colour
// 109 multiplexer      110 passthrough    111 pictures asked                   112 xterm
// 113 version name's length              114 text area width                  116 height
// 120 the version name, zero after it                                          152 the cells
//
// A record of version 2 ends its fields at 112: it is read without the fields after them, and
// its pictures as not asked (what it says of them is not the whole).
#include <algorithm>
#include <cstring>

#include "platform/terminal/continuation.h"
#include "platform/terminal/terminal_record.h"

namespace vek {
namespace {

constexpr char kMagic[8] = {'v', 'e', 'k', '-', 't', 'e', 'r', 'm'};
constexpr std::uint16_t kVersion = 3;
constexpr std::uint16_t kShorterVersion = 2;
constexpr std::size_t kShorterHeaderBytes = 112;
constexpr std::size_t kVersionNameAt = 120;
constexpr int kMaxCells = 1000;  // rows or columns of a terminal we keep a record for

template <typename Value>
void Put(std::string& out, std::size_t at, Value value) {
  std::memcpy(out.data() + at, &value, sizeof value);
}

template <typename Value>
Value Get(std::string_view in, std::size_t at) {
  Value value;
  std::memcpy(&value, in.data() + at, sizeof value);
  return value;
}

bool In(int value, int low, int high) { return value >= low && value <= high; }

void PutCapabilities(std::string& out, const TerminalCapabilities& c) {
  Put<std::uint8_t>(out, 100, c.sixel ? 1 : 0);
  Put<std::uint8_t>(out, 101, c.kitty ? 1 : 0);
  Put(out, 102, static_cast<std::uint16_t>(c.sixelMaxWidth));
  Put(out, 104, static_cast<std::uint16_t>(c.sixelMaxHeight));
  Put(out, 106, static_cast<std::uint8_t>(c.cellWidth));
  Put(out, 107, static_cast<std::uint8_t>(c.cellHeight));
  Put<std::uint8_t>(out, 108, c.trueColour ? 1 : 0);
  Put(out, 109, static_cast<std::uint8_t>(c.multiplexer));
  Put<std::uint8_t>(out, 110, c.passthrough ? 1 : 0);
  Put<std::uint8_t>(out, 111, c.picturesAsked ? 1 : 0);
  Put<std::uint8_t>(out, 112, c.xterm ? 1 : 0);
  const std::size_t name = std::min(c.versionName.size(), kVersionNameBytes);
  Put(out, 113, static_cast<std::uint8_t>(name));
  Put(out, 114, static_cast<std::uint16_t>(c.textAreaWidth));
  Put(out, 116, static_cast<std::uint16_t>(c.textAreaHeight));
  std::memcpy(out.data() + kVersionNameAt, c.versionName.data(), name);
}

// The fields after version 2's: the name within its room, nothing but zeros after it.
bool GetLaterCapabilities(std::string_view in, TerminalCapabilities& c) {
  const auto xterm = Get<std::uint8_t>(in, 112);
  const auto name = Get<std::uint8_t>(in, 113);
  c.xterm = xterm == 1;
  c.textAreaWidth = Get<std::uint16_t>(in, 114);
  c.textAreaHeight = Get<std::uint16_t>(in, 116);
  if (xterm > 1 || name > kVersionNameBytes || Get<std::uint16_t>(in, 118) != 0) return false;
  const std::string_view room = in.substr(kVersionNameAt, kVersionNameBytes);
  c.versionName.assign(room.substr(0, name));
  return room.find_first_not_of('\0', name) == std::string_view::npos;
}

bool GetCapabilities(std::string_view in, TerminalCapabilities& c) {
  const auto flag = [&](std::size_t at, bool& value) {
    const auto byte = Get<std::uint8_t>(in, at);
    value = byte == 1;
    return byte <= 1;
  };
  c.sixelMaxWidth = Get<std::uint16_t>(in, 102);
  c.sixelMaxHeight = Get<std::uint16_t>(in, 104);
  c.cellWidth = Get<std::uint8_t>(in, 106);
  c.cellHeight = Get<std::uint8_t>(in, 107);
  const auto multiplexer = Get<std::uint8_t>(in, 109);
  c.multiplexer = static_cast<Multiplexer>(multiplexer);
  return flag(100, c.sixel) && flag(101, c.kitty) && flag(108, c.trueColour) &&
         flag(110, c.passthrough) && flag(111, c.picturesAsked) &&
         multiplexer <= static_cast<std::uint8_t>(Multiplexer::Screen);
}

void PutColours(std::string& out, const TerminalRecord& r) {
  std::uint16_t mask = 0;
  for (std::size_t i = 0; i < r.toldColours.size(); ++i) {
    if (!r.toldColours[i]) continue;
    mask = static_cast<std::uint16_t>(mask | (1u << i));
    std::memcpy(out.data() + 52 + i * 3, r.toldColours[i]->data(), 3);
  }
  Put(out, 26, mask);
}

bool GetColours(std::string_view in, TerminalRecord& r) {
  const auto mask = Get<std::uint16_t>(in, 26);
  for (std::size_t i = 0; i < r.toldColours.size(); ++i) {
    std::array<std::uint8_t, 3> rgb{};
    std::memcpy(rgb.data(), in.data() + 52 + i * 3, 3);
    if ((mask & (1u << i)) == 0) {
      if (rgb != std::array<std::uint8_t, 3>{}) return false;
      continue;
    }
    if (rgb[0] > 63 || rgb[1] > 63 || rgb[2] > 63) return false;
    r.toldColours[i] = rgb;
  }
  return true;
}

// The fields of the terminal and the PC screen, each within its range.
bool GetGeometry(std::string_view in, TerminalRecord& r) {
  r.terminalRows = Get<std::uint16_t>(in, 12);
  r.terminalColumns = Get<std::uint16_t>(in, 14);
  r.reportRow = Get<std::uint16_t>(in, 16);
  r.reportColumn = Get<std::uint16_t>(in, 18);
  r.pcColumns = Get<std::uint8_t>(in, 20);
  r.pcRows = Get<std::uint8_t>(in, 21);
  r.originRow = Get<std::int16_t>(in, 22);
  r.cursorRow = Get<std::uint8_t>(in, 24);
  r.cursorColumn = Get<std::uint8_t>(in, 25);
  r.pendingRow = Get<std::uint16_t>(in, 48);
  r.pendingColumn = Get<std::uint16_t>(in, 50);
  return In(r.terminalRows, 1, kMaxCells) && In(r.terminalColumns, 1, kMaxCells) &&
         In(r.reportRow, 0, r.terminalRows) && In(r.reportColumn, 0, r.terminalColumns + 1) &&
         (r.reportRow == 0) == (r.reportColumn == 0) && (r.pcColumns == 40 || r.pcColumns == 80) &&
         (r.pcRows == 25 || r.pcRows == 43 || r.pcRows == 50) && In(r.originRow, -1, kMaxCells) &&
         In(r.cursorRow, 0, r.pcRows - 1) && In(r.cursorColumn, 0, r.pcColumns) &&
         In(r.pendingRow, 0, kMaxCells) && In(r.pendingColumn, 0, kMaxCells);
}

}  // namespace

std::string EncodeTerminalRecord(const TerminalRecord& r) {
  std::string out(kRecordHeaderBytes + r.cells.size(), '\0');
  std::memcpy(out.data(), kMagic, sizeof kMagic);
  Put(out, 8, kVersion);
  Put(out, 10, static_cast<std::uint16_t>(r.cells.size()));
  Put(out, 12, static_cast<std::uint16_t>(r.terminalRows));
  Put(out, 14, static_cast<std::uint16_t>(r.terminalColumns));
  Put(out, 16, static_cast<std::uint16_t>(r.reportRow));
  Put(out, 18, static_cast<std::uint16_t>(r.reportColumn));
  Put(out, 20, static_cast<std::uint8_t>(r.pcColumns));
  Put(out, 21, static_cast<std::uint8_t>(r.pcRows));
  Put(out, 22, static_cast<std::int16_t>(r.originRow));
  Put(out, 24, static_cast<std::uint8_t>(r.cursorRow));
  Put(out, 25, static_cast<std::uint8_t>(r.cursorColumn));
  Put(out, 28, static_cast<std::int32_t>(r.answerMs));
  Put(out, 32, static_cast<std::int64_t>(r.session));
  Put(out, 40, r.pendingSinceMs);
  Put(out, 48, static_cast<std::uint16_t>(r.pendingRow));
  Put(out, 50, static_cast<std::uint16_t>(r.pendingColumn));
  PutColours(out, r);
  PutCapabilities(out, r.capabilities);
  if (!r.cells.empty())
    std::memcpy(out.data() + kRecordHeaderBytes, r.cells.data(), r.cells.size());
  return out;
}

bool IsBinaryTerminalRecord(std::string_view bytes) {
  return bytes.size() >= sizeof kMagic && std::memcmp(bytes.data(), kMagic, sizeof kMagic) == 0;
}

std::optional<TerminalRecord> DecodeBinaryTerminalRecord(std::string_view in) {
  if (in.size() < kShorterHeaderBytes || !IsBinaryTerminalRecord(in)) return std::nullopt;
  const auto version = Get<std::uint16_t>(in, 8);
  if (version != kVersion && version != kShorterVersion) return std::nullopt;
  const std::size_t header = version == kVersion ? kRecordHeaderBytes : kShorterHeaderBytes;
  if (in.size() < header) return std::nullopt;
  TerminalRecord r;
  if (version == kVersion && !GetLaterCapabilities(in, r.capabilities)) return std::nullopt;
  const std::size_t cellBytes = Get<std::uint16_t>(in, 10);
  r.answerMs = Get<std::int32_t>(in, 28);
  r.session = static_cast<long>(Get<std::int64_t>(in, 32));
  r.pendingSinceMs = Get<std::int64_t>(in, 40);
  if (!GetGeometry(in, r) || !GetColours(in, r) || !GetCapabilities(in, r.capabilities) ||
      !In(r.answerMs, -1, kLongestRecordedAnswerMs) || r.session < 0 || r.session > 0x7FFFFFFFL ||
      r.pendingSinceMs < 0 ||
      (cellBytes != 0 && cellBytes != static_cast<std::size_t>(r.pcColumns) * r.pcRows * 2) ||
      in.size() < header + cellBytes) {
    return std::nullopt;
  }
  if (version == kShorterVersion) r.capabilities.picturesAsked = false;
  r.cells.assign(in.data() + header, cellBytes);
  return r;
}

}  // namespace vek
