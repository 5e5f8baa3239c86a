/*
 * Carries out the display adapter's work on plain byte blocks: the video fields of the BIOS data
 * area, the colour table and its ports, the text buffer and the graphics frame. The functions keep
 * no state of their own; the caller passes in the memory to change, and for the colour ports also
 * the index, phase and partial triple that last between writes. Colour components are held in 6
 * bits, 0 to 63. Text positions count character cells from 0, and drawing converts them to pixels.
 */
#include "platform/pc/pc_adapter.h"

#include <cstring>

#include "platform/pc/font.h"

namespace vek {

// Stores the low byte first, as the PC does: 0x1234 becomes 0x34, 0x12. The byte at offset + 1
// must lie in the block too.
void PutBiosWord(BiosBytes bios, std::uint16_t offset, std::uint16_t value) {
  bios[offset] = static_cast<std::uint8_t>(value);
  bios[offset + 1] = static_cast<std::uint8_t>(value >> 8);
}

// Two bytes a cell, rounded up to a multiple of 2048: 80x25 needs 4000 and gets 4096, 80x43 needs
// 6880 and gets 8192. RecordProblem expects exactly this size in a record.
std::uint16_t TextPageBytes(int columns, int rows) {
  const std::size_t bytes = static_cast<std::size_t>(columns) * rows * 2;
  return static_cast<std::uint16_t>((bytes + 2047) / 2048 * 2048);
}

void RecordModeSet(BiosBytes bios, std::uint8_t mode, std::uint8_t columns,
                   std::uint16_t pageBytes) {
  bios[kBiosVideoMode] = mode;
  PutBiosWord(bios, kBiosColumns, columns);
  PutBiosWord(bios, kBiosPageBytes, pageBytes);
  // Eight words of two bytes, one a page, so the cursor of every page goes to the top left.
  std::memset(&bios[kBiosCursorWords], 0, 16);
  bios[kBiosActivePage] = 0;
}

void RecordCursorShape(BiosBytes bios, std::uint16_t shape) {
  bios[kBiosCursorEnd] = static_cast<std::uint8_t>(shape);
  bios[kBiosCursorStart] = static_cast<std::uint8_t>(shape >> 8);
}

FunctionalityState VgaFunctionalityState(std::uint8_t rows) {
  FunctionalityState state;
  state.displayCombination = 0x08;
  state.supportedModes[0] = 0xFF;  // modes 0 to 7
  // Bit n of byte b stands for mode 8 * b + n, so bits 5 to 7 here are modes 13 to 15.
  state.supportedModes[1] = 0xE0;  // 0Dh to 0Fh
  state.supportedModes[2] = 0x0F;  // 10h to 13h
  state.rows = rows;
  return state;
}

// ---- colours ----

void LoadTextColours(DacBytes dac) {
  // Entries 64 to 255 stay black.
  std::fill(dac.begin(), dac.end(), 0);
  for (int i = 0; i < 64; ++i) {
    // Two bits of the entry number make one component: 0, 21, 42 or 63. Entry 20 (bits 2 and 4)
    // has red 42, green 21 and blue 0, which is brown.
    auto level = [i](int twoThirdsBit, int oneThirdBit) {
      return static_cast<std::uint8_t>(((i >> twoThirdsBit) & 1) * 42 +
                                       ((i >> oneThirdBit) & 1) * 21);
    };
    dac[i * 3] = level(2, 5);
    dac[i * 3 + 1] = level(1, 4);
    dac[i * 3 + 2] = level(0, 3);
  }
}

void LoadGraphicsColours(DacBytes dac) {
  // Entries 0 to 15 are the sixteen colours, 16 to 31 greys and 32 to 247 nine rings of 24 hues;
  // the last eight stay black.
  std::fill(dac.begin(), dac.end(), 0);
  static constexpr std::uint8_t kSixteen[16][3] = {
      {0, 0, 0},    {0, 0, 42},   {0, 42, 0},   {0, 42, 42},  {42, 0, 0},   {42, 0, 42},
      {42, 21, 0},  {42, 42, 42}, {21, 21, 21}, {21, 21, 63}, {21, 63, 21}, {21, 63, 63},
      {63, 21, 21}, {63, 21, 63}, {63, 63, 21}, {63, 63, 63}};
  static constexpr std::uint8_t kGreys[16] = {0,  5,  8,  11, 14, 17, 20, 24,
                                              28, 32, 36, 40, 45, 50, 56, 63};
  // Three groups of three rings, with peaks of 63, 28 and 16. Within a group the lowest level
  // rises, which makes the colours paler.
  static constexpr std::uint8_t kRings[9][5] = {
      {0, 16, 31, 47, 63}, {31, 39, 47, 55, 63}, {45, 49, 54, 58, 63},
      {0, 7, 14, 21, 28},  {14, 17, 21, 24, 28}, {20, 22, 24, 26, 28},
      {0, 4, 8, 12, 16},   {8, 10, 12, 14, 16},  {11, 12, 13, 15, 16}};
  for (int i = 0; i < 16; ++i) std::memcpy(&dac[i * 3], kSixteen[i], 3);
  for (int i = 0; i < 16; ++i) {
    dac[(16 + i) * 3] = dac[(16 + i) * 3 + 1] = dac[(16 + i) * 3 + 2] = kGreys[i];
  }
  for (int ring = 0; ring < 9; ++ring) {
    const auto& v = kRings[ring];  // levels a to e
    for (int position = 0; position < 24; ++position) {
      // A ring has six stretches of four entries, in which one component moves while the others
      // hold still. Each stretch stops one level short of the end, where the next begins. Ring 0
      // starts at entry 32 with blue (0, 0, 63) and reaches magenta (63, 0, 63) at entry 36.
      const int step = position % 4;
      const std::uint8_t rising = v[step];       // a, b, c, d
      const std::uint8_t falling = v[4 - step];  // e, d, c, b
      std::uint8_t red, green, blue;
      switch (position / 4) {
        case 0:
          red = rising, green = v[0], blue = v[4];
          break;
        case 1:
          red = v[4], green = v[0], blue = falling;
          break;
        case 2:
          red = v[4], green = rising, blue = v[0];
          break;
        case 3:
          red = falling, green = v[4], blue = v[0];
          break;
        case 4:
          red = v[0], green = v[4], blue = rising;
          break;
        default:
          red = v[0], green = falling, blue = v[4];
          break;
      }
      std::uint8_t* entry = &dac[(32 + 24 * ring + position) * 3];
      entry[0] = red;
      entry[1] = green;
      entry[2] = blue;
    }
  }
}

void LoadStandardColours(DacBytes dac, PaletteBytes registers, StandardColours colours) {
  if (colours == StandardColours::Text) {
    LoadTextColours(dac);
    std::memcpy(registers.data(), kStandardPaletteRegisters, 17);
    return;
  }
  LoadGraphicsColours(dac);
  // Each colour shows the entry of its own number; register 16 is the border.
  for (int i = 0; i < 16; ++i) registers[i] = static_cast<std::uint8_t>(i);
  registers[16] = 0;
}

// Returns the entry after the last one stored. The number wraps as a byte: three triples from 254
// fill 254, 255 and 0, and 1 is returned. An incomplete triple at the end is ignored.
std::uint8_t StoreColourBlock(DacBytes dac, std::uint8_t first, std::span<const std::uint8_t> rgb) {
  std::uint8_t entry = first;
  for (std::size_t i = 0; i + 2 < rgb.size(); i += 3, ++entry) {
    for (std::size_t component = 0; component < 3; ++component) {
      dac[entry * 3 + component] = rgb[i + component] & 0x3F;
    }
  }
  return entry;
}

// Returns true only when a third data byte completes an entry. `phase` must be 0 to 2 on entry.
bool DacPortWrite(std::uint16_t port, std::uint8_t value, std::uint8_t& index,
                  std::uint8_t& phase, std::uint8_t (&partial)[3], DacBytes dac) {
  if (port == kPortDacWriteIndex) {
    index = value;
    // Choosing an entry drops any bytes of an unfinished triple.
    phase = 0;
    return false;
  }
  if (port != kPortDacData) return false;
  partial[phase] = value & 0x3F;
  if (++phase < 3) return false;
  std::memcpy(&dac[index * 3], partial, 3);
  ++index;  // 255 moves on to 0
  phase = 0;
  return true;
}

// ---- the screen ----

void BlankTextBuffer(TextBytes text) {
  // The buffer must hold at least this one cell.
  text[0] = kBlank;
  text[1] = kNormalAttribute;
  // The blank cells so far, copied after themselves until the buffer is full.
  for (std::size_t filled = 2; filled < text.size(); filled *= 2) {
    // The filled part doubles each round (2, 4, 8 bytes), so source and target never overlap; min
    // cuts the last copy to the space left.
    std::memcpy(&text[filled], &text[0], std::min(filled, text.size() - filled));
  }
}

bool DrawGlyph8x8(FrameBytes frame, int row, int column, std::uint8_t code, std::uint8_t colour) {
  if (row < 0 || row >= kFrameHeight / kCellPixels || column < 0 ||
      column >= kFrameWidth / kCellPixels) {
    return false;
  }
  const auto glyph = Glyph8x8(code);
  for (int y = 0; y < kCellPixels; ++y) {
    std::uint8_t* line =
        &frame[static_cast<std::size_t>(row * kCellPixels + y) * kFrameWidth + column * kCellPixels];
    // Bit 7 is the leftmost pixel. Clear bits are written as 0, so the glyph replaces what the
    // cell showed.
    for (int x = 0; x < kCellPixels; ++x) line[x] = (glyph[y] & (0x80 >> x)) ? colour : 0;
  }
  return true;
}

bool DrawGlyphRun(FrameBytes frame, int row, int column, int columns, int rows,
                  std::uint8_t code, std::uint8_t colour, int count) {
  bool drawn = false;
  for (int i = 0; i < count; ++i) {
    // Counting cells along the screen carries the run over row ends: with 40 columns, four glyphs
    // from row 2, column 38 end at row 3, column 1. The run stops at the last cell without
    // scrolling.
    const int cell = row * columns + column + i;
    if (cell >= columns * rows) break;
    // The call stands before `|| drawn`, as the other order would skip drawing after the first
    // success.
    drawn = DrawGlyph8x8(frame, cell / columns, cell % columns, code, colour) || drawn;
  }
  return drawn;
}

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

}  // namespace vek
