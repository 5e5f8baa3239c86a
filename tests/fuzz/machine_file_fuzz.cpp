// Arbitrary bytes as a machine file. A run opening it either refuses it (one printable line, the
// file left exactly as it was) or opens it; opening never changes a byte. A file that opens may
// still hold any state a damaged or foreign file can hold, so a batch of commands then runs on a
// machine with exactly that record: none of them may crash, and each ends with exit code 0.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/virtual/machine_file.h"
#include "platform/virtual/virtual_machine.h"
#include "runtime/program.h"

namespace {

std::string scratchDirectory;
std::string machinePath;

void RemoveScratch() {
  if (scratchDirectory.empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(scratchDirectory, ignored);
}

void Check(bool holds, const char* what, std::size_t size) {
  if (holds) return;
  std::fprintf(stderr, "invariant broken: %s (machine file of %zu bytes)\n", what, size);
  std::abort();
}

void WriteMachineFile(std::string_view bytes) {
  const int fd = open(machinePath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  Check(fd >= 0, "cannot write the machine file", bytes.size());
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t written = write(fd, bytes.data() + done, bytes.size() - done);
    Check(written > 0, "cannot write the machine file", bytes.size());
    done += static_cast<std::size_t>(written);
  }
  close(fd);
}

std::string ReadMachineFile(std::size_t size) {
  std::string bytes;
  const int fd = open(machinePath.c_str(), O_RDONLY | O_CLOEXEC);
  Check(fd >= 0, "the machine file is gone", size);
  char buffer[65536];
  for (;;) {
    const ssize_t got = read(fd, buffer, sizeof buffer);
    Check(got >= 0, "cannot read the machine file back", size);
    if (got == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
  close(fd);
  return bytes;
}

// A script's worth of commands, each on the state the one before left. Standard input is
// redirected from nothing, so the key waits end at once.
constexpr std::string_view kBatch[] = {
    " FILL",       " MSG Hello", " STA status", " CEN centred", " CTXT 4 red", " HL",
    " PAL 1 3F0000", " DLY 1",   " KEY",        " HOME",        "",            " PIC NOSUCH",
};

void RunBatch(const vek::MachineRecord& opened) {
  vek::MachineRecord state;
  std::memcpy(static_cast<void*>(&state), &opened, sizeof state);
  for (std::string_view command : kBatch) {
    vek::InMemoryStreams streams;
    streams.input = std::string();
    auto machine = vek::VirtualMachine::CreateInMemory({}, command, std::move(streams));
    std::memcpy(static_cast<void*>(&machine->Record()), &state, sizeof state);
    Check(vek::RunProgram(*machine) == 0, "an exit code other than 0", sizeof state);
    std::memcpy(static_cast<void*>(&state), &machine->Record(), sizeof state);
  }
}

}  // namespace

extern "C" std::size_t LLVMFuzzerMutate(std::uint8_t* data, std::size_t size, std::size_t maxSize);

// Three of four mutations of a file of the right size go to the state in front of the screen
// memory (header, settings, video state, colours, keyboard ring, vectors, BIOS data), a few
// kilobytes that would otherwise get only a few hundredths of them.
extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size,
                                               std::size_t maxSize, unsigned int seed) {
  constexpr std::size_t kStateBytes = offsetof(vek::MachineRecord, textBuffer);
  if (size == sizeof(vek::MachineRecord) && seed % 4 != 0) {
    std::uint8_t state[kStateBytes];
    std::memcpy(state, data, kStateBytes);
    const std::size_t kept = LLVMFuzzerMutate(state, kStateBytes, kStateBytes);
    std::memcpy(data, state, kept);
    return size;
  }
  return LLVMFuzzerMutate(data, size, maxSize);
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") +
                        "/vek-machine-file-fuzz.XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) {
    std::perror("vek fuzz: cannot make the scratch directory");
    std::exit(1);
  }
  scratchDirectory = pattern;
  machinePath = pattern + "/machine";
  std::atexit(RemoveScratch);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  WriteMachineFile(bytes);
  bool opened = false;
  try {
    vek::MachineFile file = vek::MachineFile::OpenForRun(machinePath);
    opened = true;
    Check(size == sizeof(vek::MachineRecord), "a file of the wrong size was opened", size);
    Check(std::memcmp(file.Record().magic, vek::kMachineFileMagic,
                      sizeof vek::kMachineFileMagic) == 0,
          "a file without the magic was opened", size);
    Check(file.Record().formatVersion == vek::kMachineFileVersion,
          "a file of another version was opened", size);
    RunBatch(file.Record());
  } catch (const vek::MachineFileError& error) {
    const std::string_view what = error.what();
    Check(!what.empty() && what.find('\n') == std::string_view::npos,
          "a refusal that is not one line", size);
    Check(vek::PrintableText(what) == what, "a refusal with unprintable bytes", size);
  }
  Check(ReadMachineFile(size) == bytes,
        opened ? "opening the machine file changed it" : "a refused machine file was changed",
        size);
  return 0;
}
