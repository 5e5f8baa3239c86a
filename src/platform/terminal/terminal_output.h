// The terminal writer: the escape sequences that draw the PC's screen on a terminal, built into one
// buffer from the named sequences of platform/sequences, for both presenters.
//
// TerminalOutput writes nothing itself: it appends to Buffer(), which the terminal link writes
// in one call. It ends each OSC as the terminal understands (SetOscEnd), sends pictures through
// the multiplexer's passthrough wrapper where one is set (SetPassthrough), and says which of the
// terminal's modes its bytes leave changed (Changes), for the signal handlers' copy of them. It
// tracks what the terminal's cursor and pen are after the bytes so far, so that a cursor move is
// emitted only where the next glyph would not land anyway and an SGR only where the attribute
// changes. Every glyph goes out as the UTF-8 form of its code-page-437 character, so no byte of a
// text ever reaches the terminal as a control byte.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/sequences/sequences.h"

namespace vek {

// What a terminal's holder has changed on its screen, so that a signal can undo it.
struct ScreenChanges {
  bool attributes = false;       // colours or attributes other than the terminal's default
  bool alternateScreen = false;  // the alternate screen is shown
  bool cursorHidden = false;     // the cursor is hidden
  bool autowrapOff = false;      // autowrap is off
};
// The bytes that undo `changes`, into `bytes` (at least kRestoreBytes long): CAN first, which ends
// a sequence a write cut short, then the alternate screen left, the scroll region reset (the cursor
// saved around it, since setting the region homes the cursor), the attributes reset, autowrap set,
// the cursor shown. Async-signal-safe. Returns the length.
inline constexpr std::size_t kRestoreBytes = 96;
std::size_t RestoreBytes(const ScreenChanges& changes, char* bytes);
// The bytes that make `changes` again after a stop (the alternate screen, autowrap off, the
// hidden cursor), into `bytes` (at least kRestoreBytes long). Async-signal-safe.
std::size_t ReapplyBytes(const ScreenChanges& changes, char* bytes);

// The ANSI colour number (0 to 15) that shows a PC text colour: the PC's bits are IRGB, ANSI's
// are BGR with the intensity as 8, so PC 1 (blue) is ANSI 4 and PC 6 (brown) is ANSI 3.
int AnsiColourOf(int pcColour);

class TerminalOutput {
 public:
  // The terminal's size in cells; the caller keeps every position inside it.
  void SetTerminalSize(int rows, int columns) {
    terminalRows_ = rows;
    terminalColumns_ = columns;
  }

  // The terminal row of row 0 of every position below (the PC screen's place in a taller
  // terminal); EraseDisplay and Raw stay the whole terminal's.
  void SetOrigin(int row) {
    row_ += origin_ - row;  // the same terminal row, counted from the new origin
    origin_ = row;
  }

  std::string& Buffer() { return buffer_; }
  bool Empty() const { return buffer_.empty(); }

  // How each OSC ends on this terminal (OscEndFor).
  void SetOscEnd(OscEnd end) { oscEnd_ = end; }
  // NO_COLOR: text without colour sequences (SetAttribute), the colour table left to the
  // terminal (NoColour, for the text presenter).
  void SetNoColour(bool noColour) { noColour_ = noColour; }
  bool NoColour() const { return noColour_; }
  // The multiplexer's passthrough for pictures; null: none.
  void SetPassthrough(PassthroughWrap wrap) { passthrough_ = wrap; }
  // What the bytes so far leave changed on the terminal's screen.
  ScreenChanges Changes() const {
    return {.attributes = attributesChanged_,
            .alternateScreen = alternateScreen_,
            .cursorHidden = cursorHidden_,
            .autowrapOff = false};
  }

  // The terminal's cursor and pen are no longer known (another program may have written, or the
  // process was stopped): the next glyph gets a cursor move and a full SGR.
  void Invalidate() {
    rowValid_ = false;
    pen_.reset();
  }
  // The process went on after a stop: what the terminal shows may have changed meanwhile, a
  // picture as well as the cursor and the pen. Invalidate, and a picture counts as lost until
  // TakePictureLost.
  void ScreenMayHaveChanged() {
    Invalidate();
    pictureLost_ = true;
  }
  bool TakePictureLost() {
    const bool lost = pictureLost_;
    pictureLost_ = false;
    return lost;
  }

  // Where the next glyph goes, 0-based. Emits a cursor move only when needed.
  void MoveTo(int row, int column);
  // The PC attribute of the next glyphs: foreground in bits 0 to 3 (8 to 15 as the bright colours
  // 90 to 97), background in bits 4 to 6, blink in bit 7 (SGR 5). The normal attribute, light
  // grey on black (07), is the terminal's own default colours (SGR 39 and 49). With NoColour,
  // every attribute is the default colours, a bright foreground bold (SGR 1), blink blinking.
  void SetAttribute(std::uint8_t attribute);
  // One code-page-437 glyph at the cursor, which moves on by one; after the terminal's last column
  // the terminal holds the wrap pending and the cursor counts as unknown.
  void Glyph(std::uint8_t code);

  // Scrolls terminal rows top to bottom (0-based, inclusive) up by `lines` over the full width,
  // with the scrolling region set only for the duration; the new rows take the current pen's
  // background.
  void ScrollUp(int top, int bottom, int lines);
  // Scrolls the whole terminal up by `lines`, as output at its bottom does: the top rows go to
  // the terminal's scrollback; the new rows take the current pen's background.
  void ScrollWholeUp(int lines);
  // Scrolls the whole terminal down by `lines`: blank rows (the current pen's background) come in
  // at its top, its bottom rows go.
  void ScrollWholeDown(int lines);
  // Inserts `lines` blank rows (the current pen's background) at `row`, pushing the rows below
  // it down and off the terminal's bottom.
  void InsertRows(int row, int lines);
  // Blanks a terminal row from `column` to its end with the current pen.
  void EraseRowFrom(int row, int column);
  // Blanks one whole terminal row with the current pen.
  void EraseRow(int row);
  // Blanks the whole terminal with the current pen; the cursor goes to the top left.
  void EraseDisplay();

  void ShowCursor(bool shown);
  bool CursorHidden() const { return cursorHidden_; }
  void AlternateScreen(bool on);
  bool InAlternateScreen() const { return alternateScreen_; }
  // OSC 4: ANSI colour `index` shows red, green, blue (6-bit intensities as the adapter keeps
  // them).
  void SetPaletteColour(int index, std::uint8_t red, std::uint8_t green, std::uint8_t blue);
  // OSC 10 (the foreground) or OSC 11 (the background): the terminal's own default colour shows
  // red, green, blue (6-bit intensities), as the normal attribute's colours are those defaults.
  void SetDefaultColour(DefaultColour which, std::uint8_t red, std::uint8_t green,
                        std::uint8_t blue);
  // OSC 110 or OSC 111: that default colour back to the terminal's own.
  void ResetDefaultColour(DefaultColour which);
  // OSC 104 naming the 16 colours the text uses: each back to the terminal's own.
  void ResetPalette();
  // OSC 104 for the one ANSI colour `index`.
  void ResetPaletteColour(int index);
  // The pen back to the terminal's default (SGR 0).
  void ResetAttributes();
  bool AttributesChanged() const { return attributesChanged_; }
  // The bell.
  void Bell() { buffer_ += '\a'; }
  // Bytes that the caller built of the named sequences (symbols and the text over them); the
  // cursor counts as unknown.
  void Raw(std::string_view bytes);
  // A picture in a graphics protocol (sixel, kitty), through the passthrough where one is set;
  // the cursor counts as unknown.
  void Picture(std::string_view bytes);

  // The tracked state, for tests.
  bool PositionKnown() const { return rowValid_; }
  bool WrapPending() const { return wrapPending_; }
  int Row() const { return row_; }
  int Column() const { return column_; }

 private:
  std::string buffer_;
  int terminalRows_ = 25;
  int terminalColumns_ = 80;
  int origin_ = 0;
  bool rowValid_ = false;  // row_ and column_ are where the terminal's cursor is (row_ from
                           // the origin)
  int row_ = 0;
  int column_ = 0;
  bool wrapPending_ = false;  // the last column was written: the cursor stays there, a glyph wraps
  std::optional<std::uint8_t> pen_;  // the attribute the terminal's SGR state shows
  bool attributesChanged_ = false;   // an SGR went out in this run
  bool cursorHidden_ = false;
  bool alternateScreen_ = false;
  bool pictureLost_ = false;  // resumed after a stop since TakePictureLost
  bool noColour_ = false;
  OscEnd oscEnd_ = OscEnd::StringTerminator;
  PassthroughWrap passthrough_ = nullptr;
};

}  // namespace vek
