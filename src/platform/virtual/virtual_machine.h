// VirtualMachine: the Machine as a persistent emulated PC in a machine file. The PC's rules
// (PcMachine) work on the file's record, so the video BIOS acts as the BIOS of the configured
// adapter class does and the screen is the text buffer and frame segment of the file; the keyboard
// is the file's key ring, and DOS's files are the host's.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "platform/host/hosted_dos.h"
#include "platform/host/poll_pacer.h"
#include "platform/machine.h"
#include "platform/virtual/machine_file.h"

namespace vek {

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

class VirtualMachine : public HostedDos {
 public:
  // A machine in memory for in-process tests, powered on with `settings`. `commandLine` is the
  // text after the program name (" MSG Hello"); the keyboard status requests are not paced.
  static std::unique_ptr<VirtualMachine> CreateInMemory(const MachineSettings& settings = {},
                                                        std::string_view commandLine = {},
                                                        InMemoryStreams streams = {});
  // The same, starting from `state` byte for byte instead of a power-on.
  static std::unique_ptr<VirtualMachine> CreateInMemoryFrom(const MachineRecord& state,
                                                            std::string_view commandLine,
                                                            InMemoryStreams streams = {});
  // The same on `record` in place, which the caller keeps and which outlives the machine.
  static std::unique_ptr<VirtualMachine> CreateOnRecord(MachineRecord& record,
                                                        std::string_view commandLine,
                                                        InMemoryStreams streams = {});
  // A run of this process on the machine file at `path`, created powered on when missing (or
  // refused, as `whenMissing` says); waits
  // while another run holds the file. Handles 0 and 1 are the process's own: a regular file,
  // pipe, FIFO or socket is redirected, a character device is the console of this machine.
  // `pollRatePerSecond` paces the keyboard status requests (0 = unpaced); `outputText` says how
  // the text for a redirected standard output is written. Throws HostError.
  static std::unique_ptr<VirtualMachine> OpenForRun(const std::string& path,
                                                    std::string_view commandLine,
                                                    std::uint32_t pollRatePerSecond,
                                                    WhenMissing whenMissing = WhenMissing::PowerOn,
                                                    OutputText outputText = OutputText::DosBytes);

  ~VirtualMachine() override;
  VirtualMachine(const VirtualMachine&) = delete;
  VirtualMachine& operator=(const VirtualMachine&) = delete;

  // ---- for tests and tools ----
  MachineFile& File() { return file_; }
  // The bytes written to a redirected in-memory standard output.
  const std::string& RedirectedOutput() const { return redirectedOutput_; }
  // How many write requests (function 40h on handle 1) brought it.
  std::size_t RedirectedWrites() const { return redirectedWrites_; }
  // Requests per second for KeyWaiting; 0 = unpaced.
  void SetPollRate(std::uint32_t perSecond);
  // The run's first wait for a key on the machine writes `notice` (one line) to stderr: for a
  // machine that no one may see, the line says where the run waits and how to press a key there.
  void TellFirstKeyWait(std::string notice) { keyWaitNotice_ = std::move(notice); }

  // ---- Machine: DOS's handles, the keyboard (the rest is HostedDos's and PcMachine's) ----
  DeviceInformation GetDeviceInformation(int handle) override;
  void SetDeviceRaw(int handle) override;
  bool WriteStandardOutput(std::string_view bytes) override;
  std::optional<std::uint8_t> ReadStandardInput() override;
  void DiscardKeysAndWait() override;

  bool KeyWaiting(KeyboardServices services) override;
  std::uint64_t RepeatKeyWaiting(KeyboardServices services, std::uint64_t limit) override;
  KeyCode ReadKey(KeyboardServices services) override;

 protected:
  // A run of this process on `file` (OpenForRun's, and the plain presentation's, which keeps its
  // own standard output): handles 0 and 1 as `input` and `output` say, or as the host's handles
  // are when a request first needs them where one is empty.
  VirtualMachine(MachineFile file, std::string_view commandLine, std::optional<StandardInput> input,
                 std::optional<StandardOutput> output, bool hostHandles,
                 OutputText outputText = OutputText::DosBytes);

 protected:
  bool StandardOutputIsConsole() override;

 private:
  // The machine of the in-memory factories above: standard input redirected exactly when the
  // streams bring input.
  static std::unique_ptr<VirtualMachine> InMemoryMachine(MachineFile file,
                                                         std::string_view commandLine,
                                                         InMemoryStreams streams);
  std::optional<KeyCode> HeadKeyFor(KeyboardServices services);
  // The run's first keyboard status request: a wait for a key begins, which a monitor sees.
  void BeginPolling();
  // A wait for a key begins: the notice, if any, is written once.
  void TellKeyWait();

  // Handles 0 and 1 as examined when a request first needs them (a character device is the
  // console): they cannot change during a run, and a run that asks nothing of them never
  // examines them.
  StandardInput Input();
  StandardOutput Output();

  MachineFile file_;
  std::optional<StandardInput> input_;    // not examined yet while empty
  std::optional<StandardOutput> output_;  // likewise
  bool hostHandles_;                      // handles 0 and 1 are this process's own descriptors
  std::string redirectedInput_;           // in-memory redirected standard input
  std::size_t inputPosition_ = 0;         // bytes of it read so far
  std::string redirectedOutput_;          // in-memory redirected standard output
  std::size_t redirectedWrites_ = 0;      // the requests that wrote it

  PollPacer pacer_;            // the keyboard status requests; unpaced until SetPollRate
  bool polled_ = false;        // the run has asked for the keyboard's status
  std::string keyWaitNotice_;  // written at the first wait for a key, then emptied
};

}  // namespace vek
