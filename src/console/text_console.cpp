/*
 * Keeps its own record of cursor and colours and turns texts into cells of the display buffer or,
 * in the graphics screen, into characters drawn by the machine. WriteText hands a simple text
 * whole to StoreGlyphs and sends others byte by byte through PutChar, which obeys control bytes
 * and leaves the wrap to PutGlyph. OpenConsole has to fill the record first; PrepareScreen, called
 * ahead of drawing, colour and clearing, does its work once. Redirected text takes a separate path
 * with its own column count and leaves the screen's cursor alone.
 */
#include "console/text_console.h"

#include "failures/run_time_error.h"

namespace vek {
namespace {

constexpr std::uint16_t kHiddenCursorShape = 0x2707;  // bit 13 switches the cursor off
constexpr std::uint8_t kCgaHorizontalRetrace = 0x01;
constexpr std::uint8_t kCgaVerticalRetrace = 0x08;

std::uint8_t MakeAttribute(std::uint8_t foreground, std::uint8_t background) {
  // Colours 16 to 31 set the blink bit and keep their low four bits, while the background has room
  // for three bits. Foreground 20 on background 1 gives 0x80 | 0x10 | 0x04 = 0x94.
  return static_cast<std::uint8_t>((foreground >= 16 ? 0x80 : 0) | ((background & 7) << 4) |
                                   (foreground & 0x0F));
}

}  // namespace

TextConsole::TextConsole(Machine& machine, Display& display)
    : machine_(machine), display_(display) {}

void TextConsole::OpenConsole(Redirected output) {
  outputRedirected_.Fix(output == Redirected::Yes);
  OpenConsole();
}

void TextConsole::OpenConsole() {
  displayMismatch_ = display_.DisplayMismatch();
  const DisplayState& state = display_.State();
  const CursorState cursor = machine_.GetCursor(state.visiblePage);
  if (state.IsGraphics() || displayMismatch_) {
    row_ = 1;
    column_ = 1;
  } else {
    row_ = cursor.row + 1;
    column_ = cursor.column + 1;
    // A cursor word left outside the screen by some other program is brought back inside it.
    if (row_ > state.window.last) row_ = state.window.last;
    if (column_ > Width() + 1) column_ = Width() + 1;
  }
  startCursorShape_ = cursor.shape;
  // The high byte is the cursor's first scan line, the low byte its last. A shape such as 0x2707
  // (0x27 > 0x07) is replaced, so that RestoreCursor does not end the run with the cursor switched
  // off.
  if ((cursor.shape >> 8) > (cursor.shape & 0xFF)) {
    const bool monochrome25 = state.adapterMode == 7 && state.textRows == 25;
    startCursorShape_ = monochrome25 ? 0x0C0C : 0x0707;
  }
  // The last row lies outside the scrolling window, so the record moves up to the window's bottom
  // row. The scroll that blanks this row is only noted here, because start-up must not change the
  // screen.
  if (row_ == state.window.last) {
    row_ = state.window.bottom;
    pendingScroll_ = true;
  }
  foreground_ = 7;
  background_ = 0;
  attribute_ = fillAttribute_ = 0x07;
  outputColumn_ = 1;
  screenUsed_ = false;
}

void TextConsole::PrepareScreen() {
  if (screenUsed_) return;
  screenUsed_ = true;
  // The reset goes first: setting a video mode also resets the cursor shape, which would undo an
  // earlier HideCursor.
  if (displayMismatch_) display_.ResetToDescribedMode();
  HideCursor();
  if (pendingScroll_) ScrollWindow();
  display_.LoadModeColours();
}

void TextConsole::HideCursor() { machine_.SetCursorShape(kHiddenCursorShape); }

void TextConsole::RestoreCursor() {
  if (Graphics()) return;
  SetAdapterCursor();
  machine_.SetCursorShape(startCursorShape_);
}

void TextConsole::SetAdapterCursor() {
  machine_.SetCursorPosition(display_.State().visiblePage, static_cast<std::uint8_t>(row_ - 1),
                             static_cast<std::uint8_t>(column_ - 1));
}

void TextConsole::SetPosition(int row, int column) {
  row_ = row;
  column_ = column;
  SetAdapterCursor();
}

void TextConsole::SyncCursorWord() {
  // Cells stored directly move no cursor, so the position is noted in the BIOS data area, one word
  // per page, column in the low byte and row in the high, both counted from 0. After row 1 of 80
  // columns is filled, the bytes are 80 and 0.
  const std::uint16_t word =
      static_cast<std::uint16_t>(kBiosCursorWords + 2 * display_.State().visiblePage);
  machine_.WriteBiosData(word, static_cast<std::uint8_t>(column_ - 1));
  machine_.WriteBiosData(word + 1, static_cast<std::uint8_t>(row_ - 1));
}

void TextConsole::ScrollWindow() {
  const TextWindow& window = Window();
  machine_.ScrollUp(1, fillAttribute_, static_cast<std::uint8_t>(window.top - 1), 0,
                    static_cast<std::uint8_t>(window.bottom - 1),
                    static_cast<std::uint8_t>(Width() - 1));
}

void TextConsole::AdvanceLine() {
  PrepareScreen();
  const TextWindow& window = Window();
  column_ = 1;
  // With a window of rows 1 to 24, a line end on row 25 continues on row 24 after a scroll, and
  // row 25 keeps its contents.
  if (row_ == window.last) row_ = window.bottom;
  if (row_ == window.bottom) {
    ScrollWindow();
  } else {
    ++row_;
  }
  SetAdapterCursor();
}

void TextConsole::AppendRedirected(std::uint8_t byte, std::string& out) {
  switch (byte) {
    // Either byte alone makes a whole line end, so a text holding CR LF produces two.
    case 0x0A:
    case 0x0D:
      out += "\r\n";
      outputColumn_ = 1;
      break;
    case 0x0B:
    case 0x0C:
      out += static_cast<char>(byte);
      outputColumn_ = 1;
      break;
    case 0x09:
      out += static_cast<char>(byte);
      // The next tab stop lies strictly to the right: columns 1 and 8 both go to 9, and column 9
      // goes to 17.
      outputColumn_ = ((outputColumn_ - 1) / 8 + 1) * 8 + 1;
      break;
    default:
      out += static_cast<char>(byte);
      ++outputColumn_;
      break;
  }
}

void TextConsole::WriteRedirected(std::string_view bytes, LineEnd end) {
  std::string out;
  out.reserve(bytes.size() + 4);
  if (!bytes.empty()) {
    // The break comes only before the text, never inside it. At width 80 and column 71 the room is
    // 10, so 11 bytes start a new line; a text longer than the width runs on, and the room can
    // then be negative.
    const int room = Width() - (outputColumn_ - 1);
    if (static_cast<int>(bytes.size()) > room && outputColumn_ != 1) AppendRedirected(0x0D, out);
    // Runs of bytes without a line end, tab or form feed go over as they are.
    std::size_t run = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      const unsigned char byte = static_cast<unsigned char>(bytes[i]);
      // Bytes outside 0x09 to 0x0D, other control bytes included, count as one column each.
      if (byte < 0x09 || byte > 0x0D) continue;
      out.append(bytes.substr(run, i - run));
      outputColumn_ += static_cast<int>(i - run);
      AppendRedirected(byte, out);
      run = i + 1;
    }
    out.append(bytes.substr(run));
    outputColumn_ += static_cast<int>(bytes.size() - run);
  }
  if (end == LineEnd::Yes) AppendRedirected(0x0D, out);
  // One request for the whole text; a refused write (a full disk) is dropped without a report.
  if (!out.empty()) machine_.WriteStandardOutput(out);
}

// Stores glyphs from the cursor on, all in the current row; the caller has made room for them.
// On a CGA each store waits for a horizontal retrace, until a vertical retrace is seen.
void TextConsole::StoreGlyphs(std::string_view bytes) {
  PrepareScreen();
  if (Graphics()) {
    for (unsigned char byte : bytes) {
      SetAdapterCursor();
      machine_.WriteCharacter(0, byte, display_.State().textColour, 1);
      ++column_;
    }
    SetAdapterCursor();
    return;
  }
  // Two bytes per cell, so row 2, column 5 at width 80 gives (80 + 4) * 2 = 168.
  const std::uint16_t offset =
      static_cast<std::uint16_t>(((row_ - 1) * Width() + (column_ - 1)) * 2);
  // The width is held in a byte, so a text that fits its row has at most 255 glyphs. A caller
  // passing more would overrun the array.
  std::uint8_t cells[2 * 255];
  std::size_t count = 0;
  for (unsigned char byte : bytes) {
    cells[count++] = byte;
    cells[count++] = attribute_;
  }
  if (display_.Adapter().adapterClass == AdapterClass::Cga) {
    std::size_t stored = 0;
    bool verticalRetrace = false;
    while (stored < count && !verticalRetrace) {
      std::uint8_t status;
      // The first loop lets a retrace already under way run out and the second waits for the next
      // to begin, so the store gets a whole interval. Storing at other times shows as snow on a
      // CGA.
      while ((status = machine_.InByte(kPortCgaStatus)) & kCgaHorizontalRetrace) {
        if (status & kCgaVerticalRetrace) break;
      }
      while (!((status = machine_.InByte(kPortCgaStatus)) & kCgaHorizontalRetrace)) {
        if (status & kCgaVerticalRetrace) break;
      }
      if (status & kCgaVerticalRetrace) verticalRetrace = true;
      machine_.StoreCells(static_cast<std::uint16_t>(offset + stored),
                          std::span<const std::uint8_t>(cells + stored, 2));
      stored += 2;
    }
    // The vertical retrace lasts far longer than a horizontal one, so the remaining cells go over
    // in one store.
    if (stored < count) {
      machine_.StoreCells(static_cast<std::uint16_t>(offset + stored),
                          std::span<const std::uint8_t>(cells + stored, count - stored));
    }
  } else {
    machine_.StoreCells(offset, std::span<const std::uint8_t>(cells, count));
  }
  column_ += static_cast<int>(bytes.size());
  SyncCursorWord();
}

void TextConsole::PutGlyph(std::uint8_t byte) {
  // The wrap waits for the next glyph. A line of exactly 80 characters leaves the column at 81,
  // and a line end after it advances one row, not two.
  if (column_ == Width() + 1) AdvanceLine();
  const char glyph = static_cast<char>(byte);
  StoreGlyphs(std::string_view(&glyph, 1));
}

void TextConsole::PutChar(std::uint8_t byte) {
  const TextWindow& window = Window();
  const bool inWindow = row_ >= window.top && row_ <= window.bottom;
  switch (byte) {
    case 0x07:
      machine_.DirectConsoleOutput(0x07);
      break;
    case 0x09:
      // At least one blank is written, so a tab at column 9 reaches 17. From column 73 of 80 it
      // stops at 81 with the wrap pending.
      do {
        PutGlyph(' ');
      } while ((column_ - 1) % 8 != 0);
      break;
    case 0x0A:
    case 0x0D:
      AdvanceLine();
      break;
    case 0x0B:
      PrepareScreen();
      SetPosition(window.top, 1);
      break;
    case 0x0C:
      ClearScreen();
      break;
    case 0x1C:
      PrepareScreen();
      if (column_ < Width()) {
        // At the right edge the cursor goes on to the next row only inside the window and above
        // its bottom row; elsewhere it stays, and nothing scrolls.
        ++column_;
      } else if (inWindow && row_ < window.bottom) {
        ++row_;
        column_ = 1;
      }
      SetAdapterCursor();
      break;
    case 0x1D:
      PrepareScreen();
      if (column_ > 1) {
        --column_;
      } else if (inWindow && row_ > window.top) {
        --row_;
        column_ = Width();
      }
      SetAdapterCursor();
      break;
    case 0x1E:
      PrepareScreen();
      if (inWindow && row_ > window.top) --row_;
      SetAdapterCursor();
      break;
    case 0x1F:
      PrepareScreen();
      if (inWindow && row_ < window.bottom) ++row_;
      SetAdapterCursor();
      break;
    default:
      PutGlyph(byte);
      break;
  }
}

void TextConsole::WriteText(const Text& text) {
  const std::string_view bytes = text.Bytes();
  if (OutputRedirected()) return WriteRedirected(bytes, LineEnd::No);
  // Leaves before any drawing, so an empty text does not trigger the first-use preparation.
  if (bytes.empty()) return;
  const int room = Width() - (column_ - 1);
  // A text too long for the rest of the line moves down whole: at width 80 and column 75 the room
  // is 6, so 7 bytes start on the next row. From column 1 a longer text is split by PutGlyph
  // instead.
  if (static_cast<int>(bytes.size()) > room && column_ != 1) AdvanceLine();
  // A text that fits what is left of the line and holds no control byte goes in one pass.
  const int roomNow = Width() - (column_ - 1);
  bool plain = static_cast<int>(bytes.size()) <= roomNow;
  for (std::size_t i = 0; plain && i < bytes.size(); ++i) {
    if (static_cast<unsigned char>(bytes[i]) < 0x20) plain = false;
  }
  if (plain) {
    StoreGlyphs(bytes);
    return;
  }
  for (unsigned char byte : bytes) PutChar(byte);
}

void TextConsole::WriteLine(const Text& text) {
  if (OutputRedirected()) return WriteRedirected(text.Bytes(), LineEnd::Yes);
  WriteText(text);
  PutChar(0x0D);
}

void TextConsole::MoveCursor(std::optional<std::int16_t> row, std::optional<std::int16_t> column,
                             std::source_location where) {
  const TextWindow& window = Window();
  auto byteValue = [](std::int16_t value) { return value >= 0 && value <= 255; };
  if (row) {
    const bool inWindow = *row >= window.top && *row <= window.bottom;
    // The last row is allowed although it lies outside the window. Both values are checked before
    // PrepareScreen, so a refused position has not yet touched the screen.
    if (!byteValue(*row) || *row == 0 || !(inWindow || *row == window.last)) {
      RaiseRunTimeError(kIllegalFunctionCall, where);
    }
  }
  if (column && (!byteValue(*column) || *column < 1 || *column > Width())) {
    RaiseRunTimeError(kIllegalFunctionCall, where);
  }
  PrepareScreen();
  // An absent column can carry over width + 1, which keeps a pending wrap pending.
  SetPosition(row.value_or(row_), column.value_or(column_));
}

void TextConsole::TabToColumn(std::int16_t n) {
  int k = n - 1;
  if (k < 0) k = 0;
  // Zero and negative columns become 1, and larger ones wrap round the width: 85 at width 80 gives
  // 84 % 80 + 1 = 5.
  const int target = k % Width() + 1;
  if (OutputRedirected()) {
    std::string out;
    if (target < outputColumn_) AppendRedirected(0x0D, out);
    while (outputColumn_ < target) AppendRedirected(' ', out);
    if (!out.empty()) machine_.WriteStandardOutput(out);
    return;
  }
  if (target < column_) AdvanceLine();
  while (column_ < target) PutChar(' ');
}

void TextConsole::SetForeground(std::int16_t colour, std::source_location where) {
  // This comes before the range check, so even a refused colour counts as first use of the screen.
  PrepareScreen();
  if (colour < 0 || colour > 31) RaiseRunTimeError(kIllegalFunctionCall, where);
  foreground_ = static_cast<std::uint8_t>(colour);
  attribute_ = fillAttribute_ = MakeAttribute(foreground_, background_);
  if (!display_.EnhancedColourMonitor()) machine_.SetBorder(0);
}

void TextConsole::ClearScreen() {
  PrepareScreen();
  const TextWindow& window = Window();
  const auto right = static_cast<std::uint8_t>(Width() - 1);
  // A scroll by 0 lines blanks the whole area. The last row needs its own call because the window
  // does not include it.
  machine_.ScrollUp(0, fillAttribute_, static_cast<std::uint8_t>(window.top - 1), 0,
                    static_cast<std::uint8_t>(window.bottom - 1), right);
  machine_.ScrollUp(0, fillAttribute_, static_cast<std::uint8_t>(window.last - 1), 0,
                    static_cast<std::uint8_t>(window.last - 1), right);
  SetPosition(window.top, 1);
}

void TextConsole::NoteReportLineEnd() {
  column_ = 1;
  // Only the record changes here. On the bottom row or the last row the row number stays.
  if (row_ < Window().bottom) ++row_;
}

}  // namespace vek
