// DOS file services on the host's file system, shared by both back ends.
//
// Drive C: is the host root and its current directory is the host's working directory. Completed
// DOS paths ("C:\DIR\NAME.EXT", upper case) are mapped part by part, each part found
// case-insensitively among the host directory's entries; a part that is not found keeps the
// spelling it was given (so a created file takes the completed upper-case name). Handles are host
// file descriptors.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/machine.h"

namespace vek {

class HostFiles {
 public:
  DosResult<int> OpenFile(std::string_view dosPath, FileAccess access, FileSharing sharing);
  DosResult<int> CreateFile(std::string_view dosPath);
  DosError CloseFile(int handle);
  DosResult<std::size_t> ReadFile(int handle, std::span<std::uint8_t> buffer);
  DosError SeekFile(int handle, std::uint32_t offsetFromStart);
  std::uint8_t CurrentDrive() const { return 2; }
  std::optional<std::string> CurrentDirectory(std::uint8_t drive) const;
  DosError ExtendedError() const { return lastError_; }
  // Closes every handle this object opened and that is still open.
  void CloseAll();

  // Device information of any host descriptor: a character device counts as a device, and as the
  // console when `consoleIsCharacterDevice` says so for this back end.
  static DeviceInformation Describe(int handle, bool consoleIsCharacterDevice);

  // The host path that a completed DOS path names (for tests and tools).
  static std::optional<std::string> HostPath(std::string_view dosPath);

 private:
  DosError lastError_ = DosError::None;
  std::uint64_t openHandles_[4] = {};  // bit set of the descriptors below 256 that are open here
};

}  // namespace vek
