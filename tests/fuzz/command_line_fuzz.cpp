// The whole program on arbitrary command lines: the bytes up to the first NUL are the one word
// after the program name (joined as the entry point joins it), the bytes after it are what
// standard input is redirected from, so every wait for a key ends at their end. Each input runs
// twice on a fresh in-memory machine, once writing to the screen and once into redirected output.
//
// Besides the sanitizers' findings: every run ends with exit code 0, back in the start-up text
// mode, with the cursor inside the screen (the column may stand one past the last, a wrap
// pending).
//
// File names stay in a scratch working directory that holds a picture and its palette: inputs
// with a path separator or a drive are skipped (the FileName rules have their own target), since
// the picture command may create an empty palette file beside a picture it found.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host/command_line.h"
#include "platform/pc/bios_data.h"
#include "platform/virtual/machine_file.h"
#include "platform/virtual/virtual_machine.h"
#include "runtime/program.h"

namespace {

std::string scratchDirectory;

void RemoveScratch() {
  if (scratchDirectory.empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(scratchDirectory, ignored);
}

void WriteFile(const std::string& name, const std::string& bytes) {
  std::ofstream(name, std::ios::binary) << bytes;
}

// A picture as BSAVE writes it: FD, segment, offset, length, then the bytes.
std::string Picture(std::size_t bytes) {
  std::string header = {'\xFD', '\x00', '\xA0', '\x00', '\x00'};
  header += static_cast<char>(bytes & 0xFF);
  header += static_cast<char>(bytes >> 8);
  std::string data(bytes, '\0');
  for (std::size_t i = 0; i < bytes; ++i) data[i] = static_cast<char>(i * 7 % 251);
  return header + data;
}

void Check(bool holds, const char* what, std::string_view commandLine) {
  if (holds) return;
  std::fprintf(stderr, "invariant broken: %s (command line of %zu bytes)\n", what,
               commandLine.size());
  std::abort();
}

void RunOnce(std::string_view commandLine, std::string_view input, vek::StandardOutput output) {
  vek::InMemoryStreams streams;
  streams.input = std::string(input);
  streams.output = output;
  // Powered on once: every run starts from the same record, without the cost of a power-on.
  static const auto poweredOn = [] {
    auto record = std::make_unique<vek::MachineRecord>();
    vek::PowerOn(*record, {});
    return record;
  }();
  auto machine =
      vek::VirtualMachine::CreateInMemoryFrom(*poweredOn, commandLine, std::move(streams));
  const std::uint8_t startMode = machine->Record().mode;

  Check(vek::RunProgram(*machine) == 0, "an exit code other than 0", commandLine);

  const vek::MachineRecord& record = machine->Record();
  Check(record.mode == startMode, "the run did not end in the start-up mode", commandLine);
  const std::uint8_t page = record.page;
  const std::uint8_t column = vek::BiosCursorColumn(record, page);
  const std::uint8_t row = vek::BiosCursorRow(record, page);
  Check(row < record.rows, "the cursor row lies below the screen", commandLine);
  Check(column <= record.columns, "the cursor column lies past the wrap column", commandLine);
}

}  // namespace

// The run needs the scratch directory as its working directory, so the paths that libFuzzer takes
// from its arguments (corpus folders, seed files, where crashes go) are made absolute first.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  const std::string startDirectory = std::filesystem::current_path().string();
  static std::vector<std::string> arguments;
  bool artifactPrefixGiven = false;
  for (int i = 0; i < *argc; ++i) {
    std::string argument = (*argv)[i];
    const std::size_t equals = argument.find('=');
    if (argument.rfind("-artifact_prefix=", 0) == 0) artifactPrefixGiven = true;
    const bool pathFlag = argument.rfind("-artifact_prefix=", 0) == 0 ||
                          argument.rfind("-exact_artifact_path=", 0) == 0 ||
                          argument.rfind("-dict=", 0) == 0;
    if (i > 0 && pathFlag && argument[equals + 1] != '/') {
      argument.insert(equals + 1, startDirectory + "/");
    } else if (i > 0 && argument[0] != '-' && argument[0] != '/') {
      argument = startDirectory + "/" + argument;
    }
    arguments.push_back(std::move(argument));
  }
  if (!artifactPrefixGiven) arguments.push_back("-artifact_prefix=" + startDirectory + "/");
  static std::vector<char*> pointers;
  for (std::string& argument : arguments) pointers.push_back(argument.data());
  pointers.push_back(nullptr);
  *argc = static_cast<int>(arguments.size());
  *argv = pointers.data();

  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") +
                        "/vek-command-line-fuzz.XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr || chdir(pattern.c_str()) != 0) {
    std::perror("vek fuzz: cannot make the scratch directory");
    std::exit(1);
  }
  scratchDirectory = pattern;
  std::atexit(RemoveScratch);
  WriteFile("SUNSET.PIC", Picture(64000));
  std::string palette(768, '\0');
  for (std::size_t i = 0; i < palette.size(); ++i) palette[i] = static_cast<char>(i * 5 % 256);
  WriteFile("SUNSET.PAL", palette);
  WriteFile("HALF.PIC", Picture(64000).substr(0, 20000));
  WriteFile("EMPTY.PIC", "");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::size_t nul = bytes.find('\0');
  const std::string word(bytes.substr(0, nul));
  const std::string_view input =
      nul == std::string_view::npos ? std::string_view() : bytes.substr(nul + 1);
  if (word.find_first_of("/\\:") != std::string::npos) return 0;

  const char* argv[] = {"vek", word.c_str(), nullptr};
  const std::string commandLine = vek::JoinCommandLine(2, argv);
  RunOnce(commandLine, input, vek::StandardOutput::Console);
  RunOnce(commandLine, input, vek::StandardOutput::Redirected);
  return 0;
}
