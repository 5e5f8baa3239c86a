// The machine file: one emulated PC kept in a file, mapped shared so that a monitor sees its
// screen live, exactly as a monitor shows a real adapter's memory.
//
// A run of the program holds the file's run lock (an OFD lock on byte 0) for its whole length, so
// runs never interleave. The keyboard ring has its own discipline: key pushers serialise among
// themselves with the keyboard lock (byte 1) and never need the run lock, and the run takes keys
// without any lock (it is the ring's only consumer). Both sides sleep on a futex word in the file
// when they must wait, for a key or for room.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/host/host_error.h"
#include "platform/machine.h"
#include "platform/pc/keys.h"

namespace vek {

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

// A machine file cut short while it is mapped faults on the next access; the process then ends
// with one line on stderr that names it, exit 1. `restore` (async-signal-safe; nullptr for
// none) runs first, so that a program can put back what it changed, such as a terminal's modes.
void SetCutShortRestore(void (*restore)());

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
  std::uint32_t reserved2;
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

enum class MachineAccess : std::uint8_t {
  ReadOnly,  // a monitor: reads everything, changes nothing, never waits
  Keyboard,  // a key pusher: the keyboard ring only, never waits for a run
  Run,       // a run: everything, holding the run lock for the object's lifetime
};

// One open machine file (or an in-memory machine), with its mapping and its locks. Movable.
class MachineFile {
 public:
  // A run on the file at `path`: a missing file is created powered on with `settingsIfCreated`
  // (its directory must be the user's own); then the run lock is taken, waiting while another
  // run holds it. Throws MachineFileError for a file of the wrong size, magic or version (left
  // exactly as it was) and for any host failure.
  static MachineFile OpenForRun(const std::string& path,
                                const MachineSettings& settingsIfCreated = {});
  // A monitor: created powered on when missing, then mapped read-only, without any lock.
  static MachineFile OpenReadOnly(const std::string& path);
  // A key pusher: created powered on when missing; only the keyboard ring may be changed.
  static MachineFile OpenForKeyboard(const std::string& path);
  // Power on: the file at `path` becomes a freshly started machine with `settings`. An existing
  // machine file is re-initialised in place under the run lock (waiting for a running program to
  // end), so monitors keep their view; a file that is empty or carries the machine-file magic
  // with another size or version is replaced; any other existing file is refused and left alone.
  // The result holds the run lock.
  static MachineFile PowerOnFile(const std::string& path, const MachineSettings& settings);
  // A machine in anonymous shared memory, powered on, for in-process tests. Access is Run; there
  // are no locks, so at most one thread may push keys at a time.
  static MachineFile InMemory(const MachineSettings& settings);

  MachineFile(MachineFile&& other) noexcept;
  MachineFile& operator=(MachineFile&& other) noexcept;
  MachineFile(const MachineFile&) = delete;
  MachineFile& operator=(const MachineFile&) = delete;
  ~MachineFile();

  // The machine's contents. Only a run may change them (outside the keyboard ring, which has
  // its own operations below); a monitor's mapping is read-only, and a write through it faults.
  const MachineRecord& Record() const { return *record_; }
  MachineRecord& Record() { return *record_; }
  MachineAccess Access() const { return access_; }
  const std::string& Path() const { return path_; }  // empty for an in-memory machine
  // The counters, read atomically (a run may be counting while a monitor reads).
  std::uint64_t KeyboardPolls() const;
  std::uint64_t Bells() const;

  // ---- keyboard ring ----

  // Appends a key; when the ring is full, sleeps until the run makes room. No key is dropped
  // and none is delivered twice. Needs Keyboard or Run access.
  void PushKey(KeyCode key);
  // The keys waiting (a monitor may ask).
  std::uint32_t KeysWaiting() const;
  // The next key without taking it. Run access only (the run is the only consumer).
  std::optional<KeyCode> PeekKey() const;
  // Takes the next key. Run access only.
  std::optional<KeyCode> TakeKey();
  // Throws every waiting key away. Run access only.
  void DiscardKeys();
  // Sleeps until a key waits. Run access only.
  void WaitForKey();

 private:
  MachineFile(int fd, MachineRecord* record, std::size_t mappedBytes, MachineAccess access,
              std::string path);
  static MachineFile Open(const std::string& path, int openFlags, MachineAccess access,
                          const MachineSettings& settingsIfCreated);
  void Release();
  void WakeKeyboardWaiters();

  int fd_ = -1;  // -1 for an in-memory machine
  MachineRecord* record_ = nullptr;
  std::size_t mappedBytes_ = 0;
  MachineAccess access_ = MachineAccess::ReadOnly;
  std::string path_;
};

}  // namespace vek
