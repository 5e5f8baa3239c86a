/*
 * Opens, reads and closes files through the machine's DOS services, keeping a table entry for each
 * open file and turning refused requests into numbered failures. OpenBinary adds an entry,
 * ReadBytes finds it by number and reads from the position kept there, and CloseFile frees it
 * before closing the handle. LoadMemoryImage opens, reads and closes within one call and puts its
 * data in the frame buffer or the scratch segment. When a refusal is reported, device errors are
 * tested before sharing conflicts and general refusals.
 */
#include "files/file_layer.h"

#include <algorithm>
#include <optional>
#include <string_view>

#include "failures/run_time_error.h"
#include "files/file_name.h"

namespace vek {
namespace {

constexpr std::uint16_t kFrameBufferSegment = 0xA000;
constexpr std::size_t kHeaderBytes = 7;

// The host has no critical-error interrupt. What DOS would have reported through it arrives as an
// error of the request instead, and is reported as the critical-error table says: a drive that does
// not exist is an invalid unit (68), a read fault or any other device failure 57.
std::optional<FailureCode> CriticalErrorCode(DosError error) {
  switch (error) {
    case DosError::InvalidDrive:
      return kDeviceUnavailable;
    case DosError::ReadFault:
      return kDeviceIoError;
    // DosError::None lands here too, so an empty result does not mean success; callers test for
    // that separately.
    default:
      return std::nullopt;
  }
}

bool IsSharingConflict(DosError error) {
  return error == DosError::SharingViolation || error == DosError::LockViolation;
}

// A refused request is a sharing or lock conflict when DOS says so in the error itself or, after
// "access denied", in the extended error.
bool IsSharingConflict(DosError error, Machine& machine) {
  // DOS keeps extended details for the latest failure only, so this must be asked before another
  // request is made.
  return IsSharingConflict(error) ||
         (error == DosError::AccessDenied && IsSharingConflict(machine.ExtendedError()));
}

// A refused read or close: 70 for a sharing or lock conflict, 75 otherwise.
[[noreturn]] void RaiseRefusal(DosError error, Machine& machine, std::source_location where) {
  if (const std::optional<FailureCode> critical = CriticalErrorCode(error)) {
    RaiseRunTimeError(*critical, where);
  }
  RaiseRunTimeError(IsSharingConflict(error, machine) ? kPermissionDenied : kPathFileAccessError,
                    where);
}

// Number 0 is excluded because the picture loader's entry uses it.
bool IsProgramNumber(std::int16_t number) { return number >= 1 && number <= 255; }

}  // namespace

FileLayer::FileLayer(Machine& machine) : machine_(machine) {}

const OpenFileEntry* FileLayer::Find(std::int16_t number) const {
  for (const OpenFileEntry& entry : table_) {
    if (entry.number == number) return &entry;
  }
  return nullptr;
}

// The pointer is good only until table_ next gains or loses an entry.
OpenFileEntry* FileLayer::FindEntry(std::int16_t number) {
  if (number < 0 || number > 255) return nullptr;
  for (OpenFileEntry& entry : table_) {
    if (entry.number == number) return &entry;
  }
  return nullptr;
}

void FileLayer::FreeEntry(std::int16_t number) {
  std::erase_if(table_, [number](const OpenFileEntry& entry) { return entry.number == number; });
}

// Gaps are reused: with 1, 2 and 4 open the result is 3. With 1 to 255 all in use it is 256, which
// OpenBinary refuses with 52. Nothing is reserved, so a second call before an open gives the same
// number.
std::int16_t FileLayer::FreeFileNumber() const {
  std::int16_t number = 1;
  while (Find(number) != nullptr) ++number;
  return number;
}

std::span<const std::uint8_t> FileLayer::ScratchSegment() const { return scratch_; }

// The name is checked before the number, so a call wrong in both reports the name. The entry is
// added last, so a failed call leaves the table unchanged, though a file created on the way
// remains.
void FileLayer::OpenBinary(const Text& name, std::int16_t number, std::source_location where) {
  std::string path = FileName(name.Bytes(), machine_, FileNameUse::OpenBinary, where);
  if (!IsProgramNumber(number)) RaiseRunTimeError(kBadFileNameOrNumber, where);
  if (FindEntry(number) != nullptr) RaiseRunTimeError(kFileAlreadyOpen, where);

  DosResult<int> opened =
      machine_.OpenFile(path, FileAccess::ReadWrite, FileSharing::Compatibility);
  if (opened.error == DosError::FileNotFound) {
    // The only way this system makes a file: an empty one, closed and opened again.
    const DosResult<int> created = machine_.CreateFile(path);
    if (!created.ok()) {
      if (const std::optional<FailureCode> critical = CriticalErrorCode(created.error)) {
        RaiseRunTimeError(*critical, where);
      }
      if (created.error == DosError::PathNotFound) RaiseRunTimeError(kPathNotFound, where);
      // DOS before version 3 has no extended error to tell the causes apart, so there a plain
      // access denied counts as a full directory. From version 3 on it gives 75 unless the
      // extended error says DirectoryFull.
      const bool directoryFull =
          created.error == DosError::DirectoryFull ||
          machine_.ExtendedError() == DosError::DirectoryFull ||
          (created.error == DosError::AccessDenied && machine_.Version().major < 3);
      RaiseRunTimeError(directoryFull ? kTooManyFiles : kPathFileAccessError, where);
    }
    if (const DosError closed = machine_.CloseFile(created.value); closed != DosError::None) {
      RaiseRefusal(closed, machine_, where);
    }
    opened = machine_.OpenFile(path, FileAccess::ReadWrite, FileSharing::Compatibility);
  }
  // A file that may not be written is opened write-only, then read-only, the last attempt.
  if (opened.error == DosError::AccessDenied) {
    opened = machine_.OpenFile(path, FileAccess::WriteOnly, FileSharing::Compatibility);
  }
  // Tests the write-only attempt, so read-only is tried only after both earlier ones were denied.
  // A SharingViolation returned directly skips the fallbacks and ends as 70 below.
  if (opened.error == DosError::AccessDenied) {
    opened = machine_.OpenFile(path, FileAccess::ReadOnly, FileSharing::Compatibility);
  }
  if (!opened.ok()) {
    if (const std::optional<FailureCode> critical = CriticalErrorCode(opened.error)) {
      RaiseRunTimeError(*critical, where);
    }
    if (opened.error == DosError::PathNotFound) RaiseRunTimeError(kPathNotFound, where);
    RaiseRunTimeError(
        IsSharingConflict(opened.error, machine_) ? kPermissionDenied : kPathFileAccessError,
        where);
  }

  OpenFileEntry entry;
  entry.number = static_cast<std::uint8_t>(number);
  entry.mode = kFileModeBinary;
  entry.handle = opened.value;
  // Raw mode keeps DOS from acting on control characters such as Ctrl-Z, so a device's bytes
  // arrive unchanged.
  if (machine_.GetDeviceInformation(opened.value).isDevice) {
    entry.deviceFlag = true;
    machine_.SetDeviceRaw(opened.value);
  }
  entry.recordLength = 1;
  entry.filePosition = 0;
  entry.endOfFile = false;
  entry.name = std::move(path);
  table_.push_back(std::move(entry));
}

void FileLayer::ReadBytes(std::int16_t number, std::span<std::uint8_t> buffer,
                          std::source_location where) {
  OpenFileEntry* entry = FindEntry(number);
  if (entry == nullptr) RaiseRunTimeError(kBadFileNameOrNumber, where);
  if (entry->mode != kFileModeBinary) RaiseRunTimeError(kBadFileMode, where);

  // The entry's position is the one that counts, whatever else moved the host's.
  if (const DosError moved = machine_.SeekFile(entry->handle, entry->filePosition);
      moved != DosError::None) {
    if (const std::optional<FailureCode> critical = CriticalErrorCode(moved)) {
      RaiseRunTimeError(*critical, where);
    }
    RaiseRunTimeError(kBadRecordNumber, where);
  }
  const DosResult<std::size_t> read = machine_.ReadFile(entry->handle, buffer);
  if (!read.ok()) RaiseRefusal(read.error, machine_, where);

  // The clamp keeps the count, used below as the start of the zero fill, inside the buffer.
  const std::size_t count = std::min(read.value, buffer.size());
  // Written as a subtraction so that nothing can wrap: the position starts at 0 and passes this
  // test before each advance, so it never exceeds the maximum. On failure the buffer already holds
  // the new bytes, but the position and end-of-file flag are unchanged.
  if (count > kMaxFilePosition - entry->filePosition) RaiseRunTimeError(kBadRecordNumber, where);
  entry->filePosition += static_cast<std::uint32_t>(count);
  // A 768-byte request that gets 700 bytes zeroes the last 68, advances the position by 700 and
  // sets the flag. A read ending exactly at the end of the file leaves it clear.
  if (count < buffer.size()) {
    std::fill(buffer.begin() + static_cast<std::ptrdiff_t>(count), buffer.end(), std::uint8_t{0});
    entry->endOfFile = true;
  } else {
    entry->endOfFile = false;
  }
}

void FileLayer::CloseFile(std::span<const std::int16_t> numbers, std::source_location where) {
  // A separate list is needed because freeing entries while looping over table_ would invalidate
  // the loop.
  std::vector<std::int16_t> targets(numbers.begin(), numbers.end());
  if (targets.empty()) {
    for (const OpenFileEntry& entry : table_) targets.push_back(entry.number);
  }
  for (std::int16_t number : targets) {
    const OpenFileEntry* entry = FindEntry(number);
    // Also covers a number listed twice, whose entry is gone the second time.
    if (entry == nullptr) continue;
    // Copied out first, since FreeEntry destroys what the pointer refers to.
    const int handle = entry->handle;
    FreeEntry(number);
    if (const DosError closed = machine_.CloseFile(handle); closed != DosError::None) {
      // Leaves the loop, so files listed after the refused one stay open.
      RaiseRefusal(closed, machine_, where);
    }
  }
}

void FileLayer::CloseAll() {
  // Results are ignored so that one refused close does not stop the rest.
  for (const OpenFileEntry& entry : table_) machine_.CloseFile(entry.handle);
  table_.clear();
}

void FileLayer::LoadMemoryImage(const Text& name, std::uint16_t offset, bool offsetGiven,
                                std::uint16_t loadSegment, std::source_location where) {
  std::string path = FileName(name.Bytes(), machine_, FileNameUse::PictureLoader, where);
  // The entry for number 0 exists only while a load runs, so this refuses a load begun inside
  // another.
  if (FindEntry(kLoaderFileNumber) != nullptr) RaiseRunTimeError(kFileAlreadyOpen, where);

  // Sharing modes came with DOS 3; earlier versions get the compatibility mode.
  const FileSharing sharing =
      machine_.Version().major >= 3 ? FileSharing::DenyWrite : FileSharing::Compatibility;
  const DosResult<int> opened = machine_.OpenFile(path, FileAccess::ReadOnly, sharing);
  if (!opened.ok()) {
    if (const std::optional<FailureCode> critical = CriticalErrorCode(opened.error)) {
      RaiseRunTimeError(*critical, where);
    }
    if (opened.error == DosError::PathNotFound) RaiseRunTimeError(kPathNotFound, where);
    // Must precede the AccessDenied test, because a conflict can arrive as access denied with the
    // detail in the extended error.
    if (IsSharingConflict(opened.error, machine_)) RaiseRunTimeError(kPermissionDenied, where);
    if (opened.error == DosError::AccessDenied) RaiseRunTimeError(kPathFileAccessError, where);
    RaiseRunTimeError(kFileNotFound, where);
  }
  OpenFileEntry entry;
  entry.number = kLoaderFileNumber;
  entry.mode = kFileModeInput;
  entry.handle = opened.value;
  entry.name = std::move(path);
  table_.push_back(std::move(entry));

  // From here the file is closed before any report: the failure is remembered, not raised.
  bool failed = false;
  // Kept apart from failed so that a device error is reported under its own number instead of as
  // 54.
  DosError critical = DosError::None;
  std::uint8_t header[kHeaderBytes] = {};
  const DosResult<std::size_t> headerRead = machine_.ReadFile(opened.value, header);
  if (!headerRead.ok() || headerRead.value < kHeaderBytes) {
    failed = true;
    if (CriticalErrorCode(headerRead.error)) critical = headerRead.error;
  } else {
    // Header words are stored low byte first: bytes 00 A0 give segment 0xA000.
    const std::uint16_t sourceSegment = static_cast<std::uint16_t>(header[1] | header[2] << 8);
    const std::uint16_t sourceOffset = static_cast<std::uint16_t>(header[3] | header[4] << 8);
    const std::size_t length = static_cast<std::size_t>(header[5] | header[6] << 8);
    // Segment and offset switch together, so loadSegment is ignored when no offset is given.
    const std::uint16_t segmentNumber = offsetGiven ? loadSegment : sourceSegment;
    const std::size_t start = offsetGiven ? offset : sourceOffset;

    std::span<std::uint8_t> segment;
    if (segmentNumber == kFrameBufferSegment) {
      segment = machine_.FrameSegment();
    } else {
      // Zero-filled on first use only; later loads overlay what is there, whichever segment number
      // they name.
      scratch_.resize(kFrameSegmentBytes);
      segment = scratch_;
    }
    // The data stays inside its 64 KiB segment: what would run past its end is not read, and the
    // load counts as short.
    segment = segment.first(std::min(segment.size(), kFrameSegmentBytes));
    // With start 0xFF00 and length 0x200, room is 0x100: 256 bytes are read and the load is marked
    // failed.
    const std::size_t room = start < segment.size() ? segment.size() - start : 0;
    const std::size_t wanted = std::min(length, room);
    if (wanted < length) failed = true;
    if (wanted > 0) {
      const DosResult<std::size_t> dataRead =
          machine_.ReadFile(opened.value, segment.subspan(start, wanted));
      if (!dataRead.ok() || dataRead.value < wanted) failed = true;
      if (!dataRead.ok() && CriticalErrorCode(dataRead.error)) critical = dataRead.error;
    }
  }

  // Freed before the close, so a refused close cannot leave number 0 occupied and block later
  // loads.
  FreeEntry(kLoaderFileNumber);
  const DosError closed = machine_.CloseFile(opened.value);
  // One failure is raised at most: a device error while reading outranks a refused close, which
  // outranks 54 for short data.
  if (critical != DosError::None) RaiseRunTimeError(*CriticalErrorCode(critical), where);
  if (closed != DosError::None) RaiseRefusal(closed, machine_, where);
  if (failed) RaiseRunTimeError(kBadFileMode, where);
}

Text FixedBufferText(StringSpace& space, std::span<const std::uint8_t> buffer,
                     std::source_location where) {
  // The explicit length carries zero bytes into the text, including the tail that ReadBytes fills
  // after a short read.
  return space.Make(std::string_view(reinterpret_cast<const char*>(buffer.data()), buffer.size()),
                    where);
}

std::int16_t CharacterCode(const Text& text, std::source_location where) {
  if (text.Empty()) RaiseRunTimeError(kIllegalFunctionCall, where);
  // The cast keeps bytes above 127 positive where char is signed: 0xE9 gives 233, not -23.
  return static_cast<std::uint8_t>(text.Bytes().front());
}

}  // namespace vek
