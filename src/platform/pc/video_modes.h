// The video BIOS's modes (functions 00h, 01h, 11h, 12h, 1Bh) and power-on: which modes each
// adapter sets, what a mode set leaves in the record and the BIOS data area, the text pages and
// their blank, the 8x8 font's rows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/machine.h"
#include "platform/pc/bios_data.h"
#include "platform/pc/machine_record.h"

namespace vek {

inline constexpr std::uint8_t kGraphicsMode = 0x13;   // 320x200 in 256 colours
inline constexpr std::uint8_t kKeepMemoryBit = 0x80;  // of a mode set: the screen is not cleared
inline constexpr std::uint8_t kBlank = 0x20;
inline constexpr std::uint8_t kNormalAttribute = 0x07;

using TextBytes = std::span<std::uint8_t, kTextBufferBytes>;

constexpr bool IsTextMode(std::uint8_t mode) { return mode <= 3 || mode == 7; }

// ---- the adapter and mode of a record ----

inline AdapterClass AdapterOf(const MachineRecord& r) {
  return static_cast<AdapterClass>(r.adapter);
}
inline bool IsVga(const MachineRecord& r) { return AdapterOf(r) == AdapterClass::Vga; }
inline bool HasDac(const MachineRecord& r) {
  return AdapterOf(r) == AdapterClass::Vga || AdapterOf(r) == AdapterClass::Mcga;
}
inline bool IsEgaOrVga(const MachineRecord& r) {
  return AdapterOf(r) == AdapterClass::Vga || AdapterOf(r) == AdapterClass::Ega;
}
inline bool InTextMode(const MachineRecord& r) { return IsTextMode(r.mode); }
inline bool InGraphicsMode(const MachineRecord& r) { return r.mode == kGraphicsMode; }

// ---- the text pages ----

// The bytes a text page of columns x rows takes in the text buffer, as the BIOS rounds them: up to
// a whole 2 KiB.
std::uint16_t TextPageBytes(int columns, int rows);

// Where `page` starts in the text buffer, and the cell at (row, column) of it.
std::size_t TextPageBase(const MachineRecord& r, std::uint8_t page);
std::size_t PageCellOffset(const MachineRecord& r, std::uint8_t page, int row, int column);
// The cell's character byte (its attribute follows), or null when the cell is past the buffer.
std::uint8_t* PageCell(MachineRecord& r, std::uint8_t page, int row, int column);

// Every cell of the text buffer a blank in the normal attribute.
void BlankTextBuffer(TextBytes text);

// ---- the BIOS data area's video fields ----

// What every mode set leaves in the BIOS data area: the mode, its columns and page size, every
// page's cursor at the top left, page 0 active.
void RecordModeSet(BiosBytes bios, std::uint8_t mode, std::uint8_t columns,
                   std::uint16_t pageBytes);

// The cursor shape's end and start lines.
void RecordCursorShape(BiosBytes bios, std::uint16_t shape);

// Function 1Bh of a VGA showing `rows` text rows.
FunctionalityState VgaFunctionalityState(std::uint8_t rows);

// ---- the mode set and the font load on a record ----

// Function 00h. False when the adapter has no such mode (nothing changed).
bool SetVideoMode(MachineRecord& r, std::uint8_t request);

// Function 11h/12h: the 8x8 font in a text mode makes as many rows as the mode's scan lines
// hold: 50 from 400 lines, 43 from 350, 25 from 200.
void LoadFont8x8Into(MachineRecord& r);

}  // namespace vek
