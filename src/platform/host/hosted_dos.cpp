/*
 * Passes DOS file requests to one HostFiles and keeps them in step with the text gathered for a
 * redirected standard output. Opens, creates and reads flush that text first, while closes and
 * seeks go straight through. A directly written console byte goes to the screen or to standard
 * output, as the derived back end answers.
 */
#include "platform/host/hosted_dos.h"

#include <unistd.h>

#include <cerrno>

#include "platform/host/write_all.h"

namespace vek {

HostedDos::HostedDos(MachineRecord& record, std::string_view commandLine, HostHandles handles)
    : PcMachine(record, commandLine),
      standardInput_(handles.standardInput),
      output_(handles.standardOutput, handles.outputText) {
  if (handles.standardOutput >= 0) IgnoreBrokenPipesFromFirstWrite();
}

std::optional<std::uint8_t> HostedDos::ReadRedirectedInput() {
  for (;;) {
    std::uint8_t byte = 0;
    const ssize_t n = read(standardInput_, &byte, 1);
    if (n == 1) return byte;
    // A signal can interrupt the read before a byte arrives; without the retry it would pass for
    // the end of input.
    if (n < 0 && errno == EINTR) continue;
    return std::nullopt;
  }
}

// The output may be the very file a request opens or reads: it holds every byte written before.
DosResult<int> HostedDos::OpenFile(std::string_view dosPath, FileAccess access,
                                   FileSharing sharing) {
  output_.Flush();
  DosResult<int> opened = files_.OpenFile(dosPath, access, sharing);
  // A failed open leaves the previous name standing, and CreateFile never sets it.
  if (opened.ok()) lastOpened_ = dosPath;
  return opened;
}

DosResult<int> HostedDos::CreateFile(std::string_view dosPath) {
  output_.Flush();
  return files_.CreateFile(dosPath);
}

DosError HostedDos::CloseFile(int handle) { return files_.CloseFile(handle); }

DosResult<std::size_t> HostedDos::ReadFile(int handle, std::span<std::uint8_t> buffer) {
  output_.Flush();
  return files_.ReadFile(handle, buffer);
}

DosError HostedDos::SeekFile(int handle, std::uint32_t offsetFromStart) {
  // No flush is needed: a seek transfers no bytes, and ReadFile flushes before it reads.
  return files_.SeekFile(handle, offsetFromStart);
}

std::uint8_t HostedDos::CurrentDrive() { return files_.CurrentDrive(); }

std::optional<std::string> HostedDos::CurrentDirectory(std::uint8_t drive) {
  return files_.CurrentDirectory(drive);
}

DosError HostedDos::ExtendedError() { return files_.ExtendedError(); }

// Host writes go straight to the host's file system; there are no DOS buffers to flush.
void HostedDos::DiskReset() {}

void HostedDos::DirectConsoleOutput(std::uint8_t byte) {
  if (StandardOutputIsConsole()) {
    Teletype(byte);
  } else {
    const char c = static_cast<char>(byte);
    // The explicit length lets a zero byte through; the view is valid only during this call.
    WriteStandardOutput(std::string_view(&c, 1));
  }
}

}  // namespace vek
