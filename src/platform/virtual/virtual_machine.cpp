#include "platform/virtual/virtual_machine.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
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

AdapterClass Adapter(const MachineRecord& r) { return static_cast<AdapterClass>(r.adapter); }
bool IsVga(const MachineRecord& r) { return Adapter(r) == AdapterClass::Vga; }
bool HasDac(const MachineRecord& r) {
  return Adapter(r) == AdapterClass::Vga || Adapter(r) == AdapterClass::Mcga;
}
bool IsEgaOrVga(const MachineRecord& r) {
  return Adapter(r) == AdapterClass::Vga || Adapter(r) == AdapterClass::Ega;
}
bool InText(const MachineRecord& r) { return IsTextMode(r.mode); }
bool InGraphics(const MachineRecord& r) { return r.mode == kGraphicsMode; }

// The modes this emulation sets for each class: the text modes the adapter has and, on VGA and
// MCGA, the 256-colour mode. The other graphics modes are outside the emulation; a request for
// one changes nothing.
bool Emulates(AdapterClass adapter, std::uint8_t mode) {
  switch (adapter) {
    case AdapterClass::Vga:
      return mode <= 3 || mode == 7 || mode == kGraphicsMode;
    case AdapterClass::Mcga:
      return mode <= 3 || mode == kGraphicsMode;
    case AdapterClass::Ega:
    case AdapterClass::Cga:
      return mode <= 3;
    case AdapterClass::Mono:
      return mode == 7;
  }
  return false;
}

void PutWord(MachineRecord& r, std::uint16_t offset, std::uint16_t value) {
  PutBiosWord(r.biosData, offset, value);
}

DacBytes Dac(MachineRecord& r) { return DacBytes(&r.dac[0][0], sizeof r.dac); }

std::atomic_ref<std::uint64_t> Counter(std::uint64_t& field) {
  return std::atomic_ref<std::uint64_t>(field);
}

// ---- colours ----

void ResetDacPort(MachineRecord& r) {
  r.dacWriteIndex = 0;
  r.dacWritePhase = 0;
  std::memset(r.dacPartial, 0, sizeof r.dacPartial);
}

// ---- the text buffer and the frame segment ----

std::size_t PageBase(const MachineRecord& r, std::uint8_t page) {
  return static_cast<std::size_t>(page) * r.pageBytes;
}

std::uint8_t* Cell(MachineRecord& r, std::uint8_t page, int row, int column) {
  const std::size_t offset =
      PageBase(r, page) +
      (static_cast<std::size_t>(row) * r.columns + static_cast<std::size_t>(column)) * 2;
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

// Function 06h on the current mode: rows top..bottom, columns left..right (clipped to the
// screen) move up by `lines`; the rows that come free are blanked. 0 lines, or more than the
// window holds, blank the whole window.
void ScrollWindowUp(MachineRecord& r, int lines, std::uint8_t attribute, int top, int left,
                    int bottom, int right) {
  if (!InText(r) && !InGraphics(r)) return;
  bottom = std::min(bottom, r.rows - 1);
  right = std::min(right, r.columns - 1);
  if (top > bottom || left > right) return;
  const int height = bottom - top + 1;
  if (lines == 0 || lines > height) lines = height;
  if (InText(r)) {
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
    return;
  }
  ScrollFrameUp(r.frameSegment, lines, top, left, bottom, right);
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

void SetVideoMode(MachineRecord& r, std::uint8_t request) {
  const std::uint8_t mode = request & ~kKeepMemoryBit;
  if (!Emulates(Adapter(r), mode)) return;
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
}

// Function 11h/12h: the 8x8 font in a text mode makes as many rows as the mode's scan lines
// hold: 50 from 400 lines, 43 from 350, 25 from 200.
void LoadFont8x8Into(MachineRecord& r) {
  if (!IsEgaOrVga(r) || !InText(r)) return;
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

// ---- the keyboard BIOS ----

// What the standard services (00h, 01h) make of a key in the buffer: the enhanced keyboard's
// separate cursor block reads as the keypad, its own keypad keys as the main ones, and keys that
// the 84-key keyboard does not have are thrown away (empty).
std::optional<KeyCode> ForStandardServices(KeyCode key) {
  if (key.scan == 0xE0) {
    return KeyCode{key.character, static_cast<std::uint8_t>(key.character == 0x2F ? 0x35 : 0x1C)};
  }
  if (key.scan > 0x84) return std::nullopt;
  if (key.character == 0xF0 && key.scan != 0) return std::nullopt;
  if (key.character == 0xE0 && key.scan != 0) return KeyCode{0, key.scan};
  return key;
}

bool IsCharacterDevice(int fd) {
  struct stat status {};
  return fstat(fd, &status) == 0 && S_ISCHR(status.st_mode);
}

}  // namespace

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

  // Diskette drive and coprocessor fitted, and the initial video mode.
  r.biosData[kBiosEquipmentByte] = static_cast<std::uint8_t>(0x03 | EquipmentVideoBits(settings));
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
  r.biosData[kBiosVgaFlags] =
      settings.adapter == AdapterClass::Vga ? (settings.startRows == 43 ? 0x11 : 0x51) : 0;
  const std::uint8_t mode = settings.adapter == AdapterClass::Mono ? 7
                            : settings.startColumns == 40          ? 1
                                                                   : 3;
  SetVideoMode(r, mode);
  if (settings.startRows != 25) LoadFont8x8Into(r);
}

// ---- construction ----

std::unique_ptr<VirtualMachine> VirtualMachine::CreateInMemory(const MachineSettings& settings,
                                                               std::string_view commandLine,
                                                               InMemoryStreams streams) {
  const StandardInput input = streams.input ? StandardInput::Redirected : StandardInput::Console;
  std::unique_ptr<VirtualMachine> machine(new VirtualMachine(
      MachineFile::InMemory(settings), commandLine, input, streams.output, false));
  if (streams.input) machine->redirectedInput_ = std::move(*streams.input);
  return machine;
}

std::unique_ptr<VirtualMachine> VirtualMachine::OpenForRun(const std::string& path,
                                                           std::string_view commandLine,
                                                           std::uint32_t pollRatePerSecond) {
  MachineFile file = MachineFile::OpenForRun(path);
  // Output into a pipe whose reader has gone is a refused write, as on a full disk, not an end.
  signal(SIGPIPE, SIG_IGN);
  const StandardInput input =
      IsCharacterDevice(STDIN_FILENO) ? StandardInput::Console : StandardInput::Redirected;
  const StandardOutput output =
      IsCharacterDevice(STDOUT_FILENO) ? StandardOutput::Console : StandardOutput::Redirected;
  std::unique_ptr<VirtualMachine> machine(
      new VirtualMachine(std::move(file), commandLine, input, output, true));
  machine->SetPollRate(pollRatePerSecond);
  return machine;
}

VirtualMachine::VirtualMachine(MachineFile file, std::string_view commandLine, StandardInput input,
                               StandardOutput output, bool hostHandles)
    : file_(std::move(file)),
      commandLine_(commandLine.substr(0, 126)),
      input_(input),
      output_(output),
      hostHandles_(hostHandles) {
  commandLine_ += '\r';
}

VirtualMachine::~VirtualMachine() { files_.CloseAll(); }

void VirtualMachine::SetPollRate(std::uint32_t perSecond) { pacer_.SetRate(perSecond); }

// ---- DOS ----

std::string_view VirtualMachine::CommandLineText() { return commandLine_; }

DosVersion VirtualMachine::Version() {
  const auto& r = file_.Record();
  return {r.dosMajor, r.dosMinor};
}

std::uint16_t VirtualMachine::AvailableParagraphs() { return kAvailableParagraphs; }

std::uint32_t VirtualMachine::GetInterruptVector(std::uint8_t number) {
  return Record().interruptVectors[number];
}

void VirtualMachine::SetInterruptVector(std::uint8_t number, std::uint32_t value) {
  Record().interruptVectors[number] = value;
}

bool VirtualMachine::BreakChecking() { return Record().breakChecking != 0; }

void VirtualMachine::SetBreakChecking(bool on) { Record().breakChecking = on ? 1 : 0; }

DeviceInformation VirtualMachine::GetDeviceInformation(int handle) {
  if (!hostHandles_ && (handle == 0 || handle == 1)) {
    const bool console =
        handle == 0 ? input_ == StandardInput::Console : output_ == StandardOutput::Console;
    if (!console) return {};
    return {true, true, true};
  }
  return HostFiles::Describe(handle, /*consoleIsCharacterDevice=*/true);
}

// The console has no cooked mode to leave.
void VirtualMachine::SetDeviceRaw(int) {}

void VirtualMachine::DirectConsoleOutput(std::uint8_t byte) {
  if (output_ == StandardOutput::Console) {
    Teletype(byte);
  } else {
    WriteStandardOutput(byte);
  }
}

bool VirtualMachine::WriteStandardOutput(std::uint8_t byte) {
  switch (output_) {
    case StandardOutput::Console:
      Teletype(byte);
      return true;
    case StandardOutput::Refusing:
      return false;
    case StandardOutput::Redirected:
      break;
  }
  if (!hostHandles_) {
    redirectedOutput_ += static_cast<char>(byte);
    return true;
  }
  // Gathered and written before the next wait, file request or the end of the run; a refused
  // write is dropped there, unreported, as the program drops a refused byte.
  hostOutput_.Add(std::string_view(reinterpret_cast<const char*>(&byte), 1));
  return true;
}

std::optional<std::uint8_t> VirtualMachine::ReadStandardInput() {
  hostOutput_.Flush();
  if (input_ == StandardInput::Console) {
    // Reading the console device takes a typed key.
    return ReadKey(file_.Record().enhancedKeyboard ? KeyboardServices::Enhanced
                                                   : KeyboardServices::Standard)
        .character;
  }
  if (!hostHandles_) {
    if (inputPosition_ >= redirectedInput_.size()) return std::nullopt;
    return static_cast<std::uint8_t>(redirectedInput_[inputPosition_++]);
  }
  for (;;) {
    std::uint8_t byte = 0;
    const ssize_t got = read(STDIN_FILENO, &byte, 1);
    if (got == 1) return byte;
    if (got < 0 && errno == EINTR) continue;
    return std::nullopt;
  }
}

void VirtualMachine::DiscardKeysAndWait() {
  hostOutput_.Flush();
  if (input_ == StandardInput::Redirected) {
    // DOS reads the key from standard input, wherever that is.
    ReadStandardInput();
    return;
  }
  file_.DiscardKeys();
  file_.WaitForKey();
  file_.TakeKey();
}

DosResult<int> VirtualMachine::OpenFile(std::string_view dosPath, FileAccess access,
                                        FileSharing sharing) {
  // The output may be the very file: it holds every byte written before the open.
  hostOutput_.Flush();
  return files_.OpenFile(dosPath, access, sharing);
}
DosResult<int> VirtualMachine::CreateFile(std::string_view dosPath) {
  hostOutput_.Flush();
  return files_.CreateFile(dosPath);
}
DosError VirtualMachine::CloseFile(int handle) { return files_.CloseFile(handle); }
DosResult<std::size_t> VirtualMachine::ReadFile(int handle, std::span<std::uint8_t> buffer) {
  hostOutput_.Flush();
  return files_.ReadFile(handle, buffer);
}
DosError VirtualMachine::SeekFile(int handle, std::uint32_t offsetFromStart) {
  return files_.SeekFile(handle, offsetFromStart);
}
std::uint8_t VirtualMachine::CurrentDrive() { return files_.CurrentDrive(); }
std::optional<std::string> VirtualMachine::CurrentDirectory(std::uint8_t drive) {
  return files_.CurrentDirectory(drive);
}
DosError VirtualMachine::ExtendedError() { return files_.ExtendedError(); }
// Host writes go straight to the host's file system; there are no DOS buffers to flush.
void VirtualMachine::DiskReset() {}

// ---- video BIOS ----

void VirtualMachine::SetMode(std::uint8_t mode) { SetVideoMode(Record(), mode); }

VideoMode VirtualMachine::GetMode() {
  const auto& r = file_.Record();
  return {r.mode, r.columns, r.page};
}

void VirtualMachine::SetCursorShape(std::uint16_t shape) {
  auto& r = Record();
  r.cursorShape = shape;
  MirrorCursorShape(r);
}

void VirtualMachine::SetCursorPosition(std::uint8_t page, std::uint8_t row, std::uint8_t column) {
  if (page > 7) return;
  PutCursor(Record(), page, row, column);
}

CursorState VirtualMachine::GetCursor(std::uint8_t page) {
  const auto& r = file_.Record();
  return {CursorRow(r, page), CursorColumn(r, page), r.cursorShape};
}

void VirtualMachine::ScrollUp(std::uint8_t lines, std::uint8_t attribute, std::uint8_t top,
                              std::uint8_t left, std::uint8_t bottom, std::uint8_t right) {
  ScrollWindowUp(Record(), lines, attribute, top, left, bottom, right);
}

void VirtualMachine::WriteCharacter(std::uint8_t page, std::uint8_t character,
                                    std::uint8_t attribute, std::uint16_t count) {
  auto& r = Record();
  const int row = CursorRow(r, page);
  const int column = CursorColumn(r, page);
  if (InText(r)) {
    const std::size_t pageEnd = PageBase(r, page) + r.pageBytes;
    std::size_t offset =
        PageBase(r, page) + (static_cast<std::size_t>(row) * r.columns + column) * 2;
    for (std::uint16_t i = 0; i < count && offset + 1 < std::min(pageEnd, kTextBufferBytes);
         ++i, offset += 2) {
      r.textBuffer[offset] = character;
      r.textBuffer[offset + 1] = attribute;
    }
  } else if (InGraphics(r)) {
    DrawGlyphRun(r.frameSegment, row, column, r.columns, r.rows, character, attribute, count);
  }
}

void VirtualMachine::SetBorder(std::uint8_t colour) {
  auto& r = Record();
  if (Adapter(r) != AdapterClass::Mono) r.paletteRegisters[16] = colour;
}

void VirtualMachine::SetPaletteRegisters(std::span<const std::uint8_t, 17> registers) {
  auto& r = Record();
  if (IsEgaOrVga(r)) std::copy(registers.begin(), registers.end(), r.paletteRegisters);
}

void VirtualMachine::SetColourBlock(std::uint8_t first, std::span<const std::uint8_t> rgb) {
  auto& r = Record();
  if (!HasDac(r)) return;
  // The BIOS streams the block through the DAC ports, which it leaves at the entry after it.
  r.dacWriteIndex = StoreColourBlock(Dac(r), first, rgb);
  r.dacWritePhase = 0;
}

void VirtualMachine::LoadFont8x8() { LoadFont8x8Into(Record()); }

std::optional<std::uint8_t> VirtualMachine::CharacterRows() {
  const auto& r = file_.Record();
  if (!IsEgaOrVga(r)) return std::nullopt;
  return r.rows;
}

std::optional<EgaInformation> VirtualMachine::GetEgaInformation() {
  const auto& r = file_.Record();
  if (!IsEgaOrVga(r)) return std::nullopt;
  EgaInformation information;
  information.monochrome = r.mode == 7;
  return information;
}

void VirtualMachine::SelectScanLines(std::uint8_t value) {
  auto& r = Record();
  if (!IsVga(r) || value > 2) return;
  r.scanLineSelect = value;
  static constexpr std::uint8_t kFlags[3] = {0x80, 0x00, 0x10};  // 200, 350, 400 lines
  r.biosData[kBiosVgaFlags] =
      static_cast<std::uint8_t>((r.biosData[kBiosVgaFlags] & 0x6F) | kFlags[value]);
}

std::optional<FunctionalityState> VirtualMachine::GetFunctionalityState() {
  const auto& r = file_.Record();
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

std::uint8_t VirtualMachine::ReadBiosData(std::uint16_t offset) {
  return offset < kBiosDataBytes ? file_.Record().biosData[offset] : 0;
}

void VirtualMachine::WriteBiosData(std::uint16_t offset, std::uint8_t value) {
  if (offset < kBiosDataBytes) Record().biosData[offset] = value;
}

std::uint8_t VirtualMachine::MachineModel() { return file_.Record().modelByte; }

// ---- keyboard BIOS ----

std::optional<KeyCode> VirtualMachine::HeadKeyFor(KeyboardServices services) {
  for (;;) {
    const auto key = file_.PeekKey();
    if (!key || services == KeyboardServices::Enhanced) return key;
    if (auto standard = ForStandardServices(*key)) return standard;
    file_.TakeKey();
  }
}

bool VirtualMachine::KeyWaiting(KeyboardServices services) {
  hostOutput_.Flush();
  Counter(Record().keyboardPolls).fetch_add(1, std::memory_order_relaxed);
  pacer_.Pace();
  return HeadKeyFor(services).has_value();
}

KeyCode VirtualMachine::ReadKey(KeyboardServices services) {
  hostOutput_.Flush();
  for (;;) {
    file_.WaitForKey();
    if (const auto key = HeadKeyFor(services)) {
      file_.TakeKey();
      return *key;
    }
  }
}

// ---- display memory and ports ----

void VirtualMachine::StoreCells(std::uint16_t byteOffset, std::span<const std::uint8_t> cells) {
  auto& r = Record();
  if (byteOffset >= kTextBufferBytes) return;
  const std::size_t count = std::min(cells.size(), kTextBufferBytes - byteOffset);
  std::memcpy(&r.textBuffer[byteOffset], cells.data(), count);
}

std::span<std::uint8_t> VirtualMachine::FrameSegment() {
  return std::span<std::uint8_t>(Record().frameSegment, kFrameSegmentBytes);
}

void VirtualMachine::OutByte(std::uint16_t port, std::uint8_t value) {
  auto& r = Record();
  if (!HasDac(r)) return;
  DacPortWrite(port, value, r.dacWriteIndex, r.dacWritePhase, r.dacPartial, Dac(r));
}

std::uint8_t VirtualMachine::InByte(std::uint16_t port) {
  const auto& r = file_.Record();
  if (port == kPortCgaStatus || port == 0x3BA) {
    // Horizontal retrace comes and goes with every read, and a vertical retrace shows now and
    // then, so that any loop waiting for either one ends.
    ++statusReads_;
    std::uint8_t status = statusReads_ & 1;
    if (statusReads_ % 64 >= 60) status |= 0x08;
    return status;
  }
  if (port == kPortDacWriteIndex && HasDac(r)) return r.dacWriteIndex;
  return 0xFF;
}

// ---- the teletype ----

void VirtualMachine::Teletype(std::uint8_t byte) {
  auto& r = Record();
  if (!InText(r) && !InGraphics(r)) return;
  if (byte == 0x07) {
    // The bell leaves the cursor where it is.
    Counter(r.bells).fetch_add(1, std::memory_order_relaxed);
    return;
  }
  const std::uint8_t page = r.page;
  int row = CursorRow(r, page);
  int column = CursorColumn(r, page);
  const auto put = [&](int cellRow, int cellColumn, std::uint8_t code) {
    if (InText(r)) {
      if (std::uint8_t* cell = Cell(r, page, cellRow, cellColumn)) cell[0] = code;
    } else {
      DrawGlyph8x8(r.frameSegment, cellRow, cellColumn, code, kTeletypeGraphicsColour);
    }
  };
  const auto scrollUp = [&](int cellRow, int cellColumn) {
    const std::uint8_t* cell = InText(r) ? Cell(r, page, cellRow, cellColumn) : nullptr;
    ScrollWindowUp(r, 1, cell != nullptr ? cell[1] : kNormalAttribute, 0, 0, r.rows - 1,
                   r.columns - 1);
  };
  TeletypeRules(byte, r.rows, r.columns, row, column, put, scrollUp);
  PutCursor(r, page, row, column);
}

}  // namespace vek
