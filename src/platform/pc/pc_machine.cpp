#include "platform/pc/pc_machine.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "platform/pc/pc_adapter.h"

namespace vek {
namespace {

constexpr std::uint16_t kAvailableParagraphs = 0x9000;  // 576 KiB free for the program

// BIOS data area offsets of the memory size and the keyboard buffer (the video ones are the
// adapter's).
constexpr std::uint16_t kBiosMemoryKib = 0x13;
constexpr std::uint16_t kBiosKeyboardHead = 0x1A;
constexpr std::uint16_t kBiosKeyboardTail = 0x1C;
constexpr std::uint16_t kBiosKeyboardStart = 0x80;
constexpr std::uint16_t kBiosKeyboardEnd = 0x82;

// The monochrome adapter's status port, which answers as the colour one does.
constexpr std::uint16_t kPortMonoStatus = 0x3BA;

// The scan-line bits of the VGA's flags (bit 7 and bit 4) for 200, 350 and 400 lines.
constexpr std::uint8_t kVgaScanLineFlags[3] = {0x80, 0x00, 0x10};
// The rest of the flags at power-on: the VGA is active (bit 0), display switching enabled (6).
constexpr std::uint8_t kVgaFlagsAtPowerOn = 0x41;

AdapterClass Adapter(const MachineRecord& r) { return static_cast<AdapterClass>(r.adapter); }
bool IsVga(const MachineRecord& r) { return Adapter(r) == AdapterClass::Vga; }
bool HasDac(const MachineRecord& r) {
  return Adapter(r) == AdapterClass::Vga || Adapter(r) == AdapterClass::Mcga;
}
bool IsEgaOrVga(const MachineRecord& r) {
  return Adapter(r) == AdapterClass::Vga || Adapter(r) == AdapterClass::Ega;
}
bool InTextMode(const MachineRecord& r) { return IsTextMode(r.mode); }
bool InGraphicsMode(const MachineRecord& r) { return r.mode == kGraphicsMode; }

void PutWord(MachineRecord& r, std::uint16_t offset, std::uint16_t value) {
  PutBiosWord(r.biosData, offset, value);
}

DacBytes Dac(MachineRecord& r) { return DacBytes(&r.dac[0][0], sizeof r.dac); }

std::atomic_ref<std::uint64_t> Counter(std::uint64_t& field) {
  return std::atomic_ref<std::uint64_t>(field);
}

void ResetDacPort(MachineRecord& r) {
  r.dacWriteIndex = 0;
  r.dacWritePhase = 0;
  std::memset(r.dacPartial, 0, sizeof r.dacPartial);
}

// ---- the text buffer ----

std::size_t PageBase(const MachineRecord& r, std::uint8_t page) {
  return static_cast<std::size_t>(page) * r.pageBytes;
}

std::size_t CellOffset(const MachineRecord& r, std::uint8_t page, int row, int column) {
  return PageBase(r, page) +
         (static_cast<std::size_t>(row) * r.columns + static_cast<std::size_t>(column)) * 2;
}

std::uint8_t* Cell(MachineRecord& r, std::uint8_t page, int row, int column) {
  const std::size_t offset = CellOffset(r, page, row, column);
  return offset + 1 < kTextBufferBytes ? &r.textBuffer[offset] : nullptr;
}

std::uint8_t CursorRow(const MachineRecord& r, std::uint8_t page) {
  return r.biosData[kBiosCursorWords + 2 * (page & 7) + 1];
}
std::uint8_t CursorColumn(const MachineRecord& r, std::uint8_t page) {
  return r.biosData[kBiosCursorWords + 2 * (page & 7)];
}
void PutCursor(MachineRecord& r, std::uint8_t page, int row, int column) {
  r.biosData[kBiosCursorWords + 2 * (page & 7)] = static_cast<std::uint8_t>(column);
  r.biosData[kBiosCursorWords + 2 * (page & 7) + 1] = static_cast<std::uint8_t>(row);
}

// ---- the video BIOS mode set and font load ----

void MirrorCursorShape(MachineRecord& r) { RecordCursorShape(r.biosData, r.cursorShape); }

void MirrorRows(MachineRecord& r) {
  if (Adapter(r) == AdapterClass::Cga || Adapter(r) == AdapterClass::Mono) return;
  r.biosData[kBiosRowsMinusOne] = static_cast<std::uint8_t>(r.rows - 1);
  PutWord(r, kBiosCharacterHeight, r.characterHeight);
}

// Scan lines per character row that a text mode set gives.
std::uint8_t TextCharacterHeight(const MachineRecord& r, std::uint8_t mode) {
  switch (Adapter(r)) {
    case AdapterClass::Vga:
      return r.scanLineSelect == 0 ? 8 : r.scanLineSelect == 1 ? 14 : 16;
    case AdapterClass::Mcga:
      return 16;
    case AdapterClass::Ega:
      return mode <= 1 ? 8 : 14;
    case AdapterClass::Mono:
      return 14;
    case AdapterClass::Cga:
      return 8;
  }
  return 16;
}

// Function 00h. False when the adapter has no such mode (nothing changed).
bool SetVideoMode(MachineRecord& r, std::uint8_t request) {
  const std::uint8_t mode = request & ~kKeepMemoryBit;
  if (!AdapterSetsMode(Adapter(r), mode)) return false;
  const bool clear = (request & kKeepMemoryBit) == 0;
  r.mode = mode;
  r.page = 0;
  if (IsTextMode(mode)) {
    r.columns = mode <= 1 ? 40 : 80;
    r.rows = 25;
    r.characterHeight = TextCharacterHeight(r, mode);
    r.pageBytes = TextPageBytes(r.columns, r.rows);
    r.cursorShape = mode == 7 ? 0x0B0C : 0x0607;
    if (clear) BlankTextBuffer(r.textBuffer);
  } else {
    r.columns = 40;
    r.rows = 25;
    r.characterHeight = 8;
    r.pageBytes = 0;
    r.cursorShape = 0x0607;
    if (clear) std::memset(r.frameSegment, 0, sizeof r.frameSegment);
  }
  // The adapter's own colours come back with every mode set.
  switch (Adapter(r)) {
    case AdapterClass::Vga:
      LoadStandardColours(Dac(r), r.paletteRegisters,
                          IsTextMode(mode) ? StandardColours::Text : StandardColours::Graphics);
      ResetDacPort(r);
      break;
    case AdapterClass::Mcga:
      // The MCGA has no palette registers: text colours are DAC entries 0 to 15 directly.
      LoadStandardColours(Dac(r), r.paletteRegisters, StandardColours::Graphics);
      ResetDacPort(r);
      break;
    case AdapterClass::Ega:
      std::memcpy(r.paletteRegisters, kStandardPaletteRegisters, 17);
      break;
    case AdapterClass::Cga:
    case AdapterClass::Mono:
      r.paletteRegisters[16] = 0;
      break;
  }
  RecordModeSet(r.biosData, mode, r.columns, IsTextMode(mode) ? r.pageBytes : 0xFA00);
  PutWord(r, kBiosPageStart, 0);
  PutWord(r, kBiosCrtcPort, mode == 7 ? 0x3B4 : 0x3D4);
  MirrorCursorShape(r);
  MirrorRows(r);
  return true;
}

// Function 11h/12h: the 8x8 font in a text mode makes as many rows as the mode's scan lines
// hold: 50 from 400 lines, 43 from 350, 25 from 200.
void LoadFont8x8Into(MachineRecord& r) {
  if (!IsEgaOrVga(r) || !InTextMode(r)) return;
  const int scanLines = r.rows * r.characterHeight;
  r.rows = static_cast<std::uint8_t>(scanLines / 8);
  r.characterHeight = 8;
  r.pageBytes = TextPageBytes(r.columns, r.rows);
  PutWord(r, kBiosPageBytes, r.pageBytes);
  r.cursorShape = 0x0607;
  MirrorCursorShape(r);
  MirrorRows(r);
}

std::uint8_t EquipmentVideoBits(const MachineSettings& settings) {
  if (settings.adapter == AdapterClass::Mono) return 0x30;
  return settings.startColumns == 40 ? 0x10 : 0x20;
}

}  // namespace

std::string_view FitCommandLine(std::string_view text) {
  return text.substr(0, std::min(text.size(), kCommandLineBytes));
}

void PowerOn(MachineRecord& r, const MachineSettings& settings) {
  std::memset(static_cast<void*>(&r), 0, sizeof r);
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
  PutWord(r, kBiosMemoryKib, 640);
  PutWord(r, kBiosKeyboardHead, 0x1E);
  PutWord(r, kBiosKeyboardTail, 0x1E);
  PutWord(r, kBiosKeyboardStart, 0x1E);
  PutWord(r, kBiosKeyboardEnd, 0x3E);
  if (settings.keyboard == KeyboardKind::Enhanced) r.biosData[kBiosKeyboardFlags3] = 0x10;
  if (settings.adapter == AdapterClass::Vga || settings.adapter == AdapterClass::Ega) {
    r.biosData[kBiosEgaControl] = 0x60;   // 256 KiB of display memory
    r.biosData[kBiosEgaSwitches] = 0x09;  // enhanced colour display
  }
  // Vectors are opaque to the program; distinct values let a test see which one came back.
  for (int i = 0; i < 256; ++i) r.interruptVectors[i] = 0xF0000000u | (0x1000u + 16u * i);

  LoadStandardColours(Dac(r), r.paletteRegisters, StandardColours::Text);
  r.scanLineSelect = settings.startRows == 43 ? 1 : 2;
  if (settings.adapter == AdapterClass::Vga) {
    r.biosData[kBiosVgaFlags] =
        static_cast<std::uint8_t>(kVgaFlagsAtPowerOn | kVgaScanLineFlags[r.scanLineSelect]);
  }
  const std::uint8_t mode = settings.adapter == AdapterClass::Mono ? 7
                            : settings.startColumns == 40          ? 1
                                                                   : 3;
  SetVideoMode(r, mode);
  if (settings.startRows != 25) LoadFont8x8Into(r);
}

// ---- construction ----

PcMachine::PcMachine(MachineRecord& record, std::string_view commandLine)
    : record_(&record), commandLine_(FitCommandLine(commandLine)) {
  commandLine_ += '\r';
}

bool PcMachine::InText() const { return InTextMode(*record_); }
bool PcMachine::InGraphics() const { return InGraphicsMode(*record_); }

void PcMachine::CountKeyboardPoll() {
  Counter(record_->keyboardPolls).fetch_add(1, std::memory_order_relaxed);
}

// ---- DOS ----

DosVersion PcMachine::Version() { return {record_->dosMajor, record_->dosMinor}; }

std::uint16_t PcMachine::AvailableParagraphs() { return kAvailableParagraphs; }

std::uint32_t PcMachine::GetInterruptVector(std::uint8_t number) {
  return record_->interruptVectors[number];
}

void PcMachine::SetInterruptVector(std::uint8_t number, std::uint32_t value) {
  record_->interruptVectors[number] = value;
}

bool PcMachine::BreakChecking() { return record_->breakChecking != 0; }

void PcMachine::SetBreakChecking(bool on) { record_->breakChecking = on ? 1 : 0; }

// ---- video BIOS ----

void PcMachine::SetMode(std::uint8_t mode) {
  if (SetVideoMode(*record_, mode)) ModeSet((mode & kKeepMemoryBit) == 0);
}

VideoMode PcMachine::GetMode() { return {record_->mode, record_->columns, record_->page}; }

void PcMachine::SetCursorShape(std::uint16_t shape) {
  record_->cursorShape = shape;
  MirrorCursorShape(*record_);
  CursorShapeChanged();
}

void PcMachine::SetCursorPosition(std::uint8_t page, std::uint8_t row, std::uint8_t column) {
  if (page > 7) return;
  PutCursor(*record_, page, row, column);
  if (page == record_->page) CursorMoved();
}

CursorState PcMachine::GetCursor(std::uint8_t page) {
  if ((page & 7) == record_->page) CursorNeeded();
  const MachineRecord& r = *record_;
  return {CursorRow(r, page), CursorColumn(r, page), r.cursorShape};
}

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
  if (lines == 0 || lines > height) lines = height;
  if (InGraphicsMode(r)) {
    ScrollFrameUp(r.frameSegment, lines, top, left, bottom, right);
    FrameChanged();
    return;
  }
  const std::size_t width = static_cast<std::size_t>(right - left + 1) * 2;
  for (int row = top; row <= bottom; ++row) {
    std::uint8_t* target = Cell(r, r.page, row, left);
    if (target == nullptr) continue;
    if (row + lines <= bottom) {
      if (const std::uint8_t* source = Cell(r, r.page, row + lines, left)) {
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
  if (page > 7) return;
  if (page == record_->page) CursorNeeded();
  MachineRecord& r = *record_;
  const int row = CursorRow(r, page);
  const int column = CursorColumn(r, page);
  if (InTextMode(r)) {
    const std::size_t pageEnd = std::min(PageBase(r, page) + r.pageBytes, kTextBufferBytes);
    const std::size_t first = CellOffset(r, page, row, column);
    std::size_t offset = first;
    for (std::uint16_t i = 0; i < count && offset + 1 < pageEnd; ++i, offset += 2) {
      r.textBuffer[offset] = character;
      r.textBuffer[offset + 1] = attribute;
    }
    if (offset > first) TextStored(first, offset - first);
  } else if (InGraphicsMode(r)) {
    if (DrawGlyphRun(r.frameSegment, row, column, r.columns, r.rows, character, attribute,
                     count)) {
      FrameChanged();
    }
  }
}

void PcMachine::SetBorder(std::uint8_t colour) {
  if (Adapter(*record_) == AdapterClass::Mono) return;
  record_->paletteRegisters[16] = colour;
  ColoursChanged();
}

void PcMachine::SetPaletteRegisters(std::span<const std::uint8_t, 17> registers) {
  if (!IsEgaOrVga(*record_)) return;
  std::copy(registers.begin(), registers.end(), record_->paletteRegisters);
  ColoursChanged();
}

void PcMachine::SetColourBlock(std::uint8_t first, std::span<const std::uint8_t> rgb) {
  MachineRecord& r = *record_;
  if (!HasDac(r)) return;
  // The BIOS streams the block through the DAC ports, which it leaves at the entry after it.
  r.dacWriteIndex = StoreColourBlock(Dac(r), first, rgb);
  r.dacWritePhase = 0;
  ColoursChanged();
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
  r.scanLineSelect = value;
  r.biosData[kBiosVgaFlags] =
      static_cast<std::uint8_t>((r.biosData[kBiosVgaFlags] & 0x6F) | kVgaScanLineFlags[value]);
}

std::optional<FunctionalityState> PcMachine::GetFunctionalityState() {
  const MachineRecord& r = *record_;
  switch (Adapter(r)) {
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
    default:
      return std::nullopt;
  }
}

// ---- BIOS data area ----

bool PcMachine::IsVisibleCursorWord(std::uint16_t offset) const {
  const auto word = static_cast<std::uint16_t>(kBiosCursorWords + 2 * (record_->page & 7));
  return offset == word || offset == word + 1;
}

std::uint8_t PcMachine::ReadBiosData(std::uint16_t offset) {
  if (offset >= kBiosDataBytes) return 0;
  if (IsVisibleCursorWord(offset)) CursorNeeded();
  return record_->biosData[offset];
}

void PcMachine::WriteBiosData(std::uint16_t offset, std::uint8_t value) {
  if (offset >= kBiosDataBytes) return;
  const bool cursor = IsVisibleCursorWord(offset);
  // Half a cursor word is written: the other half must be the real one.
  if (cursor) CursorNeeded();
  record_->biosData[offset] = value;
  if (cursor) CursorMoved();
}

std::uint8_t PcMachine::MachineModel() { return record_->modelByte; }

// ---- display memory and ports ----

void PcMachine::StoreCells(std::uint16_t byteOffset, std::span<const std::uint8_t> cells) {
  if (byteOffset >= kTextBufferBytes || cells.empty()) return;
  const std::size_t count = std::min(cells.size(), kTextBufferBytes - byteOffset);
  std::memcpy(&record_->textBuffer[byteOffset], cells.data(), count);
  TextStored(byteOffset, count);
}

std::span<std::uint8_t> PcMachine::FrameSegment() {
  FrameChanged();
  return std::span<std::uint8_t>(record_->frameSegment, kFrameSegmentBytes);
}

void PcMachine::OutByte(std::uint16_t port, std::uint8_t value) {
  MachineRecord& r = *record_;
  if (!HasDac(r)) return;
  if (DacPortWrite(port, value, r.dacWriteIndex, r.dacWritePhase, r.dacPartial, Dac(r))) {
    ColoursChanged();
  }
}

std::uint8_t PcMachine::InByte(std::uint16_t port) {
  if (port == kPortCgaStatus || port == kPortMonoStatus) {
    // The horizontal retrace comes and goes with every read, and now and then a vertical retrace
    // holds for a few reads, a short part of the frame as on the adapter; the display is off all
    // through it, so bit 0 stays set with bit 3. Any loop that waits for either one ends.
    ++statusReads_;
    if (statusReads_ % 64 >= 60) return 0x09;
    return static_cast<std::uint8_t>(statusReads_ & 1);
  }
  if (port == kPortDacWriteIndex && HasDac(*record_)) return record_->dacWriteIndex;
  return 0xFF;
}

// ---- the teletype ----

void PcMachine::Teletype(std::uint8_t byte) {
  MachineRecord& r = *record_;
  if (!InTextMode(r) && !InGraphicsMode(r)) return;
  if (byte == 0x07) {
    // The bell leaves the cursor where it is.
    Counter(r.bells).fetch_add(1, std::memory_order_relaxed);
    Bell();
    return;
  }
  CursorNeeded();
  const std::uint8_t page = r.page;
  int row = CursorRow(r, page);
  int column = CursorColumn(r, page);
  const auto put = [&](int cellRow, int cellColumn, std::uint8_t code) {
    if (InTextMode(r)) {
      if (std::uint8_t* cell = Cell(r, page, cellRow, cellColumn)) {
        cell[0] = code;
        TextStored(CellOffset(r, page, cellRow, cellColumn), 1);
      }
    } else if (DrawGlyph8x8(r.frameSegment, cellRow, cellColumn, code,
                            kTeletypeGraphicsColour)) {
      FrameChanged();
    }
  };
  const auto scrollUp = [&](int cellRow, int cellColumn) {
    const std::uint8_t* cell = InTextMode(r) ? Cell(r, page, cellRow, cellColumn) : nullptr;
    ScrollWindowUp(1, cell != nullptr ? cell[1] : kNormalAttribute, 0, 0, r.rows - 1,
                   r.columns - 1);
  };
  TeletypeRules(byte, r.rows, r.columns, row, column, put, scrollUp);
  PutCursor(r, page, row, column);
  CursorMoved();
}

}  // namespace vek
