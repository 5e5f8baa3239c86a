/*
 * Builds the sequences that carry parameters, adding to the end of the caller's buffer so that
 * calls can be chained. Colour commands first build their body with the number helpers, then
 * AppendOsc frames it with the terminator the caller chose through OscEndFor. The two wrappers
 * come last, over finished bytes, because they must see each ESC inside. Numbers are written as
 * given, with no range check.
 */
#include "platform/sequences/sequences.h"

#include <algorithm>
#include <charconv>

namespace vek {
namespace {

void AppendNumber(std::string& out, int value) {
  // The longest int, -2147483648, takes 11 characters, so the conversion cannot run out of room
  // and its error code is not read.
  char digits[12];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  out.append(digits, end);
}

// Keeps the low 8 bits and always writes two digits: 10 gives "0a", and 300 (0x12c) gives "2c".
void AppendHex2(std::string& out, int value) {
  constexpr char kDigits[] = "0123456789abcdef";
  out += kDigits[(value >> 4) & 0x0F];
  out += kDigits[value & 0x0F];
}

void AppendRgb(std::string& out, int red, int green, int blue) {
  out += "rgb:";
  AppendHex2(out, red);
  out += '/';
  AppendHex2(out, green);
  out += '/';
  AppendHex2(out, blue);
}

// substr stops at the end of a shorter text, so an empty name simply does not match.
bool StartsWith(std::string_view text, std::string_view start) {
  return text.substr(0, start.size()) == start;
}

}  // namespace

void AppendSgr(std::string& out, std::string_view parameters) {
  AppendCsi(out);
  out += parameters;
  out += 'm';
}

// A missing parameter means 1 to the terminal: (1, 1) gives CSI H, (5, 1) gives CSI 5H, and (1, 7)
// gives CSI 1;7H, where the row stays to hold its place.
void AppendCursorTo(std::string& out, int row, int column) {
  AppendCsi(out);
  if (row != 1 || column != 1) {
    AppendNumber(out, row);
    if (column != 1) {
      out += ';';
      AppendNumber(out, column);
    }
  }
  out += 'H';
}

void AppendCursorToCell(std::string& out, int row, int column) {
  AppendCsi(out);
  AppendNumber(out, row);
  out += ';';
  AppendNumber(out, column);
  out += 'H';
}

// Setting the region also moves the cursor to the home position, so place the cursor after this
// call, not before.
void AppendScrollRegion(std::string& out, int top, int bottom) {
  AppendCsi(out);
  AppendNumber(out, top);
  out += ';';
  AppendNumber(out, bottom);
  out += 'r';
}

void AppendInsertRows(std::string& out, int lines) {
  AppendCsi(out);
  AppendNumber(out, lines);
  out += 'L';
}

// rxvt-unicode knows neither OSC 110 nor 111 and prints the backslash of the ST after them; it and
// rxvt end every OSC at a BEL, which every other terminal takes too, but the standard's ST is
// kept where nothing says rxvt.
OscEnd OscEndFor(std::string_view term, std::string_view versionName) {
  // Either name is enough, so a TERM that hides rxvt is still caught by the version name when one
  // was answered.
  if (StartsWith(term, "rxvt") || StartsWith(versionName, "rxvt") ||
      StartsWith(versionName, "urxvt")) {
    return OscEnd::Bell;
  }
  return OscEnd::StringTerminator;
}

void AppendOsc(std::string& out, OscEnd end, std::string_view body) {
  out += "\x1b]";
  out += body;
  if (end == OscEnd::Bell) {
    out += '\a';
  } else {
    Append(out, Seq::StringTerminator);
  }
}

// Index 1 with 255, 0, 0 gives the body "4;1;rgb:ff/00/00".
void AppendSetPaletteColour(std::string& out, OscEnd end, int index, int red, int green, int blue) {
  std::string body = "4;";
  AppendNumber(body, index);
  body += ';';
  AppendRgb(body, red, green, blue);
  AppendOsc(out, end, body);
}

void AppendSetDefaultColour(std::string& out, OscEnd end, DefaultColour which, int red, int green,
                            int blue) {
  std::string body = which == DefaultColour::Foreground ? "10;" : "11;";
  AppendRgb(body, red, green, blue);
  AppendOsc(out, end, body);
}

void AppendResetDefaultColour(std::string& out, OscEnd end, DefaultColour which) {
  AppendOsc(out, end, which == DefaultColour::Foreground ? "110" : "111");
}

// Colours 0 to 2 give "104;0;1;2". Keep first <= last: an empty range leaves the bare 104, which
// asks for the whole palette.
void AppendResetPalette(std::string& out, OscEnd end, int first, int last) {
  std::string body = "104";
  for (int index = first; index <= last; ++index) {
    body += ';';
    AppendNumber(body, index);
  }
  AppendOsc(out, end, body);
}

void AppendSixelStart(std::string& out, int width, int height) {
  out += "\x1bP9;1q\"1;1;";
  AppendNumber(out, width);
  out += ';';
  AppendNumber(out, height);
}

void AppendKittyDelete(std::string& out, int imageId) {
  // Negative ids take this path too and delete every picture.
  if (imageId <= 0) {
    Append(out, Seq::KittyDeleteImages);
    return;
  }
  AppendKittyStart(out);
  out += "a=d,d=I,i=";
  AppendNumber(out, imageId);
  out += ",q=2";
  Append(out, Seq::StringTerminator);
}

void WrapForScreen(std::string_view bytes, std::string& out) {
  constexpr std::size_t kPiece = 200 - 4;  // the DCS around a piece takes 4 bytes
  const std::string_view terminator = Sequence(Seq::StringTerminator);
  std::size_t at = 0;
  while (at < bytes.size()) {
    std::size_t length = std::min(kPiece, bytes.size() - at);
    const std::size_t st = bytes.find(terminator, at);
    // The piece ends just after the ESC of the ST. With an ST at bytes 8 and 9, the first piece is
    // bytes 0 to 8 and the next starts at the backslash. A piece holds at least one byte, so the
    // loop ends.
    if (st != std::string_view::npos && st < at + length) length = st - at + 1;
    out += "\x1bP";
    out += bytes.substr(at, length);
    Append(out, Seq::StringTerminator);
    at += length;
  }
}

void WrapForTmux(std::string_view bytes, std::string& out) {
  out += "\x1bPtmux;";
  for (const char c : bytes) {
    // Doubling also hides an inner ST from tmux, so one envelope holds the whole text without
    // cutting it into pieces.
    if (c == '\x1b') out += '\x1b';
    out += c;
  }
  Append(out, Seq::StringTerminator);
}

}  // namespace vek
