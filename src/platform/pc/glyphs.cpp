/*
 * Puts characters on the emulated screen and scrolls them, as cell bytes in the text modes and as
 * 8x8 glyph pixels in the 256-colour mode. The free functions work on a bare frame buffer, and the
 * PcMachine methods pick text or graphics from the current mode and do nothing in other modes.
 * Each method changes the record first and then reports the change through calls such as
 * TextStored, GlyphsDrawn or FrameChanged. Teletype takes its cursor from the BIOS data area,
 * scrolls through ScrollWindowUp and stores the cursor back.
 */
#include "platform/pc/glyphs.h"

#include <algorithm>
#include <cstring>

#include "platform/pc/font.h"
#include "platform/pc/pc_machine.h"
#include "platform/pc/video_modes.h"

namespace vek {

// Paints the whole cell: pixels outside the glyph become 0, so the old character vanishes. A cell
// off the frame draws nothing and returns false.
bool DrawGlyph8x8(FrameBytes frame, int row, int column, std::uint8_t code, std::uint8_t colour) {
  if (row < 0 || row >= kFrameHeight / kCellPixels || column < 0 ||
      column >= kFrameWidth / kCellPixels) {
    return false;
  }
  const auto glyph = Glyph8x8(code);
  for (int y = 0; y < kCellPixels; ++y) {
    // Row 2, column 3 starts at byte 16 * 320 + 24 = 5144.
    std::uint8_t* line = &frame[static_cast<std::size_t>(row * kCellPixels + y) * kFrameWidth +
                                column * kCellPixels];
    for (int x = 0; x < kCellPixels; ++x) line[x] = (glyph[y] & (0x80 >> x)) ? colour : 0;
  }
  return true;
}

// Cells are numbered across the rows, so a run goes on at the next row and stops after the last
// cell. With 40 columns, three glyphs from row 3, column 39 are cells 159 to 161: the end of row
// 3, then columns 0 and 1 of row 4.
bool DrawGlyphRun(FrameBytes frame, int row, int column, int columns, int rows, std::uint8_t code,
                  std::uint8_t colour, int count) {
  bool drawn = false;
  for (int i = 0; i < count; ++i) {
    const int cell = row * columns + column + i;
    if (cell >= columns * rows) break;
    // The draw call stands before the ||, or the run would stop drawing after its first success.
    drawn = DrawGlyph8x8(frame, cell / columns, cell % columns, code, colour) || drawn;
  }
  return drawn;
}

// `lines` counts character rows, and 0 does nothing here; ScrollWindowUp turns 0 into the window's
// height before it calls.
void ScrollFrameUp(FrameBytes frame, int lines, int top, int left, int bottom, int right) {
  // Whatever geometry the caller had, the window stays on the 40x25 cells of the frame.
  bottom = std::min(bottom, kFrameHeight / kCellPixels - 1);
  right = std::min(right, kFrameWidth / kCellPixels - 1);
  top = std::max(top, 0);
  left = std::max(left, 0);
  if (lines <= 0 || top > bottom || left > right) return;
  const std::size_t width = static_cast<std::size_t>(right - left + 1) * kCellPixels;
  for (int y = top * kCellPixels; y < (bottom + 1) * kCellPixels; ++y) {
    std::uint8_t* target = &frame[static_cast<std::size_t>(y) * kFrameWidth + left * kCellPixels];
    if (y + lines * kCellPixels < (bottom + 1) * kCellPixels) {
      std::memmove(target, target + lines * kCellPixels * kFrameWidth, width);
    } else {
      std::memset(target, 0, width);
    }
  }
}

// ---- the video BIOS's character functions and the teletype ----

// Function 06h on the current mode: rows top..bottom, columns left..right (clipped to the
// screen) move up by `lines`; the rows that come free are blanked. 0 lines, or more than the
// window holds, blank the whole window.
void PcMachine::ScrollWindowUp(int lines, std::uint8_t attribute, int top, int left, int bottom,
                               int right) {
  MachineRecord& r = *record_;
  if (!InTextMode(r) && !InGraphicsMode(r)) return;
  bottom = std::min(bottom, r.rows - 1);
  right = std::min(right, r.columns - 1);
  if (top > bottom || left > right) return;
  const int height = bottom - top + 1;
  // With the full height no row has a source left, so the loops below only blank.
  if (lines == 0 || lines > height) lines = height;
  if (InGraphicsMode(r)) {
    ScrollFrameUp(r.frameSegment, lines, top, left, bottom, right);
    GlyphCellsScrolled(lines, top, left, bottom, right);
    FrameChanged();
    return;
  }
  const std::size_t width = static_cast<std::size_t>(right - left + 1) * 2;
  for (int row = top; row <= bottom; ++row) {
    std::uint8_t* target = PageCell(r, r.page, row, left);
    if (target == nullptr) continue;
    if (row + lines <= bottom) {
      if (const std::uint8_t* source = PageCell(r, r.page, row + lines, left)) {
        std::memmove(target, source, width);
      }
    } else {
      for (std::size_t i = 0; i < width; i += 2) {
        target[i] = kBlank;
        target[i + 1] = attribute;
      }
    }
  }
  TextScrolled(lines, attribute, top, left, bottom, right);
}

void PcMachine::ScrollUp(std::uint8_t lines, std::uint8_t attribute, std::uint8_t top,
                         std::uint8_t left, std::uint8_t bottom, std::uint8_t right) {
  ScrollWindowUp(lines, attribute, top, left, bottom, right);
}

void PcMachine::WriteCharacter(std::uint8_t page, std::uint8_t character, std::uint8_t attribute,
                               std::uint16_t count) {
  // CursorWordOffset keeps just the low three bits, so page 8 would otherwise use the cursor of
  // page 0.
  if (page > 7) return;
  if (page == record_->page) CursorNeeded();
  MachineRecord& r = *record_;
  const int row = BiosCursorRow(r, page);
  const int column = BiosCursorColumn(r, page);
  if (InTextMode(r)) {
    // The run may cross row ends but stops at the end of its page or of the display buffer,
    // whichever comes first.
    const std::size_t pageEnd = std::min(TextPageBase(r, page) + r.pageBytes, kTextBufferBytes);
    const std::size_t first = PageCellOffset(r, page, row, column);
    std::size_t offset = first;
    for (std::uint16_t i = 0; i < count && offset + 1 < pageEnd; ++i, offset += 2) {
      r.textBuffer[offset] = character;
      r.textBuffer[offset + 1] = attribute;
    }
    if (offset > first) TextStored(first, offset - first);
  } else if (InGraphicsMode(r)) {
    if (DrawGlyphRun(r.frameSegment, row, column, r.columns, r.rows, character, attribute, count)) {
      GlyphsDrawn(row, column, count, character, attribute);
      FrameChanged();
    }
  }
}

void PcMachine::Teletype(std::uint8_t byte) {
  MachineRecord& r = *record_;
  if (!InTextMode(r) && !InGraphicsMode(r)) return;
  if (byte == 0x07) {
    // The bell leaves the cursor where it is.
    RecordCounter(r.bells).fetch_add(1, std::memory_order_relaxed);
    Bell();
    return;
  }
  CursorNeeded();
  const std::uint8_t page = r.page;
  int row = BiosCursorRow(r, page);
  int column = BiosCursorColumn(r, page);
  // In a text mode just the character byte is stored, so the cell keeps its attribute.
  const auto put = [&](int cellRow, int cellColumn, std::uint8_t code) {
    if (InTextMode(r)) {
      if (std::uint8_t* cell = PageCell(r, page, cellRow, cellColumn)) {
        cell[0] = code;
        TextStored(PageCellOffset(r, page, cellRow, cellColumn), 1);
      }
    } else if (DrawGlyph8x8(r.frameSegment, cellRow, cellColumn, code, kTeletypeGraphicsColour)) {
      GlyphsDrawn(cellRow, cellColumn, 1, code, kTeletypeGraphicsColour);
      FrameChanged();
    }
  };
  // The row that comes free takes the attribute of the given cell, or the normal one in graphics
  // or when there is no such cell.
  const auto scrollUp = [&](int cellRow, int cellColumn) {
    const std::uint8_t* cell = InTextMode(r) ? PageCell(r, page, cellRow, cellColumn) : nullptr;
    ScrollWindowUp(1, cell != nullptr ? cell[1] : kNormalAttribute, 0, 0, r.rows - 1,
                   r.columns - 1);
  };
  TeletypeRules(byte, r.rows, r.columns, row, column, put, scrollUp);
  PutBiosCursor(r, page, row, column);
  CursorMoved();
}

}  // namespace vek
