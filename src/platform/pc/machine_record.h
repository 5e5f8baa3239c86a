// The PC as one record: its settings, the BIOS data area, display memory, the colour table and
// its ports, the keyboard ring and the counters. The machine file holds it byte for byte; a
// terminal keeps one in memory for the run. The PC's rules (pc_machine.h) work on it alone.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/machine.h"

namespace vek {

// A PC keyboard: the 83/84-key keyboard, or the 101/102-key enhanced one.
enum class KeyboardKind : std::uint8_t { Plain, Enhanced };

// What a machine is built with; fixed from power-on until the next power-on.
struct MachineSettings {
  AdapterClass adapter = AdapterClass::Vga;
  DosVersion dos{6, 22};
  KeyboardKind keyboard = KeyboardKind::Enhanced;
  std::uint8_t startColumns = 80;  // 80 or 40 (80 only on a monochrome adapter)
  std::uint8_t startRows = 25;     // 25, 43 (EGA, VGA) or 50 (VGA)
};

// Empty when the settings describe a machine that can be built; otherwise why not, one line.
std::optional<std::string> CheckSettings(const MachineSettings& settings);

inline constexpr char kMachineFileMagic[8] = {'V', 'E', 'K', 'M', 'A', 'C', 'H', '\x1A'};
inline constexpr std::uint32_t kMachineFileVersion = 1;
inline constexpr std::size_t kKeyboardRingKeys = 64;
inline constexpr std::size_t kBiosDataBytes = 256;
inline constexpr std::size_t kDacEntries = 256;

// The file's contents, byte for byte (host byte order; the file never leaves the host). The
// file is exactly sizeof(MachineRecord) bytes long. Fields that another process reads or writes
// while a run holds the file (the keyboard ring and the counters) are accessed atomically.
struct MachineRecord {
  // ---- header ----
  char magic[8];                // kMachineFileMagic
  std::uint32_t formatVersion;  // kMachineFileVersion
  std::uint32_t recordBytes;    // sizeof(MachineRecord)

  // ---- settings, fixed at power-on ----
  std::uint8_t adapter;   // AdapterClass
  std::uint8_t dosMajor;  // DOS version reported by function 30h
  std::uint8_t dosMinor;
  std::uint8_t enhancedKeyboard;  // 1: a 101/102-key keyboard (also bit 4 of BIOS byte 0x96)
  std::uint8_t startColumns;      // the power-on text mode: 80 or 40 columns
  std::uint8_t startRows;         // and 25, 43 or 50 rows
  std::uint8_t modelByte;         // the machine model byte at 0xF000:0xFFFE
  std::uint8_t breakChecking;     // DOS Ctrl-Break checking (function 33h): 0 off, 1 on

  // ---- video state (the BIOS data area mirrors it at 0x49, 0x4A, 0x60, 0x62, 0x84, 0x85) ----
  std::uint8_t mode;             // current adapter mode, bit 7 clear
  std::uint8_t columns;          // text columns of the mode (40 in mode 0x13)
  std::uint8_t rows;             // text rows of the mode (25 in mode 0x13)
  std::uint8_t page;             // the visible (and active) display page
  std::uint16_t cursorShape;     // start scan line high, end scan line low; bit 13 hides it
  std::uint8_t characterHeight;  // scan lines per character row of the current font
  std::uint8_t scanLineSelect;   // function 12h/30h, for the next text mode set: 0 = 200, 1 = 350,
                                 // 2 = 400 scan lines (VGA only)
  std::uint16_t pageBytes;       // bytes of one text page in the text buffer
  std::uint8_t reserved0[6];
  // The cursor position of each page is the BIOS data area's cursor word (kBiosCursorWords +
  // 2 * page: column low byte, row high byte), kept only there, because the program writes the
  // words directly.

  // ---- colour table (the DAC) and palette registers ----
  std::uint8_t dac[kDacEntries][3];   // red, green, blue of each entry, 6 bits each
  std::uint8_t dacWriteIndex;         // port 0x3C8: the entry that the next complete triple fills
  std::uint8_t dacWritePhase;         // data bytes of that triple received so far: 0, 1 or 2
  std::uint8_t dacPartial[3];         // those bytes (low 6 bits), applied after the third
  std::uint8_t paletteRegisters[17];  // text colour map: colour c shows DAC entry [c]; [16] border
  std::uint8_t reserved1[2];

  // ---- keyboard ring ----
  std::uint32_t keyHead;           // keys ever taken; the next key is keyRing[keyHead % size]
  std::uint32_t keyTail;           // keys ever pushed; keyTail - keyHead keys are waiting
  std::uint32_t keyboardSequence;  // advances on every push and take; waiters sleep on it
  std::uint32_t keyWaitState;      // bit 0: the run sleeps until a key comes; bits 31 to 1:
                                   // key waits begun, wrapping (see MachineFile)
  std::uint8_t keyRing[kKeyboardRingKeys][2];  // character code, scan code

  // ---- counters ----
  std::uint64_t keyboardPolls;  // keyboard status requests (functions 01h and 11h) ever made
  std::uint64_t bells;          // BEL bytes the console received (they make no output)

  // ---- DOS ----
  std::uint32_t interruptVectors[256];  // opaque segment:offset values, functions 35h and 25h

  // ---- memory ----
  std::uint8_t biosData[kBiosDataBytes];          // segment 0x0040
  std::uint8_t textBuffer[kTextBufferBytes];      // segment 0xB800 (0xB000 in mode 7): char, attr
  std::uint8_t frameSegment[kFrameSegmentBytes];  // segment 0xA000
};

// A counter of the record (keyboardPolls, bells), which a monitor may read while the run counts.
inline std::atomic_ref<std::uint64_t> RecordCounter(std::uint64_t& field) {
  return std::atomic_ref<std::uint64_t>(field);
}

// The modes the PC's rules set on each adapter class: the text modes the adapter has and, on VGA
// and MCGA, the 256-colour mode. The other graphics modes are outside the emulation.
bool AdapterSetsMode(AdapterClass adapter, std::uint8_t mode);

// Empty when `record` holds a state the PC's rules can work on; otherwise what is wrong, one
// line. Every field that a rule indexes with is checked: the adapter class and the settings, the
// mode and its geometry (columns, rows, character height, page size, the page), the scan-line
// selection, the colour-table port's phase and the visible page's cursor. A file that opens is
// checked here once, so the rules need not distrust the record field by field.
std::optional<std::string> RecordProblem(const MachineRecord& record);

// Fills `record` as the machine is right after power-on with `settings`: the start-up text mode
// set (with the 8x8 font for 43 or 50 rows), a blank screen in attribute 0x07, the cursor at the
// top left with the standard shape, the standard colours, an empty keyboard.
void PowerOn(MachineRecord& record, const MachineSettings& settings);
// The same on a record whose every byte is already zero (fresh from calloc, say): only the bytes
// that power-on makes other than zero are written, so memory never touched stays untouched.
void PowerOnCleared(MachineRecord& record, const MachineSettings& settings);

}  // namespace vek
