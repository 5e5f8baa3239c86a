// The text console: the program's only way onto the screen. It keeps its own cursor and colours,
// writes straight into the text display buffer and applies fixed rules for wrap, line ends,
// scrolling and control bytes. With standard output redirected, text goes to standard output
// instead, while positioning, colour and clearing still act on the screen.
#pragma once

#include <cstdint>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>

#include "console/redirection.h"
#include "display/display_state.h"
#include "platform/machine.h"
#include "values/text.h"

namespace vek {

enum class Redirected : bool { No = false, Yes = true };

class TextConsole {
 public:
  TextConsole(Machine& machine, Display& display);

  // Start-up step: the record from the adapter's cursor. Nothing is written to the screen.
  // Whether standard output is redirected is asked of the machine when a text is first written
  // (or given here).
  void OpenConsole();
  void OpenConsole(Redirected output);
  // Whether standard output is redirected (asked now if not yet).
  bool OutputRedirected() { return outputRedirected_.IsRedirected(); }
  // First-use preparation, once per run, before the first operation that changes the screen or
  // the cursor.
  void PrepareScreen();
  // End-of-run step: the cursor shown again at the console's position with its start-up shape.
  void RestoreCursor();

  void WriteText(const Text& text);
  void WriteLine(const Text& text);
  void WriteText(std::string_view bytes) { WriteText(Text::Constant(bytes)); }
  void WriteLine(std::string_view bytes) { WriteLine(Text::Constant(bytes)); }

  // Cursor placement; an absent value keeps the current row or column. 5 when out of range.
  void MoveCursor(std::optional<std::int16_t> row, std::optional<std::int16_t> column,
                  std::source_location where = std::source_location::current());
  // Blanks up to column n of this line, or of the next one when the cursor stands right of it.
  void TabToColumn(std::int16_t n);
  // The colour of later output, 0 to 31 (16 and up blink); 5 when out of range.
  void SetForeground(std::int16_t colour,
                     std::source_location where = std::source_location::current());
  // Blanks the whole text screen; the cursor goes to the top row, column 1.
  void ClearScreen();

  // A line end written by the fatal report through DOS: the record follows the teletype.
  void NoteReportLineEnd();
  // Sets the cursor record and the adapter's cursor (used by the display layer after a mode set).
  void SetPosition(int row, int column);

  bool ScreenUsed() const { return screenUsed_; }
  int Row() const { return row_; }
  int Column() const { return column_; }
  std::uint8_t Attribute() const { return attribute_; }

 private:
  int Width() const { return display_.State().textColumns; }
  const TextWindow& Window() const { return display_.State().window; }
  bool Graphics() const { return display_.State().IsGraphics(); }

  void PutChar(std::uint8_t byte);
  void PutGlyph(std::uint8_t byte);
  void AdvanceLine();
  void ScrollWindow();
  void StoreGlyphs(std::string_view bytes);
  enum class LineEnd : bool { No = false, Yes = true };
  // Redirected output: the bytes that `byte` makes (a line end is CR LF) appended to `out`, and
  // the output column moved on.
  void AppendRedirected(std::uint8_t byte, std::string& out);
  // A text to redirected output, after a line end when it does not fit what is left of the line
  // (and followed by one with LineEnd::Yes), as one write request.
  void WriteRedirected(std::string_view bytes, LineEnd end);
  void SyncCursorWord();
  void SetAdapterCursor();
  void HideCursor();

  Machine& machine_;
  Display& display_;

  // The console record, one per run.
  int row_ = 1;     // cursor row, 1 to height
  int column_ = 1;  // 1 to width + 1; width + 1: the last column was written, the wrap pends
  std::uint8_t foreground_ = 7;                // foreground colour last set, 0 to 31
  std::uint8_t background_ = 0;                // background colour, 0 to 15
  std::uint8_t attribute_ = 0x07;              // stored with every character written
  std::uint8_t fillAttribute_ = 0x07;          // of the cells that scrolling and clearing blank
  Redirection outputRedirected_{machine_, 1};  // standard output is not the console device
  int outputColumn_ = 1;          // column of the next byte written to redirected output
  bool pendingScroll_ = false;    // the cursor was on the last row when the run started
  bool displayMismatch_ = false;  // the adapter's mode is reset to the described one at first use
  std::uint16_t startCursorShape_ = 0x0707;  // the cursor shape found at start
  bool screenUsed_ = false;                  // the first-use preparation has run
};

}  // namespace vek
