// VirtualMachine: the Machine as a persistent emulated PC in a machine file. The video BIOS acts
// as the BIOS of the configured adapter class does, the screen is the text buffer and frame
// segment of the file, the keyboard is the file's key ring, and DOS's files are the host's.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/host/host_files.h"
#include "platform/machine.h"
#include "platform/virtual/machine_file.h"
#include "platform/host/poll_pacer.h"
#include "platform/host/standard_handles.h"

namespace vek {

// Fills `record` as the machine is right after power-on with `settings`: the start-up text mode
// set (with the 8x8 font for 43 or 50 rows), a blank screen in attribute 0x07, the cursor at the
// top left with the standard shape, the standard colours, an empty keyboard.
void PowerOn(MachineRecord& record, const MachineSettings& settings);

// What stands behind DOS's standard handles 0 and 1.
enum class StandardInput : std::uint8_t { Console, Redirected };
enum class StandardOutput : std::uint8_t {
  Console,     // the virtual screen, by teletype rules
  Redirected,  // a file or pipe: the bytes as they are
  Refusing,    // redirected, but every write is refused (as on a full disk); in-memory only
};

// The standard handles of an in-memory machine.
struct InMemoryStreams {
  std::optional<std::string> input;  // empty: the console (the virtual keyboard); else the bytes
                                     // that standard input is redirected from
  StandardOutput output = StandardOutput::Console;  // Redirected: collected in RedirectedOutput()
};

class VirtualMachine final : public Machine {
 public:
  // A machine in memory for in-process tests, powered on with `settings`. `commandLine` is the
  // text after the program name (" MSG Hello"); the keyboard status requests are not paced.
  static std::unique_ptr<VirtualMachine> CreateInMemory(const MachineSettings& settings = {},
                                                        std::string_view commandLine = {},
                                                        InMemoryStreams streams = {});
  // A run of this process on the machine file at `path`, created powered on when missing; waits
  // while another run holds the file. Handles 0 and 1 are the process's own: a regular file,
  // pipe, FIFO or socket is redirected, a character device is the console of this machine.
  // `pollRatePerSecond` paces the keyboard status requests (0 = unpaced). Throws
  // MachineFileError.
  static std::unique_ptr<VirtualMachine> OpenForRun(const std::string& path,
                                                    std::string_view commandLine,
                                                    std::uint32_t pollRatePerSecond);

  ~VirtualMachine() override;
  VirtualMachine(const VirtualMachine&) = delete;
  VirtualMachine& operator=(const VirtualMachine&) = delete;

  // ---- for tests and tools ----
  MachineFile& File() { return file_; }
  MachineRecord& Record() { return file_.Record(); }
  // The bytes written to a redirected in-memory standard output.
  const std::string& RedirectedOutput() const { return redirectedOutput_; }
  // One byte through the BIOS teletype on the visible page, whatever standard output is.
  void Teletype(std::uint8_t byte);
  // Requests per second for KeyWaiting; 0 = unpaced.
  void SetPollRate(std::uint32_t perSecond);

  // ---- Machine ----
  std::string_view CommandLineText() override;
  DosVersion Version() override;
  std::uint16_t AvailableParagraphs() override;
  std::uint32_t GetInterruptVector(std::uint8_t number) override;
  void SetInterruptVector(std::uint8_t number, std::uint32_t value) override;
  bool BreakChecking() override;
  void SetBreakChecking(bool on) override;
  DeviceInformation GetDeviceInformation(int handle) override;
  void SetDeviceRaw(int handle) override;
  void DirectConsoleOutput(std::uint8_t byte) override;
  bool WriteStandardOutput(std::uint8_t byte) override;
  std::optional<std::uint8_t> ReadStandardInput() override;
  void DiscardKeysAndWait() override;

  DosResult<int> OpenFile(std::string_view dosPath, FileAccess access,
                          FileSharing sharing) override;
  DosResult<int> CreateFile(std::string_view dosPath) override;
  DosError CloseFile(int handle) override;
  DosResult<std::size_t> ReadFile(int handle, std::span<std::uint8_t> buffer) override;
  DosError SeekFile(int handle, std::uint32_t offsetFromStart) override;
  std::uint8_t CurrentDrive() override;
  std::optional<std::string> CurrentDirectory(std::uint8_t drive) override;
  DosError ExtendedError() override;
  void DiskReset() override;

  void SetMode(std::uint8_t mode) override;
  VideoMode GetMode() override;
  void SetCursorShape(std::uint16_t shape) override;
  void SetCursorPosition(std::uint8_t page, std::uint8_t row, std::uint8_t column) override;
  CursorState GetCursor(std::uint8_t page) override;
  void ScrollUp(std::uint8_t lines, std::uint8_t attribute, std::uint8_t top, std::uint8_t left,
                std::uint8_t bottom, std::uint8_t right) override;
  void WriteCharacter(std::uint8_t page, std::uint8_t character, std::uint8_t attribute,
                      std::uint16_t count) override;
  void SetBorder(std::uint8_t colour) override;
  void SetPaletteRegisters(std::span<const std::uint8_t, 17> registers) override;
  void SetColourBlock(std::uint8_t first, std::span<const std::uint8_t> rgb) override;
  void LoadFont8x8() override;
  std::optional<std::uint8_t> CharacterRows() override;
  std::optional<EgaInformation> GetEgaInformation() override;
  void SelectScanLines(std::uint8_t value) override;
  std::optional<FunctionalityState> GetFunctionalityState() override;

  std::uint8_t ReadBiosData(std::uint16_t offset) override;
  void WriteBiosData(std::uint16_t offset, std::uint8_t value) override;
  std::uint8_t MachineModel() override;

  bool KeyWaiting(KeyboardServices services) override;
  KeyCode ReadKey(KeyboardServices services) override;

  void StoreCells(std::uint16_t byteOffset, std::span<const std::uint8_t> cells) override;
  std::span<std::uint8_t> FrameSegment() override;
  void OutByte(std::uint16_t port, std::uint8_t value) override;
  std::uint8_t InByte(std::uint16_t port) override;

 private:
  VirtualMachine(MachineFile file, std::string_view commandLine, StandardInput input,
                 StandardOutput output, bool hostHandles);
  std::optional<KeyCode> HeadKeyFor(KeyboardServices services);

  MachineFile file_;
  HostFiles files_;
  std::string commandLine_;  // the PSP text, ending in 0x0D
  StandardInput input_;
  StandardOutput output_;
  bool hostHandles_;               // handles 0 and 1 are this process's own descriptors
  std::string redirectedInput_;    // in-memory redirected standard input
  std::size_t inputPosition_ = 0;  // bytes of it read so far
  std::string redirectedOutput_;   // in-memory redirected standard output
  GatheredOutput hostOutput_{1};   // redirected standard output of the process (hostHandles_)
  std::uint32_t statusReads_ = 0;  // reads of port 0x3DA, which drive its retrace bits

  PollPacer pacer_;  // the keyboard status requests; unpaced until SetPollRate
};

}  // namespace vek
