#include "platform/terminal/terminal_output.h"

#include <utility>

#include "platform/pc/colours.h"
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
  AppendCursorTo(buffer_, row + origin_ + 1, column + 1);
  rowValid_ = true;
  wrapPending_ = false;
  row_ = row;
  column_ = column;
}

namespace {

// How a PC attribute looks on the terminal, as SGR codes: foreground, background, bold, blink.
// The PC's normal attribute, light grey on black, is the terminal's own default pair, so a
// light-background terminal shows the PC screen in its own colours instead of black patches
// where vek wrote. Without colours, every attribute is that pair, and the PC's bright colours
// are bold.
struct Look {
  int foreground = 39;
  int background = 49;
  bool bold = false;
  bool blink = false;
};
Look LookOf(std::uint8_t attribute, bool noColour) {
  Look look;
  look.blink = (attribute & 0x80) != 0;
  if (noColour) {
    look.bold = (attribute & 0x08) != 0;
    return look;
  }
  if ((attribute & 0x7F) == 0x07) return look;
  const int ansiForeground = AnsiColourOf(attribute & 0x0F);
  look.foreground = ansiForeground >= 8 ? 90 + (ansiForeground - 8) : 30 + ansiForeground;
  look.background = 40 + AnsiColourOf((attribute >> 4) & 0x07);
  return look;
}

}  // namespace

void TerminalOutput::SetAttribute(std::uint8_t attribute) {
  if (pen_ == attribute) return;
  const Look look = LookOf(attribute, noColour_);
  std::string parts;
  const auto add = [&parts](int value) {
    if (!parts.empty()) parts += ';';
    AppendNumber(parts, value);
  };
  if (!pen_) {
    add(0);
    if (look.foreground != 39) add(look.foreground);
    if (look.background != 49) add(look.background);
    if (look.bold) add(1);
    if (look.blink) add(5);
  } else {
    const Look pen = LookOf(*pen_, noColour_);
    if (pen.foreground != look.foreground) add(look.foreground);
    if (pen.background != look.background) add(look.background);
    if (pen.bold != look.bold) add(look.bold ? 1 : 22);
    if (pen.blink != look.blink) add(look.blink ? 5 : 25);
  }
  if (!parts.empty()) AppendSgr(buffer_, parts);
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
  AppendScrollRegion(buffer_, top + origin_ + 1, bottom + origin_ + 1);
  // Setting the region homes the cursor; index (Esc D) at the region's bottom row scrolls it, and
  // it is understood by every VT100-like terminal.
  rowValid_ = false;
  MoveTo(bottom, 0);
  for (int i = 0; i < lines; ++i) Append(buffer_, Seq::Index);
  Append(buffer_, Seq::ResetScrollRegion);
  rowValid_ = false;
}

void TerminalOutput::ScrollWholeUp(int lines) {
  MoveTo(terminalRows_ - 1 - origin_, 0);
  for (int i = 0; i < lines; ++i) Append(buffer_, Seq::Index);
}

void TerminalOutput::ScrollWholeDown(int lines) {
  MoveTo(-origin_, 0);
  for (int i = 0; i < lines; ++i) Append(buffer_, Seq::ReverseIndex);
}

void TerminalOutput::InsertRows(int row, int lines) {
  MoveTo(row, 0);
  AppendInsertRows(buffer_, lines);
}

void TerminalOutput::EraseRowFrom(int row, int column) {
  MoveTo(row, column);
  Append(buffer_, Seq::EraseRowRight);
}

void TerminalOutput::EraseRow(int row) {
  MoveTo(row, 0);
  Append(buffer_, Seq::EraseRow);
}

void TerminalOutput::EraseDisplay() {
  Append(buffer_, Seq::Home);
  Append(buffer_, Seq::EraseDisplay);
  rowValid_ = true;
  wrapPending_ = false;
  row_ = -origin_;
  column_ = 0;
}

void TerminalOutput::ShowCursor(bool shown) {
  if (cursorHidden_ == !shown) return;
  Append(buffer_, shown ? Seq::ShowCursor : Seq::HideCursor);
  cursorHidden_ = !shown;
}

void TerminalOutput::AlternateScreen(bool on) {
  if (alternateScreen_ == on) return;
  Append(buffer_, on ? Seq::AlternateScreenOn : Seq::AlternateScreenOff);
  alternateScreen_ = on;
  Invalidate();
}

void TerminalOutput::SetPaletteColour(int index, std::uint8_t red, std::uint8_t green,
                                      std::uint8_t blue) {
  AppendSetPaletteColour(buffer_, oscEnd_, index, WidenDacComponent(red), WidenDacComponent(green),
                         WidenDacComponent(blue));
}

void TerminalOutput::SetDefaultColour(DefaultColour which, std::uint8_t red, std::uint8_t green,
                                      std::uint8_t blue) {
  AppendSetDefaultColour(buffer_, oscEnd_, which, WidenDacComponent(red), WidenDacComponent(green),
                         WidenDacComponent(blue));
}

void TerminalOutput::ResetDefaultColour(DefaultColour which) {
  AppendResetDefaultColour(buffer_, oscEnd_, which);
}

void TerminalOutput::ResetPalette() { AppendResetPalette(buffer_, oscEnd_, 0, 15); }

void TerminalOutput::ResetPaletteColour(int index) {
  AppendResetPalette(buffer_, oscEnd_, index, index);
}

void TerminalOutput::ResetAttributes() {
  Append(buffer_, Seq::ResetAttributes);
  pen_.reset();
}

void TerminalOutput::Raw(std::string_view bytes) {
  buffer_ += bytes;
  rowValid_ = false;
}

void TerminalOutput::Picture(std::string_view bytes) {
  if (passthrough_ != nullptr) {
    passthrough_(bytes, buffer_);
  } else {
    buffer_ += bytes;
  }
  rowValid_ = false;
}

namespace {

void AppendSafely(char* bytes, std::size_t& length, Seq name) {
  for (const char c : Sequence(name)) bytes[length++] = c;
}

}  // namespace

std::size_t RestoreBytes(const ScreenChanges& changes, char* bytes) {
  std::size_t length = 0;
  AppendSafely(bytes, length, Seq::Cancel);
  if (changes.alternateScreen) AppendSafely(bytes, length, Seq::AlternateScreenOff);
  AppendSafely(bytes, length, Seq::SaveCursor);
  AppendSafely(bytes, length, Seq::ResetScrollRegion);
  AppendSafely(bytes, length, Seq::RestoreCursor);
  if (changes.attributes) AppendSafely(bytes, length, Seq::ResetAttributes);
  if (changes.autowrapOff) AppendSafely(bytes, length, Seq::AutowrapOn);
  AppendSafely(bytes, length, Seq::ShowCursor);
  return length;
}

std::size_t ReapplyBytes(const ScreenChanges& changes, char* bytes) {
  std::size_t length = 0;
  if (changes.alternateScreen) AppendSafely(bytes, length, Seq::AlternateScreenOn);
  if (changes.autowrapOff) AppendSafely(bytes, length, Seq::AutowrapOff);
  if (changes.cursorHidden) AppendSafely(bytes, length, Seq::HideCursor);
  return length;
}

}  // namespace vek
