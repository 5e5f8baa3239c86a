// The PC that the program believes in: DOS, the video BIOS, the keyboard BIOS, the BIOS data
// area, the text display buffer, the frame-buffer segment and the adapter's ports.
//
// Everything above src/platform reaches the machine only through this interface. Two back ends
// implement it: VirtualMachine (a persistent emulated PC in a machine file) and TerminalMachine
// (the host terminal as screen and keyboard). Rows, columns and pages passed to the BIOS services
// are counted from 0, as the BIOS counts them; the layers above count from 1.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vek {

// The class of display adapter a machine has. Only Vga and Mcga can show the 256-colour mode.
enum class AdapterClass : std::uint8_t { Vga, Mcga, Ega, Cga, Mono };

std::string_view AdapterClassName(AdapterClass adapter);
std::optional<AdapterClass> ParseAdapterClass(std::string_view name);

struct DosVersion {
  std::uint8_t major = 0;
  std::uint8_t minor = 0;
};

// DOS function 44h subfunction 00h, reduced to the bits the program looks at.
struct DeviceInformation {
  bool isDevice = false;       // bit 7: a character device rather than a disk file
  bool consoleInput = false;   // bit 0: the console input device
  bool consoleOutput = false;  // bit 1: the console output device
};

// DOS error codes that the file layer tells apart.
enum class DosError : std::uint16_t {
  None = 0,
  FileNotFound = 2,
  PathNotFound = 3,
  TooManyOpenFiles = 4,
  AccessDenied = 5,
  InvalidHandle = 6,
  InvalidDrive = 15,
  SharingViolation = 0x20,
  LockViolation = 0x21,
  DirectoryFull = 0x52,  // "cannot make directory entry"
  ReadFault = 30,
};

// Access part of the DOS open mode (bits 0 to 2 of AL for function 3Dh).
enum class FileAccess : std::uint8_t { ReadOnly = 0, WriteOnly = 1, ReadWrite = 2 };
// Sharing part of the open mode (bits 4 to 6).
enum class FileSharing : std::uint8_t { Compatibility = 0, DenyWrite = 2 };

template <typename T>
struct DosResult {
  T value{};
  DosError error = DosError::None;
  bool ok() const { return error == DosError::None; }
};

// Video BIOS function 0Fh.
struct VideoMode {
  std::uint8_t mode = 3;      // adapter mode number, bit 7 clear
  std::uint8_t columns = 80;  // text columns
  std::uint8_t page = 0;      // visible page
};

// Video BIOS function 03h.
struct CursorState {
  std::uint8_t row = 0;
  std::uint8_t column = 0;
  std::uint16_t shape = 0x0607;  // start scan line in the high byte, end scan line in the low byte
};

// Video BIOS function 1Bh, the parts the display layer reads. Only VGA- and MCGA-class adapters
// answer the service at all.
struct FunctionalityState {
  std::uint8_t displayCombination = 0x08;      // 08h VGA colour, 07h VGA mono, 0Bh/0Ch MCGA
  std::uint8_t supportedModes[3] = {0, 0, 0};  // static functionality table, bytes 0 to 2
  std::uint8_t rows = 25;                      // character rows of the current mode
};

// Video BIOS function 12h subfunction 10h. Only EGA- and VGA-class adapters answer it.
struct EgaInformation {
  bool monochrome = false;       // BH: the EGA is in monochrome mode (3Bxh ports)
  std::uint8_t memoryKib64 = 3;  // BL: 0 = 64 KiB ... 3 = 256 KiB
  std::uint8_t switches = 0x09;  // CL: the feature switches (9 = enhanced colour display)
};

// A key as the keyboard BIOS gives it: character code and scan code.
struct KeyCode {
  std::uint8_t character = 0;
  std::uint8_t scan = 0;
  bool operator==(const KeyCode&) const = default;
};

// Keyboard BIOS service pair: 01h/00h for the standard keyboard, 11h/10h for the enhanced one.
enum class KeyboardServices : std::uint8_t { Standard, Enhanced };

// Byte offsets in the BIOS data area (segment 0x0040) that the program uses.
inline constexpr std::uint16_t kBiosEquipmentByte = 0x10;
inline constexpr std::uint16_t kBiosCursorWords = 0x50;  // one word per page: column low, row high
inline constexpr std::uint16_t kBiosKeyboardFlags3 = 0x96;  // bit 4: an enhanced keyboard is fitted

// Ports the program touches.
inline constexpr std::uint16_t kPortDacWriteIndex = 0x3C8;
inline constexpr std::uint16_t kPortDacData = 0x3C9;
inline constexpr std::uint16_t kPortCgaStatus = 0x3DA;

inline constexpr std::size_t kFrameSegmentBytes = 65536;
inline constexpr std::size_t kTextBufferBytes = 32768;

class Machine {
 public:
  virtual ~Machine() = default;

  // ---- DOS (interrupt 21h) ----

  // The command-line text area of the program segment prefix (offset 0x81): the bytes typed after
  // the program name, at most 126 of them, followed by the terminating 0x0D.
  virtual std::string_view CommandLineText() = 0;
  // Function 30h.
  virtual DosVersion Version() = 0;
  // Function 4Ah: the paragraphs the program may use for its data area. The host is never short.
  virtual std::uint16_t AvailableParagraphs() = 0;
  // Functions 35h and 25h. Vectors are opaque 32-bit values; the run puts back what it changed.
  virtual std::uint32_t GetInterruptVector(std::uint8_t number) = 0;
  virtual void SetInterruptVector(std::uint8_t number, std::uint32_t value) = 0;
  // Function 33h.
  virtual bool BreakChecking() = 0;
  virtual void SetBreakChecking(bool on) = 0;
  // Function 44h subfunction 00h for handles 0 (standard input) and 1 (standard output), and for
  // handles that OpenFile returned.
  virtual DeviceInformation GetDeviceInformation(int handle) = 0;
  // Function 44h subfunction 01h: put a character device into raw mode.
  virtual void SetDeviceRaw(int handle) = 0;
  // Function 06h: one byte to the standard output. When standard output is the console, the byte
  // is shown on the screen by teletype rules (CR, LF, BEL, BS; the whole screen scrolls at the
  // bottom; in the 256-colour mode the glyph is drawn into the frame buffer) and the BIOS cursor
  // moves on.
  virtual void DirectConsoleOutput(std::uint8_t byte) = 0;
  // Function 40h on handle 1 with `bytes`, one request however many they are. Returns false when
  // the write is refused or short. Bytes for a host file or pipe may be gathered and written
  // together, always before the next wait for or read of input, the next file request and the
  // end of the run, so the output holds the same bytes at every moment anything could look; a
  // refused write is then dropped there, as the program drops a refused write, and this returns
  // true.
  virtual bool WriteStandardOutput(std::string_view bytes) = 0;
  // Function 3Fh on handle 0 with one byte. Empty at the end of the input (or on a read error).
  virtual std::optional<std::uint8_t> ReadStandardInput() = 0;
  // Function 0Ch with 07h: throw away every key already typed, then wait for one key without echo.
  virtual void DiscardKeysAndWait() = 0;

  // Files. Paths are completed DOS paths ("C:\DIR\NAME.EXT"); the back end maps them to the host.
  // Functions 3Dh, 3Ch, 3Eh, 3Fh, 42h, 19h, 47h, 59h and 0Dh.
  virtual DosResult<int> OpenFile(std::string_view dosPath, FileAccess access,
                                  FileSharing sharing) = 0;
  virtual DosResult<int> CreateFile(std::string_view dosPath) = 0;
  virtual DosError CloseFile(int handle) = 0;
  // Reads up to buffer.size() bytes; value is the count read, fewer at the end of the file.
  virtual DosResult<std::size_t> ReadFile(int handle, std::span<std::uint8_t> buffer) = 0;
  virtual DosError SeekFile(int handle, std::uint32_t offsetFromStart) = 0;
  // 0 = A:, 2 = C:.
  virtual std::uint8_t CurrentDrive() = 0;
  // The current directory of a drive (0 = A:) without drive and leading backslash, upper case;
  // empty at the root. Empty optional when the drive does not exist.
  virtual std::optional<std::string> CurrentDirectory(std::uint8_t drive) = 0;
  // Function 59h: the extended error of the last failed DOS request.
  virtual DosError ExtendedError() = 0;
  virtual void DiskReset() = 0;

  // ---- Video BIOS (interrupt 10h) ----

  // 00h: set an adapter mode. Bit 7 clear clears display memory; the cursor goes to the top left,
  // on a VGA the standard colours are reloaded and the text palette registers reset.
  virtual void SetMode(std::uint8_t mode) = 0;
  // 0Fh.
  virtual VideoMode GetMode() = 0;
  // 01h. Bit 13 of the shape (as in 0x2707) hides the cursor.
  virtual void SetCursorShape(std::uint16_t shape) = 0;
  // 02h and 03h, for the given page. SetCursorPosition accepts a column equal to the width (the
  // pending wrap) and keeps it.
  virtual void SetCursorPosition(std::uint8_t page, std::uint8_t row, std::uint8_t column) = 0;
  virtual CursorState GetCursor(std::uint8_t page) = 0;
  // 06h: scroll the window up by `lines`, or blank it when lines is 0, filling with `attribute`.
  virtual void ScrollUp(std::uint8_t lines, std::uint8_t attribute, std::uint8_t top,
                        std::uint8_t left, std::uint8_t bottom, std::uint8_t right) = 0;
  // 09h: `count` copies of a character with an attribute at the page's cursor; the cursor stays.
  // In the 256-colour mode the attribute is the colour-table index and the glyph is drawn into the
  // 8x8 cell of the frame buffer.
  virtual void WriteCharacter(std::uint8_t page, std::uint8_t character, std::uint8_t attribute,
                              std::uint16_t count) = 0;
  // 0Bh.
  virtual void SetBorder(std::uint8_t colour) = 0;
  // 10h/02h: the 16 text palette registers and the border (17 bytes).
  virtual void SetPaletteRegisters(std::span<const std::uint8_t, 17> registers) = 0;
  // 10h/12h: a block of colour-table entries, 3 bytes each (6 significant bits).
  virtual void SetColourBlock(std::uint8_t first, std::span<const std::uint8_t> rgb) = 0;
  // 11h/12h: the 8x8 font for the tall text modes (43 or 50 rows).
  virtual void LoadFont8x8() = 0;
  // 11h/30h: the character rows of the current mode; empty when the adapter does not answer.
  virtual std::optional<std::uint8_t> CharacterRows() = 0;
  // 12h/10h: empty when the adapter does not answer (CGA, MCGA, monochrome adapter).
  virtual std::optional<EgaInformation> GetEgaInformation() = 0;
  // 12h/30h: 0 = 200, 1 = 350, 2 = 400 scan lines for the next text mode set.
  virtual void SelectScanLines(std::uint8_t value) = 0;
  // 1Bh: empty when the adapter does not answer.
  virtual std::optional<FunctionalityState> GetFunctionalityState() = 0;

  // ---- BIOS data area and ROM ----

  // Bytes of segment 0x0040. The cursor words (kBiosCursorWords + 2 * page) are the adapter's
  // record of the cursor: the console writes them directly after storing characters, so a write to
  // either byte of a page's word moves that page's cursor exactly as SetCursorPosition would, and
  // GetCursor reads them back. A column equal to the width (the pending wrap after the last
  // column) is kept as it is, never clamped or wrapped.
  virtual std::uint8_t ReadBiosData(std::uint16_t offset) = 0;
  virtual void WriteBiosData(std::uint16_t offset, std::uint8_t value) = 0;
  // The machine model byte at 0xF000:0xFFFE.
  virtual std::uint8_t MachineModel() = 0;

  // ---- Keyboard BIOS (interrupt 16h) ----

  // 01h or 11h: is a key waiting? Never removes it. Each call is one keyboard-status request; the
  // back end counts them and may pace them in time (never in number).
  virtual bool KeyWaiting(KeyboardServices services) = 0;
  // KeyWaiting repeated up to `limit` times (below 2^32) for as long as it finds no key, as one
  // sleep: the requests are counted and paced as those calls would be, and the sleep ends at the
  // last one's time or when a key comes. Returns how many were made, each of which found no key;
  // the request after them is the caller's own KeyWaiting, which finds a key that came. A back
  // end that cannot stand for the requests so (unpaced, or with input half read) makes none and
  // returns 0 at once; the caller then makes its requests one by one.
  virtual std::uint64_t RepeatKeyWaiting(KeyboardServices services, std::uint64_t limit) = 0;
  // 00h or 10h: take the next key out of the buffer; waits when none is there. The Ctrl-Break key
  // is the pair 0, 0.
  virtual KeyCode ReadKey(KeyboardServices services) = 0;

  // ---- Display memory and ports ----

  // Stores character/attribute pairs into the text display buffer (segment 0xB800, or 0xB000 in
  // mode 7) from `byteOffset` on: cells[0] is the character of the first cell, cells[1] its
  // attribute, and so on. The back end shows them at once.
  virtual void StoreCells(std::uint16_t byteOffset, std::span<const std::uint8_t> cells) = 0;
  // The whole 64 KiB segment at 0xA000. Bytes 0 to 63,999 are shown as 320x200 pixels in mode
  // 0x13; the rest is display memory that is not shown. Writes through the span are shown at the
  // latest at the next service call.
  virtual std::span<std::uint8_t> FrameSegment() = 0;
  virtual void OutByte(std::uint16_t port, std::uint8_t value) = 0;
  virtual std::uint8_t InByte(std::uint16_t port) = 0;
};

}  // namespace vek
