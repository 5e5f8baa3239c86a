/*
 * Sets video modes on a machine record and builds its power-on state. A mode set fills the
 * record's own fields first and then copies them into the BIOS data area, so that programs reading
 * either see the same mode. Power-on stores the adapter and scan-line choice, runs an ordinary
 * mode set that depends on both, and loads the 8x8 font if the start rows are not 25. The
 * PcMachine methods at the end apply the same functions to their record or answer queries from it.
 */
#include "platform/pc/video_modes.h"

#include <algorithm>
#include <cstring>

#include "platform/pc/colours.h"
#include "platform/pc/pc_machine.h"

namespace vek {
namespace {

// The scan-line bits of the VGA's flags (bit 7 and bit 4) for 200, 350 and 400 lines.
constexpr std::uint8_t kVgaScanLineFlags[3] = {0x80, 0x00, 0x10};
// The rest of the flags at power-on: the VGA is active (bit 0), display switching enabled (6).
constexpr std::uint8_t kVgaFlagsAtPowerOn = 0x41;

void MirrorCursorShape(MachineRecord& r) { RecordCursorShape(r.biosData, r.cursorShape); }

void MirrorRows(MachineRecord& r) {
  // On these two adapters the row count and character height stay in the record alone, and the
  // BIOS data area is left as it was.
  if (AdapterOf(r) == AdapterClass::Cga || AdapterOf(r) == AdapterClass::Mono) return;
  r.biosData[kBiosRowsMinusOne] = static_cast<std::uint8_t>(r.rows - 1);
  PutBiosWord(r.biosData, kBiosCharacterHeight, r.characterHeight);
}

// Scan lines per character row that a text mode set gives.
std::uint8_t TextCharacterHeight(const MachineRecord& r, std::uint8_t mode) {
  switch (AdapterOf(r)) {
    case AdapterClass::Vga:
      // Each choice gives 25 rows: 200 / 8, 350 / 14 and 400 / 16.
      return r.scanLineSelect == 0 ? 8 : r.scanLineSelect == 1 ? 14 : 16;
    case AdapterClass::Mcga:
      return 16;
    case AdapterClass::Ega:
      // The 40-column modes have 25 x 8 = 200 scan lines, the others 25 x 14 = 350, which decides
      // how many rows the 8x8 font gives later.
      return mode <= 1 ? 8 : 14;
    case AdapterClass::Mono:
      return 14;
    case AdapterClass::Cga:
      return 8;
  }
  return 16;
}

// These bits must agree with the mode PowerOn chooses: 0x30 with mode 7, 0x10 with mode 1, 0x20
// with mode 3.
std::uint8_t EquipmentVideoBits(const MachineSettings& settings) {
  if (settings.adapter == AdapterClass::Mono) return 0x30;
  return settings.startColumns == 40 ? 0x10 : 0x20;
}

}  // namespace

std::uint16_t TextPageBytes(int columns, int rows) {
  const std::size_t bytes = static_cast<std::size_t>(columns) * rows * 2;
  // 80x25 takes 4000 bytes and is rounded to 4096; 80x50 takes 8000 and is rounded to 8192.
  return static_cast<std::uint16_t>((bytes + 2047) / 2048 * 2048);
}

std::size_t TextPageBase(const MachineRecord& r, std::uint8_t page) {
  // In a graphics mode pageBytes is 0, so every page starts at offset 0.
  return static_cast<std::size_t>(page) * r.pageBytes;
}

std::size_t PageCellOffset(const MachineRecord& r, std::uint8_t page, int row, int column) {
  return TextPageBase(r, page) +
         (static_cast<std::size_t>(row) * r.columns + static_cast<std::size_t>(column)) * 2;
}

std::uint8_t* PageCell(MachineRecord& r, std::uint8_t page, int row, int column) {
  const std::size_t offset = PageCellOffset(r, page, row, column);
  // The test is on offset + 1 because callers may also use the attribute byte after the character.
  return offset + 1 < kTextBufferBytes ? &r.textBuffer[offset] : nullptr;
}

void BlankTextBuffer(TextBytes text) {
  text[0] = kBlank;
  text[1] = kNormalAttribute;
  // The blank cells so far, copied after themselves until the buffer is full.
  for (std::size_t filled = 2; filled < text.size(); filled *= 2) {
    // The filled part doubles each time, 2, 4, 8 bytes and so on; source and target never overlap,
    // and the minimum cuts the last copy to the space left.
    std::memcpy(&text[filled], &text[0], std::min(filled, text.size() - filled));
  }
}

void RecordModeSet(BiosBytes bios, std::uint8_t mode, std::uint8_t columns,
                   std::uint16_t pageBytes) {
  bios[kBiosVideoMode] = mode;
  PutBiosWord(bios, kBiosColumns, columns);
  PutBiosWord(bios, kBiosPageBytes, pageBytes);
  // Eight pages with two bytes each.
  std::memset(&bios[kBiosCursorWords], 0, 16);
  bios[kBiosActivePage] = 0;
}

void RecordCursorShape(BiosBytes bios, std::uint16_t shape) {
  // The low byte is the end line and the high byte the start line: 0x0607 starts at 6 and ends at
  // 7.
  bios[kBiosCursorEnd] = static_cast<std::uint8_t>(shape);
  bios[kBiosCursorStart] = static_cast<std::uint8_t>(shape >> 8);
}

FunctionalityState VgaFunctionalityState(std::uint8_t rows) {
  FunctionalityState state;
  state.displayCombination = 0x08;
  state.supportedModes[0] = 0xFF;  // modes 0 to 7
  // Bit b of byte n stands for mode 8n + b, so bits 5 to 7 of byte 1 are modes 13 to 15.
  state.supportedModes[1] = 0xE0;  // 0Dh to 0Fh
  state.supportedModes[2] = 0x0F;  // 10h to 13h
  state.rows = rows;
  return state;
}

bool SetVideoMode(MachineRecord& r, std::uint8_t request) {
  const std::uint8_t mode = request & ~kKeepMemoryBit;
  // Refused before the first store, which is what lets a false result mean an untouched record. A
  // request of 0x83 is checked as mode 3.
  if (!AdapterSetsMode(AdapterOf(r), mode)) return false;
  const bool clear = (request & kKeepMemoryBit) == 0;
  r.mode = mode;
  r.page = 0;
  if (IsTextMode(mode)) {
    r.columns = mode <= 1 ? 40 : 80;
    // Set back to 25 each time, so a mode set also undoes the rows of an earlier 8x8 font load.
    r.rows = 25;
    r.characterHeight = TextCharacterHeight(r, mode);
    r.pageBytes = TextPageBytes(r.columns, r.rows);
    r.cursorShape = mode == 7 ? 0x0B0C : 0x0607;
    if (clear) BlankTextBuffer(r.textBuffer);
  } else {
    // 40 columns and 25 rows of 8x8 glyphs cover 320x200 pixels.
    r.columns = 40;
    r.rows = 25;
    r.characterHeight = 8;
    // The record holds 0 here, while the BIOS data area is given 0xFA00 below, which is 320 x 200
    // = 64000 bytes.
    r.pageBytes = 0;
    r.cursorShape = 0x0607;
    if (clear) std::memset(r.frameSegment, 0, sizeof r.frameSegment);
  }
  // The adapter's own colours come back with every mode set.
  switch (AdapterOf(r)) {
    case AdapterClass::Vga:
      LoadStandardColours(DacOf(r), r.paletteRegisters,
                          IsTextMode(mode) ? StandardColours::Text : StandardColours::Graphics);
      ResetDacPort(r);
      break;
    case AdapterClass::Mcga:
      // The MCGA has no palette registers: text colours are DAC entries 0 to 15 directly.
      LoadStandardColours(DacOf(r), r.paletteRegisters, StandardColours::Graphics);
      ResetDacPort(r);
      break;
    case AdapterClass::Ega:
      std::memcpy(r.paletteRegisters, kStandardPaletteRegisters, 17);
      break;
    case AdapterClass::Cga:
    case AdapterClass::Mono:
      // Just the last of the 17 entries is reset; the first sixteen keep their values.
      r.paletteRegisters[16] = 0;
      break;
  }
  RecordModeSet(r.biosData, mode, r.columns, IsTextMode(mode) ? r.pageBytes : 0xFA00);
  PutBiosWord(r.biosData, kBiosPageStart, 0);
  PutBiosWord(r.biosData, kBiosCrtcPort, mode == 7 ? 0x3B4 : 0x3D4);
  // The two mirrors copy the cursor shape, rows and character height out of the record, so they
  // must follow the branches above that set them.
  MirrorCursorShape(r);
  MirrorRows(r);
  return true;
}

void LoadFont8x8Into(MachineRecord& r) {
  if (!IsEgaOrVga(r) || !InTextMode(r)) return;
  // Taken before either field changes. 25 x 14 = 350 lines give 43 rows, the remainder being
  // dropped; a second load starts from 43 x 8 = 344 and gives 43 again.
  const int scanLines = r.rows * r.characterHeight;
  r.rows = static_cast<std::uint8_t>(scanLines / 8);
  r.characterHeight = 8;
  r.pageBytes = TextPageBytes(r.columns, r.rows);
  // The page size is stored alone, because RecordModeSet would also send the cursors home and make
  // page 0 active.
  PutBiosWord(r.biosData, kBiosPageBytes, r.pageBytes);
  r.cursorShape = 0x0607;
  MirrorCursorShape(r);
  MirrorRows(r);
}

void PowerOn(MachineRecord& r, const MachineSettings& settings) {
  std::memset(static_cast<void*>(&r), 0, sizeof r);
  PowerOnCleared(r, settings);
}

// The record must already be all zero: fields such as the keyboard poll counter are not written
// here and rely on it.
void PowerOnCleared(MachineRecord& r, const MachineSettings& settings) {
  std::memcpy(r.magic, kMachineFileMagic, sizeof r.magic);
  r.formatVersion = kMachineFileVersion;
  r.recordBytes = sizeof(MachineRecord);
  r.adapter = static_cast<std::uint8_t>(settings.adapter);
  r.dosMajor = settings.dos.major;
  r.dosMinor = settings.dos.minor;
  r.enhancedKeyboard = settings.keyboard == KeyboardKind::Enhanced ? 1 : 0;
  r.startColumns = settings.startColumns;
  r.startRows = settings.startRows;
  r.modelByte = 0xFC;
  r.breakChecking = 0;

  // A coprocessor and the initial video mode; no diskette drive, as DOS has no drive but C:.
  r.biosData[kBiosEquipmentByte] = static_cast<std::uint8_t>(0x02 | EquipmentVideoBits(settings));
  PutBiosWord(r.biosData, kBiosMemoryKib, 640);
  // Head and tail are equal, so the key buffer starts empty. It runs from 0x1E up to 0x3E, 32
  // bytes or 16 two-byte entries.
  PutBiosWord(r.biosData, kBiosKeyboardHead, 0x1E);
  PutBiosWord(r.biosData, kBiosKeyboardTail, 0x1E);
  PutBiosWord(r.biosData, kBiosKeyboardStart, 0x1E);
  PutBiosWord(r.biosData, kBiosKeyboardEnd, 0x3E);
  if (settings.keyboard == KeyboardKind::Enhanced) r.biosData[kBiosKeyboardFlags3] = 0x10;
  if (settings.adapter == AdapterClass::Vga || settings.adapter == AdapterClass::Ega) {
    r.biosData[kBiosEgaControl] = 0x60;   // 256 KiB of display memory
    r.biosData[kBiosEgaSwitches] = 0x09;  // enhanced colour display
  }
  // Vectors are opaque to the program; distinct values let a test see which one came back.
  for (int i = 0; i < 256; ++i) r.interruptVectors[i] = 0xF0000000u | (0x1000u + 16u * i);

  // Done for every adapter, since the mode set below does not load the first sixteen palette
  // registers of a CGA or monochrome adapter.
  LoadStandardColours(DacOf(r), r.paletteRegisters, StandardColours::Text);
  // Must come before the mode set, which reads it for a VGA's character height. 43 start rows need
  // 350 lines (14 per row); other counts take 400, which the 8x8 font turns into 50 rows.
  r.scanLineSelect = settings.startRows == 43 ? 1 : 2;
  if (settings.adapter == AdapterClass::Vga) {
    r.biosData[kBiosVgaFlags] =
        static_cast<std::uint8_t>(kVgaFlagsAtPowerOn | kVgaScanLineFlags[r.scanLineSelect]);
  }
  const std::uint8_t mode = settings.adapter == AdapterClass::Mono ? 7
                            : settings.startColumns == 40          ? 1
                                                                   : 3;
  // Needs r.adapter, stored above, both to accept the mode and to choose its character height and
  // colours.
  SetVideoMode(r, mode);
  // The start rows only decide whether the font is loaded; the resulting count follows from the
  // scan lines, and adapters other than EGA and VGA stay at 25.
  if (settings.startRows != 25) LoadFont8x8Into(r);
}

// ---- the video BIOS's mode functions ----

void PcMachine::SetMode(std::uint8_t mode) {
  // A refused mode calls no hook, as nothing changed.
  if (SetVideoMode(*record_, mode)) ModeSet((mode & kKeepMemoryBit) == 0);
}

VideoMode PcMachine::GetMode() { return {record_->mode, record_->columns, record_->page}; }

void PcMachine::SetCursorShape(std::uint16_t shape) {
  record_->cursorShape = shape;
  MirrorCursorShape(*record_);
  CursorShapeChanged();
}

void PcMachine::LoadFont8x8() { LoadFont8x8Into(*record_); }

std::optional<std::uint8_t> PcMachine::CharacterRows() {
  if (!IsEgaOrVga(*record_)) return std::nullopt;
  return record_->rows;
}

std::optional<EgaInformation> PcMachine::GetEgaInformation() {
  if (!IsEgaOrVga(*record_)) return std::nullopt;
  EgaInformation information;
  information.monochrome = record_->mode == 7;
  return information;
}

void PcMachine::SelectScanLines(std::uint8_t value) {
  MachineRecord& r = *record_;
  if (!IsVga(r) || value > 2) return;
  // The picture stays as it is for now: the choice is used by the next text mode set, through
  // TextCharacterHeight.
  r.scanLineSelect = value;
  // The mask 0x6F clears bits 7 and 4 and keeps the rest: choosing 200 lines turns 0x51 into 0x41
  // and then 0xC1.
  r.biosData[kBiosVgaFlags] =
      static_cast<std::uint8_t>((r.biosData[kBiosVgaFlags] & 0x6F) | kVgaScanLineFlags[value]);
}

std::optional<FunctionalityState> PcMachine::GetFunctionalityState() {
  const MachineRecord& r = *record_;
  switch (AdapterOf(r)) {
    case AdapterClass::Vga:
      return VgaFunctionalityState(r.rows);
    case AdapterClass::Mcga: {
      FunctionalityState state;
      state.displayCombination = 0x0C;  // MCGA with an analogue colour display
      state.supportedModes[0] = 0x7F;   // modes 0 to 6
      state.supportedModes[1] = 0x00;
      state.supportedModes[2] = 0x0A;  // 11h and 13h
      state.rows = r.rows;
      return state;
    }
    // The other adapters get no answer, which is distinct from a state with empty fields.
    default:
      return std::nullopt;
  }
}

}  // namespace vek
