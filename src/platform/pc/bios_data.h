// The BIOS data area (segment 0x0040) of the PC's record: where each field the PC's rules keep
// stands, and named accessors for the words that are read and written by hand. The three offsets
// the program itself reads (the equipment byte, the cursor words, the third keyboard flags) are
// part of the Machine boundary and stand in platform/machine.h.
#pragma once

#include <cstdint>
#include <span>

#include "platform/machine.h"
#include "platform/pc/machine_record.h"

namespace vek {

// The memory size and the keyboard buffer's pointers.
inline constexpr std::uint16_t kBiosMemoryKib = 0x13;      // word
inline constexpr std::uint16_t kBiosKeyboardHead = 0x1A;   // word
inline constexpr std::uint16_t kBiosKeyboardTail = 0x1C;   // word
inline constexpr std::uint16_t kBiosKeyboardStart = 0x80;  // word
inline constexpr std::uint16_t kBiosKeyboardEnd = 0x82;    // word

// The video fields the video BIOS keeps up to date.
inline constexpr std::uint16_t kBiosVideoMode = 0x49;
inline constexpr std::uint16_t kBiosColumns = 0x4A;    // word
inline constexpr std::uint16_t kBiosPageBytes = 0x4C;  // word
inline constexpr std::uint16_t kBiosPageStart = 0x4E;  // word
inline constexpr std::uint16_t kBiosCursorEnd = 0x60;
inline constexpr std::uint16_t kBiosCursorStart = 0x61;
inline constexpr std::uint16_t kBiosActivePage = 0x62;
inline constexpr std::uint16_t kBiosCrtcPort = 0x63;  // word
inline constexpr std::uint16_t kBiosRowsMinusOne = 0x84;
inline constexpr std::uint16_t kBiosCharacterHeight = 0x85;  // word
inline constexpr std::uint16_t kBiosEgaControl = 0x87;
inline constexpr std::uint16_t kBiosEgaSwitches = 0x88;
inline constexpr std::uint16_t kBiosVgaFlags = 0x89;

// Bit 13 of the cursor shape hides the cursor.
inline constexpr std::uint16_t kCursorHiddenBit = 0x2000;

using BiosBytes = std::span<std::uint8_t, kBiosDataBytes>;

// A word in the PC's byte order: low byte first.
inline void PutBiosWord(BiosBytes bios, std::uint16_t offset, std::uint16_t value) {
  bios[offset] = static_cast<std::uint8_t>(value);
  bios[offset + 1] = static_cast<std::uint8_t>(value >> 8);
}

// The cursor word of `page` (0 to 7; higher bits are ignored): its column in the low byte, its
// row in the high byte.
constexpr std::uint16_t CursorWordOffset(std::uint8_t page) {
  return static_cast<std::uint16_t>(kBiosCursorWords + 2 * (page & 7));
}

inline std::uint8_t BiosCursorRow(const MachineRecord& r, std::uint8_t page) {
  return r.biosData[CursorWordOffset(page) + 1];
}
inline std::uint8_t BiosCursorColumn(const MachineRecord& r, std::uint8_t page) {
  return r.biosData[CursorWordOffset(page)];
}
inline void PutBiosCursor(MachineRecord& r, std::uint8_t page, int row, int column) {
  r.biosData[CursorWordOffset(page)] = static_cast<std::uint8_t>(column);
  r.biosData[CursorWordOffset(page) + 1] = static_cast<std::uint8_t>(row);
}

constexpr bool IsCursorHidden(std::uint16_t shape) { return (shape & kCursorHiddenBit) != 0; }

}  // namespace vek
