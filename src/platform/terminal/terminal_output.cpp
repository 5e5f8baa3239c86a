#include "platform/terminal/terminal_output.h"

#include <cstdio>
#include <utility>

#include "platform/pc/cp437.h"
#include "platform/picture/decimal.h"

namespace vek {
namespace {

// Glyphs that some terminals draw two cells wide (the emoji-like symbols of 0x01 to 0x1F and the
// house): after one of them the cursor position is taken as unknown.
bool MayBeWide(std::uint8_t code) { return (code >= 0x01 && code <= 0x1F) || code == 0x7F; }

}  // namespace

int AnsiColourOf(int pcColour) {
  const int c = pcColour & 7;
  return ((c & 1) << 2) | (c & 2) | ((c >> 2) & 1) | (pcColour & 8);
}

void TerminalOutput::MoveTo(int row, int column) {
  if (rowValid_ && !wrapPending_ && row == row_ && column == column_) return;
  buffer_ += "\x1b[";
  if (row + origin_ != 0 || column != 0) {
    AppendNumber(buffer_, row + origin_ + 1);
    if (column != 0) {
      buffer_ += ';';
      AppendNumber(buffer_, column + 1);
    }
  }
  buffer_ += 'H';
  rowValid_ = true;
  wrapPending_ = false;
  row_ = row;
  column_ = column;
}

namespace {

// The SGR codes of a PC attribute: foreground, background. The PC's normal attribute, light grey
// on black, is the terminal's own default pair, so a light-background terminal shows the PC
// screen in its own colours instead of black patches where vek wrote.
std::pair<int, int> ColourCodes(std::uint8_t attribute) {
  if ((attribute & 0x7F) == 0x07) return {39, 49};
  const int ansiForeground = AnsiColourOf(attribute & 0x0F);
  const int foreground = ansiForeground >= 8 ? 90 + (ansiForeground - 8) : 30 + ansiForeground;
  return {foreground, 40 + AnsiColourOf((attribute >> 4) & 0x07)};
}

}  // namespace

void TerminalOutput::SetAttribute(std::uint8_t attribute) {
  if (pen_ == attribute) return;
  const auto [foreground, background] = ColourCodes(attribute);
  const bool blink = (attribute & 0x80) != 0;
  std::string parts;
  const auto add = [&parts](int value) {
    if (!parts.empty()) parts += ';';
    AppendNumber(parts, value);
  };
  if (!pen_) {
    add(0);
    if (foreground != 39) add(foreground);
    if (background != 49) add(background);
    if (blink) add(5);
  } else {
    const auto [penForeground, penBackground] = ColourCodes(*pen_);
    if (penForeground != foreground) add(foreground);
    if (penBackground != background) add(background);
    if (((*pen_ & 0x80) != 0) != blink) add(blink ? 5 : 25);
  }
  if (!parts.empty()) {
    buffer_ += "\x1b[";
    buffer_ += parts;
    buffer_ += 'm';
  }
  pen_ = attribute;
  attributesChanged_ = true;
}

void TerminalOutput::Glyph(std::uint8_t code) {
  AppendCp437AsUtf8(code, buffer_);
  if (!rowValid_) return;
  if (MayBeWide(code)) {
    rowValid_ = false;
    return;
  }
  if (wrapPending_) {
    // The terminal wrapped before this glyph; the caller never asks for that, but keep count.
    rowValid_ = false;
    return;
  }
  if (column_ + 1 >= terminalColumns_) {
    wrapPending_ = true;
  } else {
    ++column_;
  }
}

void TerminalOutput::ScrollUp(int top, int bottom, int lines) {
  buffer_ += "\x1b[";
  AppendNumber(buffer_, top + origin_ + 1);
  buffer_ += ';';
  AppendNumber(buffer_, bottom + origin_ + 1);
  buffer_ += 'r';
  // Setting the region homes the cursor; index (Esc D) at the region's bottom row scrolls it, and
  // it is understood by every VT100-like terminal.
  rowValid_ = false;
  MoveTo(bottom, 0);
  for (int i = 0; i < lines; ++i)
    buffer_ +=
        "\x1b"
        "D";
  buffer_ += "\x1b[r";
  rowValid_ = false;
}

void TerminalOutput::ScrollWholeUp(int lines) {
  MoveTo(terminalRows_ - 1 - origin_, 0);
  for (int i = 0; i < lines; ++i)
    buffer_ +=
        "\x1b"
        "D";
}

void TerminalOutput::ScrollWholeDown(int lines) {
  MoveTo(-origin_, 0);
  for (int i = 0; i < lines; ++i)
    buffer_ +=
        "\x1b"
        "M";
}

void TerminalOutput::InsertRows(int row, int lines) {
  MoveTo(row, 0);
  buffer_ += "\x1b[";
  AppendNumber(buffer_, lines);
  buffer_ += 'L';
}

void TerminalOutput::EraseRowFrom(int row, int column) {
  MoveTo(row, column);
  buffer_ += "\x1b[K";
}

void TerminalOutput::EraseRow(int row) {
  MoveTo(row, 0);
  buffer_ += "\x1b[2K";
}

void TerminalOutput::EraseDisplay() {
  buffer_ += "\x1b[H\x1b[2J";
  rowValid_ = true;
  wrapPending_ = false;
  row_ = -origin_;
  column_ = 0;
}

void TerminalOutput::ShowCursor(bool shown) {
  if (cursorHidden_ == !shown) return;
  buffer_ += shown ? "\x1b[?25h" : "\x1b[?25l";
  cursorHidden_ = !shown;
}

void TerminalOutput::AlternateScreen(bool on) {
  if (alternateScreen_ == on) return;
  buffer_ += on ? "\x1b[?1049h" : "\x1b[?1049l";
  alternateScreen_ = on;
  Invalidate();
}

void TerminalOutput::SetPaletteColour(int index, std::uint8_t red, std::uint8_t green,
                                      std::uint8_t blue) {
  char text[40];
  const auto scale = [](std::uint8_t v) { return ((v & 0x3F) * 255 + 31) / 63; };
  const int n = std::snprintf(text, sizeof text, "\x1b]4;%d;rgb:%02x/%02x/%02x\x1b\\", index,
                              scale(red), scale(green), scale(blue));
  buffer_.append(text, static_cast<std::size_t>(n));
}

void TerminalOutput::SetDefaultColour(bool foreground, std::uint8_t red, std::uint8_t green,
                                      std::uint8_t blue) {
  char text[40];
  const auto scale = [](std::uint8_t v) { return ((v & 0x3F) * 255 + 31) / 63; };
  const int n = std::snprintf(text, sizeof text, "\x1b]%d;rgb:%02x/%02x/%02x\x1b\\",
                              foreground ? 10 : 11, scale(red), scale(green), scale(blue));
  buffer_.append(text, static_cast<std::size_t>(n));
}

void TerminalOutput::ResetDefaultColour(bool foreground) {
  buffer_ += foreground ? "\x1b]110\x1b\\" : "\x1b]111\x1b\\";
}

void TerminalOutput::ResetPalette() {
  // Named one by one: a bare OSC 104 is ignored by some terminals (mlterm).
  buffer_ += "\x1b]104";
  for (int index = 0; index < 16; ++index) {
    buffer_ += ';';
    AppendNumber(buffer_, index);
  }
  buffer_ += "\x1b\\";
}

void TerminalOutput::ResetPaletteColour(int index) {
  buffer_ += "\x1b]104;";
  AppendNumber(buffer_, index);
  buffer_ += "\x1b\\";
}

void TerminalOutput::ResetAttributes() {
  buffer_ += "\x1b[0m";
  pen_.reset();
}

void TerminalOutput::Raw(std::string_view bytes) {
  buffer_ += bytes;
  rowValid_ = false;
}

}  // namespace vek
