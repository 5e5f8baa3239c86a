// The rules of the PC's video adapter and video BIOS that every Machine here follows, on plain
// data: the standard colour tables and palette registers, the BIOS data area's video fields, the
// text buffer's blank, the 8x8 glyphs of the 256-colour mode, the DAC's write ports and the
// teletype's cursor rules. The back ends keep the state and do their own I/O around these.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>

#include "platform/machine.h"

namespace vek {

inline constexpr std::uint8_t kGraphicsMode = 0x13;   // 320x200 in 256 colours
inline constexpr std::uint8_t kKeepMemoryBit = 0x80;  // of a mode set: the screen is not cleared
inline constexpr std::uint8_t kBlank = 0x20;
inline constexpr std::uint8_t kNormalAttribute = 0x07;
inline constexpr std::uint8_t kTeletypeGraphicsColour = 7;  // the teletype's glyphs in mode 0x13
inline constexpr int kCellPixels = 8;  // a character cell of mode 0x13 is 8x8 pixels
inline constexpr int kFrameWidth = 320;
inline constexpr int kFrameHeight = 200;

constexpr bool IsTextMode(std::uint8_t mode) { return mode <= 3 || mode == 7; }

// BIOS data area offsets that the video BIOS keeps up to date.
inline constexpr std::uint16_t kBiosVideoMode = 0x49;
inline constexpr std::uint16_t kBiosColumns = 0x4A;    // word
inline constexpr std::uint16_t kBiosPageBytes = 0x4C;  // word
inline constexpr std::uint16_t kBiosPageStart = 0x4E;  // word
inline constexpr std::uint16_t kBiosCursorEnd = 0x60;
inline constexpr std::uint16_t kBiosCursorStart = 0x61;
inline constexpr std::uint16_t kBiosActivePage = 0x62;
inline constexpr std::uint16_t kBiosCrtcPort = 0x63;  // word
inline constexpr std::uint16_t kBiosRowsMinusOne = 0x84;
inline constexpr std::uint16_t kBiosCharacterHeight = 0x85;
inline constexpr std::uint16_t kBiosEgaControl = 0x87;
inline constexpr std::uint16_t kBiosEgaSwitches = 0x88;
inline constexpr std::uint16_t kBiosVgaFlags = 0x89;

using BiosBytes = std::span<std::uint8_t, 256>;
using DacBytes = std::span<std::uint8_t, 768>;  // red, green, blue of each entry, 6 bits each
using PaletteBytes = std::span<std::uint8_t, 17>;  // colour c shows DAC entry [c]; [16] border
using TextBytes = std::span<std::uint8_t, kTextBufferBytes>;
using FrameBytes = std::span<std::uint8_t, kFrameSegmentBytes>;

// ---- the BIOS data area ----

void PutBiosWord(BiosBytes bios, std::uint16_t offset, std::uint16_t value);

// The bytes a text page of columns x rows takes in the text buffer, as the BIOS rounds them: up to
// a whole 2 KiB.
std::uint16_t TextPageBytes(int columns, int rows);

// What every mode set leaves in the BIOS data area: the mode, its columns and page size, every
// page's cursor at the top left, page 0 active.
void RecordModeSet(BiosBytes bios, std::uint8_t mode, std::uint8_t columns, std::uint16_t pageBytes);

// The cursor shape's end and start lines.
void RecordCursorShape(BiosBytes bios, std::uint16_t shape);

// Function 1Bh of a VGA showing `rows` text rows.
FunctionalityState VgaFunctionalityState(std::uint8_t rows);

// ---- colours ----

// Which of the adapter's own colour sets a mode set brings back.
enum class StandardColours : std::uint8_t {
  Text,      // the 64 EGA colours and the text colour map of EGA and VGA
  Graphics,  // the VGA's table of the 256-colour mode, palette registers 0 to 15 as they are
};

// The 64 colours of the EGA in DAC entries 0 to 63 (bits 0 to 2: blue, green, red at 2/3; bits 3
// to 5 the same at 1/3), the rest black: the VGA's colour table for the text modes.
void LoadTextColours(DacBytes dac);

// The VGA's standard table of the 256-colour mode: the 16 text colours, 16 greys, nine rings of
// 24 hues (three intensities, each at three saturations), and 8 black entries.
void LoadGraphicsColours(DacBytes dac);

// The colour table and the palette registers (with a black border) of `colours`.
void LoadStandardColours(DacBytes dac, PaletteBytes registers, StandardColours colours);

// The text colour map that EGA and VGA load for the colour text modes, with the border.
inline constexpr std::uint8_t kStandardPaletteRegisters[17] = {0,  1,  2,  3,  4,  5,  20, 7, 56,
                                                               57, 58, 59, 60, 61, 62, 63, 0};

// Function 10h/12h: the red, green, blue triples of `rgb` (low 6 bits) into the entries from
// `first` on, 255 going on to 0. Returns the entry after the last one stored.
std::uint8_t StoreColourBlock(DacBytes dac, std::uint8_t first, std::span<const std::uint8_t> rgb);

// The DAC's write ports as a program drives them: port 0x3C8 picks the entry, three writes to
// 0x3C9 give its red, green and blue (the low 6 bits), and the index moves on to the next entry
// (255 to 0). `index`, `phase` (bytes of the triple so far) and `partial` are the ports' state.
// True when the write completed an entry.
bool DacPortWrite(std::uint16_t port, std::uint8_t value, std::uint8_t& index,
                  std::uint8_t& phase, std::uint8_t (&partial)[3], DacBytes dac);

// ---- the screen ----

// Every cell of the text buffer a blank in the normal attribute.
void BlankTextBuffer(TextBytes text);

// Draws a glyph into the 8x8 cell at (row, column) of the 40x25 cell grid of mode 0x13: the
// glyph's pixels in `colour`, the others in colour 0. False (nothing drawn) outside the grid.
bool DrawGlyph8x8(FrameBytes frame, int row, int column, std::uint8_t code, std::uint8_t colour);

// Function 09h in mode 0x13: `count` glyphs from the cell at (row, column) on, along the rows of
// a grid `columns` wide and `rows` high, ending at its last cell. False when nothing was drawn.
bool DrawGlyphRun(FrameBytes frame, int row, int column, int columns, int rows,
                  std::uint8_t code, std::uint8_t colour, int count);

// Function 06h in mode 0x13 on a window of 8x8 cells, clipped to the screen's 40x25: its rows
// move up by `lines` (1 to its height) and the cells that come free become colour 0.
void ScrollFrameUp(FrameBytes frame, int lines, int top, int left, int bottom, int right);

// The BIOS teletype's cursor rules for a byte other than the bell, on a screen `rows` x `columns`
// with the cursor at (row, column), which they move. Backspace, line feed and carriage return only
// move it; any other byte goes into the cursor's cell through put(row, column, byte) and the
// cursor moves on. A cursor left just past the last column (the console's pending wrap) wraps
// before the next byte is put; a line feed from the bottom row calls scrollUp(row, column) to move
// the whole screen up one line, the new bottom line taking the attribute of that cell.
template <class Put, class ScrollUp>
void TeletypeRules(std::uint8_t byte, int rows, int columns, int& row, int& column, Put put,
                   ScrollUp scrollUp) {
  row = std::min(row, rows - 1);
  auto newLine = [&] {
    if (++row < rows) return;
    row = rows - 1;
    scrollUp(row, std::min(column, columns - 1));
  };
  switch (byte) {
    case 0x08:
      column = std::min(column, columns);
      if (column > 0) --column;
      break;
    case 0x0A:
      newLine();
      break;
    case 0x0D:
      column = 0;
      break;
    default:
      if (column >= columns) {
        column = 0;
        newLine();
      }
      put(row, column, byte);
      if (++column >= columns) {
        column = 0;
        newLine();
      }
      break;
  }
}

}  // namespace vek
