// A Machine for the file-layer tests: the file services are the host's (HostFiles), the DOS
// version, drive and current directory can be set, any file request can be made to fail with a
// chosen DOS error, and every request is recorded. The other services only keep what they are
// given. It includes no test framework, so fuzz targets use it too.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/host/host_files.h"
#include "platform/machine.h"

namespace vek::testing {

// Notes each file request, then either answers it with the error a test has chosen or passes it to
// the HostFiles member. An injected error keeps the request from the host, except for a close,
// which is carried out first. That error is remembered and answered by ExtendedError until a later
// file request gets through to the host, after which the host's own error counts again. The
// remaining services return fixed values, do nothing, or give back what was last set, so no
// hardware or keyboard is needed.
class FakeMachine : public Machine {
 public:
  struct OpenRequest {
    std::string path;
    FileAccess access;
    FileSharing sharing;
  };

  // ---- what a test sets ----
  DosVersion version{6, 22};
  // Replaces the host's working directory as the current directory of C:.
  std::optional<std::string> currentDirectory;
  // An open with this access fails with the error, before the host sees it.
  std::map<FileAccess, DosError> openErrors;
  // Applies to every create while it is set; the path is still added to creates.
  std::optional<DosError> createError;
  std::optional<DosError> readError;  // after readsBeforeError reads that succeed
  // Counts reads on the whole machine, not for one handle. With 2, the first two reads reach the
  // host and the third and later ones fail; with 0, the first one fails.
  std::size_t readsBeforeError = 0;
  std::optional<DosError> seekError;
  std::optional<DosError> closeError;  // the handle is closed all the same
  // What function 59h answers after an injected failure.
  std::optional<DosError> extendedError;
  // When set, every handle reports as a device, even one that belongs to an ordinary file.
  bool handlesAreDevices = false;

  // ---- what a test reads ----
  std::vector<OpenRequest> opens;
  std::vector<std::string> creates;
  // Holds the size asked for, not the number of bytes read. Its length is also the read count
  // behind readsBeforeError, so clearing it starts that count again.
  std::vector<std::size_t> readSizes;
  std::vector<std::uint32_t> seeks;
  std::vector<int> rawHandles;
  // Must be empty once the code under test has closed all it opened; failed opens and creates add
  // nothing.
  std::set<int> openHandles;  // handles handed out and not closed yet
  // Written with the vector's constructor, because braces would be read as a list of two elements.
  std::vector<std::uint8_t> frame = std::vector<std::uint8_t>(kFrameSegmentBytes, 0);

  HostFiles files;

  // A command tail that holds just the closing carriage return, so no arguments.
  std::string_view CommandLineText() override { return "\r"; }
  DosVersion Version() override { return version; }
  std::uint16_t AvailableParagraphs() override { return 0xFFFF; }
  std::uint32_t GetInterruptVector(std::uint8_t number) override { return vectors_[number]; }
  void SetInterruptVector(std::uint8_t number, std::uint32_t value) override {
    vectors_[number] = value;
  }
  bool BreakChecking() override { return breakChecking_; }
  void SetBreakChecking(bool on) override { breakChecking_ = on; }
  DeviceInformation GetDeviceInformation(int handle) override {
    if (handlesAreDevices) return {true, false, false};
    return HostFiles::Describe(handle, HostFiles::CharacterDevices::AreTheConsole);
  }
  void SetDeviceRaw(int handle) override { rawHandles.push_back(handle); }
  void DirectConsoleOutput(std::uint8_t byte) override { console.push_back(byte); }
  // Appends to the same buffer as DirectConsoleOutput, so text from both ways stays in the order
  // it was written. It reports success every time.
  bool WriteStandardOutput(std::string_view bytes) override {
    console.insert(console.end(), bytes.begin(), bytes.end());
    return true;
  }
  std::optional<std::uint8_t> ReadStandardInput() override { return std::nullopt; }
  void DiscardKeysAndWait() override {}

  DosResult<int> OpenFile(std::string_view dosPath, FileAccess access,
                          FileSharing sharing) override {
    // Recorded before any error is injected, so refused opens are seen as well. The path is
    // copied, since the view may not outlive the call.
    opens.push_back({std::string(dosPath), access, sharing});
    // The error depends on the access alone. With one set for a single access, a second attempt
    // with another access still reaches the host.
    if (const auto it = openErrors.find(access); it != openErrors.end()) {
      return Injected<int>(it->second);
    }
    return Track(files.OpenFile(dosPath, access, sharing));
  }
  DosResult<int> CreateFile(std::string_view dosPath) override {
    creates.emplace_back(dosPath);
    if (createError) return Injected<int>(*createError);
    return Track(files.CreateFile(dosPath));
  }
  DosError CloseFile(int handle) override {
    // Removed before the outcome is known, because the handle is gone even when the close reports
    // an error.
    openHandles.erase(handle);
    // The host closes first, so an injected error leaks no host handle; the host's own result is
    // then dropped.
    const DosError closed = files.CloseFile(handle);
    if (closeError) return Remember(*closeError);
    injected_.reset();
    return closed;
  }
  DosResult<std::size_t> ReadFile(int handle, std::span<std::uint8_t> buffer) override {
    readSizes.push_back(buffer.size());
    // The present read is already counted in readSizes, hence "greater than": with
    // readsBeforeError at 1, the second read makes 2 > 1 and fails.
    if (readError && readSizes.size() > readsBeforeError) {
      return Injected<std::size_t>(*readError);
    }
    // Cleared before the host is asked, so if this read fails there, ExtendedError answers with
    // the host's error and not with an old injected one.
    injected_.reset();
    return files.ReadFile(handle, buffer);
  }
  DosError SeekFile(int handle, std::uint32_t offsetFromStart) override {
    seeks.push_back(offsetFromStart);
    if (seekError) return Remember(*seekError);
    injected_.reset();
    return files.SeekFile(handle, offsetFromStart);
  }
  std::uint8_t CurrentDrive() override { return files.CurrentDrive(); }
  std::optional<std::string> CurrentDirectory(std::uint8_t drive) override {
    // Drives count from 0 for A:, so 2 is C:. Other drives are answered by the host even when a
    // directory is set.
    if (currentDirectory && drive == 2) return currentDirectory;
    return files.CurrentDirectory(drive);
  }
  DosError ExtendedError() override {
    if (injected_) return extendedError.value_or(*injected_);
    return files.ExtendedError();
  }
  void DiskReset() override {}

  // Changes the mode number alone; the other values of the mode keep what they had.
  void SetMode(std::uint8_t mode) override { mode_.mode = mode; }
  VideoMode GetMode() override { return mode_; }
  void SetCursorShape(std::uint16_t shape) override { cursor_.shape = shape; }
  // The page is ignored: all pages share one cursor.
  void SetCursorPosition(std::uint8_t, std::uint8_t row, std::uint8_t column) override {
    cursor_.row = row;
    cursor_.column = column;
  }
  CursorState GetCursor(std::uint8_t) override { return cursor_; }
  void ScrollUp(std::uint8_t, std::uint8_t, std::uint8_t, std::uint8_t, std::uint8_t,
                std::uint8_t) override {}
  void WriteCharacter(std::uint8_t, std::uint8_t, std::uint8_t, std::uint16_t) override {}
  void SetBorder(std::uint8_t) override {}
  void SetPaletteRegisters(std::span<const std::uint8_t, 17>) override {}
  void SetColourBlock(std::uint8_t, std::span<const std::uint8_t>) override {}
  void LoadFont8x8() override {}
  std::optional<std::uint8_t> CharacterRows() override { return 25; }
  std::optional<EgaInformation> GetEgaInformation() override { return EgaInformation{}; }
  void SelectScanLines(std::uint8_t) override {}
  std::optional<FunctionalityState> GetFunctionalityState() override {
    return FunctionalityState{};
  }
  // The mask keeps the index inside the 256 bytes, so offsets with the same low byte, such as
  // 0x0049 and 0x0149, share one cell. WriteBiosData masks the same way, so a value is read back
  // where it was put.
  std::uint8_t ReadBiosData(std::uint16_t offset) override { return bios_[offset & 0xFF]; }
  void WriteBiosData(std::uint16_t offset, std::uint8_t value) override {
    bios_[offset & 0xFF] = value;
  }
  std::uint8_t MachineModel() override { return 0xFC; }
  bool KeyWaiting(KeyboardServices) override { return false; }
  std::uint64_t RepeatKeyWaiting(KeyboardServices, std::uint64_t) override { return 0; }
  // Answers at once with Enter although KeyWaiting reports no key. Code that reads a key does not
  // block, but a loop that waits for KeyWaiting to turn true would not end.
  KeyCode ReadKey(KeyboardServices) override { return {0x0D, 0x1C}; }
  void StoreCells(std::uint16_t, std::span<const std::uint8_t>) override {}
  // Gives a view of frame itself, so writes are visible to the test directly; frame must not be
  // resized while the view is in use.
  std::span<std::uint8_t> FrameSegment() override { return frame; }
  void OutByte(std::uint16_t, std::uint8_t) override {}
  std::uint8_t InByte(std::uint16_t) override { return 0; }

  std::vector<std::uint8_t> console;

 private:
  // For requests that return a value: the value is the type's zero, and the error is kept for
  // ExtendedError.
  template <typename T>
  DosResult<T> Injected(DosError error) {
    injected_ = error;
    return {T{}, error};
  }
  // The same for requests that return just an error.
  DosError Remember(DosError error) {
    injected_ = error;
    return error;
  }
  DosResult<int> Track(DosResult<int> result) {
    // Cleared for a failed host request too, so that ExtendedError then asks the host for the
    // reason.
    injected_.reset();
    if (result.ok()) openHandles.insert(result.value);
    return result;
  }

  std::optional<DosError> injected_;
  // One entry for each value of an 8-bit number, so no index can fall outside.
  std::array<std::uint32_t, 256> vectors_{};
  std::array<std::uint8_t, 256> bios_{};
  bool breakChecking_ = true;
  VideoMode mode_;
  CursorState cursor_;
};

}  // namespace vek::testing
