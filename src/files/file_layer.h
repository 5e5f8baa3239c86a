// The file layer: the open-file table, byte access for the palette file, the picture loader, and
// the two text operations that turn a byte read into a number.
//
// Every name passes the FileName rules (files/file_name.h) before the machine sees it. Every
// failure is a RunTimeError raised at the caller's location; the layer keeps no error state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <source_location>
#include <span>
#include <string>
#include <vector>

#include "platform/machine.h"
#include "values/text.h"

namespace vek {

// Entry modes of the open-file table.
inline constexpr std::uint8_t kFileModeInput = 1;    // the picture loader's read-only input
inline constexpr std::uint8_t kFileModeBinary = 32;  // byte access

// The file number the picture loader reserves for itself; the program's numbers are 1 to 255.
inline constexpr std::int16_t kLoaderFileNumber = 0;

// The largest FilePosition; a read that would move past it fails with 63.
inline constexpr std::uint32_t kMaxFilePosition = 2147483647u;

// One entry of the open-file table, its fields in the table's order.
struct OpenFileEntry {
  std::uint8_t number = 0;         // 1 to 255 for the program's files, 0 for the loader's file
  std::uint8_t mode = 0;           // kFileModeBinary or kFileModeInput
  int handle = -1;                 // the machine's file handle
  bool deviceFlag = false;         // the handle turned out to be a character device
  bool endOfFile = false;          // the last read found fewer bytes than it asked for
  std::uint16_t recordLength = 1;  // 1 in byte-access mode
  std::uint32_t filePosition = 0;  // where the next read starts, counted from 0
  std::string name;                // the completed name the file was opened under
};

// The OpenFileTable and its operations.
class FileLayer {
 public:
  explicit FileLayer(Machine& machine);
  FileLayer(const FileLayer&) = delete;
  FileLayer& operator=(const FileLayer&) = delete;

  // The smallest number from 1 up that no entry uses. Never fails.
  std::int16_t FreeFileNumber() const;

  // Opens `name` for byte access under `number` (1 to 255). A missing file is created empty and
  // then opened; access that is refused falls back to write-only, then to read-only.
  // 52 for a bad number, 55 for a number in use, 64/68/52 from the name rules, 76 for a missing
  // directory, 70 for a sharing or lock conflict, 67 when the directory is full, 75 otherwise.
  void OpenBinary(const Text& name, std::int16_t number,
                  std::source_location where = std::source_location::current());

  // Reads buffer.size() bytes at the entry's FilePosition with one read request. A short read
  // fills the rest with zeros and sets the end-of-file flag; a full read clears it.
  // 52 for a number with no open file, 54 for a file not open for byte access, 63 when the
  // position cannot be set or would pass kMaxFilePosition, 70/75 when the read is refused.
  void ReadBytes(std::int16_t number, std::span<std::uint8_t> buffer,
                 std::source_location where = std::source_location::current());

  // Closes each listed number that is open and passes over the others silently; an empty list
  // closes every open file. The entry is freed even when the machine refuses the close, which
  // then fails with 70 or 75.
  void CloseFile(std::span<const std::int16_t> numbers,
                 std::source_location where = std::source_location::current());

  // The orderly end: closes every open file and never raises.
  void CloseAll();

  // The picture loader: copies the data block of a memory-image file (7-byte header, then
  // `length` data bytes) to loadSegment:offset, or to the header's source address when no offset
  // is given. Segment 0xA000 is the machine's frame-buffer segment; any other segment is a
  // 64 KiB scratch segment of this layer. The file is open under number 0 only during the call
  // and is closed on every path. A device name gives 5, a missing directory 76, a sharing or lock
  // conflict 70, other refused access 75, any other open failure 53; a short header, short data
  // or a refused read give 54 after the close, with the bytes that arrived left in place.
  void LoadMemoryImage(const Text& name, std::uint16_t offset, bool offsetGiven,
                       std::uint16_t loadSegment,
                       std::source_location where = std::source_location::current());

  // The entry open under `number`, or nullptr.
  const OpenFileEntry* Find(std::int16_t number) const;

  // The segment that loads to a segment other than 0xA000 go to (all zeros until one does).
  std::span<const std::uint8_t> ScratchSegment() const;

 private:
  OpenFileEntry* FindEntry(std::int16_t number);
  void FreeEntry(std::int16_t number);

  Machine& machine_;
  std::vector<OpenFileEntry> table_;   // in the order the files were opened
  std::vector<std::uint8_t> scratch_;  // kFrameSegmentBytes once a load has needed it
};

// A new intermediate text of exactly buffer.size() bytes copied from the buffer; nothing is
// trimmed. 14 when the string space is full.
Text FixedBufferText(StringSpace& space, std::span<const std::uint8_t> buffer,
                     std::source_location where = std::source_location::current());

// The code 0 to 255 of the first byte of `text`; 5 for an empty text. An intermediate value passed
// here is released when the full expression ends.
std::int16_t CharacterCode(const Text& text,
                           std::source_location where = std::source_location::current());

}  // namespace vek
