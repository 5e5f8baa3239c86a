// HostedDos: DOS on the host, the same under both back ends.
//
// DOS's file services are the host's files (HostFiles), and a redirected standard input and
// output are the host descriptors behind handles 0 and 1: the input read a byte at a time, the
// output gathered (GatheredOutput) and written before anything that waits for or reads input,
// before every file request that may touch what was written, and at the end of the run. A back
// end derives from it and decides, for handles 0 and 1, what is the console (its screen and
// keyboard) and what is redirected.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/host/host_files.h"
#include "platform/host/standard_handles.h"
#include "platform/machine.h"
#include "platform/pc/pc_machine.h"

namespace vek {

// The host descriptors behind DOS's handles 0 and 1 where they are redirected; -1: none (a
// machine in memory keeps its redirections itself).
struct HostHandles {
  int standardInput = -1;
  int standardOutput = -1;
  OutputText outputText = OutputText::DosBytes;  // how the text for standardOutput is written
};

class HostedDos : public PcMachine {
 public:
  // ---- Machine: DOS's files ----
  DosResult<int> OpenFile(std::string_view dosPath, FileAccess access, FileSharing sharing) final;
  DosResult<int> CreateFile(std::string_view dosPath) final;
  DosError CloseFile(int handle) final;
  DosResult<std::size_t> ReadFile(int handle, std::span<std::uint8_t> buffer) final;
  DosError SeekFile(int handle, std::uint32_t offsetFromStart) final;
  std::uint8_t CurrentDrive() final;
  std::optional<std::string> CurrentDirectory(std::uint8_t drive) final;
  DosError ExtendedError() final;
  void DiskReset() final;

  // ---- Machine: the console ----
  // On the screen where standard output is the console, else into standard output, as the
  // back end writes it.
  void DirectConsoleOutput(std::uint8_t byte) override;

 protected:
  // Whether DOS handle 1 is this back end's console.
  virtual bool StandardOutputIsConsole() = 0;
  // The PC's rules on `record`. With a host standard output, a write into a pipe whose reader
  // has gone is a refused write, as on a full disk, not the end of the process: SIGPIPE is
  // ignored from the first write on (the back ends' signal handlers leave it alone).
  HostedDos(MachineRecord& record, std::string_view commandLine, HostHandles handles);

  // Bytes for the redirected standard output, written at the next flush.
  void GatherOutput(std::string_view bytes) { output_.Add(bytes); }
  // Before a wait, a read of input and at the end: what was gathered goes out. A refused write
  // is dropped there, unreported, as the program drops a refused byte.
  void FlushOutput() { output_.Flush(); }
  // One byte of the redirected standard input; nothing at its end or on an error.
  std::optional<std::uint8_t> ReadRedirectedInput();
  // The end of the run: every file the program left open is closed.
  void CloseFiles() { files_.CloseAll(); }
  // The DOS path of the last file the run opened (empty: none), which names what was read.
  const std::string& LastOpenedFile() const { return lastOpened_; }

 private:
  HostFiles files_;
  std::string lastOpened_;
  int standardInput_;
  GatheredOutput output_;
};

}  // namespace vek
