// Arbitrary bytes as a machine file. The open's own checks (size, magic and version, the keyboard
// ring, the PC's state) either refuse them with one printable line or accept them; bytes that
// are accepted may still hold any state a damaged or foreign file can hold within those checks,
// so a batch of commands then runs on a machine with exactly that record: none of them may crash,
// and each ends with exit code 0. The checks run on the bytes in memory, as the open runs them
// on the mapped file (the open itself, and that it changes no byte, is for the unit tests), so
// an input costs no file-system round trip.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "platform/virtual/machine_file.h"
#include "platform/virtual/virtual_machine.h"
#include "runtime/program.h"

namespace {

void Check(bool holds, const char* what, std::size_t size) {
  if (holds) return;
  std::fprintf(stderr, "invariant broken: %s (machine file of %zu bytes)\n", what, size);
  std::abort();
}

// A script's worth of commands, each on the state the one before left. Standard input is
// redirected from nothing, so the key waits end at once.
constexpr std::string_view kBatch[] = {
    " FILL", " MSG Hello",    " STA status", " CEN centred", " CTXT 4 red",
    " HL",   " PAL 1 3F0000", " DLY 1",      " KEY",         " HOME",
    "",      " PIC NOSUCH",
};

void RunBatch(const std::uint8_t* opened) {
  static const auto state = std::make_unique<vek::MachineRecord>();
  std::memcpy(static_cast<void*>(state.get()), opened, sizeof(vek::MachineRecord));
  for (std::string_view command : kBatch) {
    vek::InMemoryStreams streams;
    streams.input = std::string();
    auto machine = vek::VirtualMachine::CreateOnRecord(*state, command, std::move(streams));
    Check(vek::RunProgram(*machine) == 0, "an exit code other than 0", sizeof *state);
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

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto problem = vek::MachineFileProblem(std::span<const std::uint8_t>(data, size));
  if (problem) {
    Check(!problem->empty() && problem->find('\n') == std::string::npos,
          "a refusal that is not one line", size);
    Check(vek::PrintableText(*problem) == *problem, "a refusal with unprintable bytes", size);
    return 0;
  }
  Check(size == sizeof(vek::MachineRecord), "a file of the wrong size was accepted", size);
  Check(std::memcmp(data, vek::kMachineFileMagic, sizeof vek::kMachineFileMagic) == 0,
        "a file without the magic was accepted", size);
  std::uint32_t version = 0;
  std::memcpy(&version, data + offsetof(vek::MachineRecord, formatVersion), sizeof version);
  Check(version == vek::kMachineFileVersion, "a file of another version was accepted", size);
  RunBatch(data);
  return 0;
}
