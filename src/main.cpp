// vek: choose the back end for this run, run the program once, exit.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "platform/host/command_line.h"
#include "platform/host/display_choice.h"
#include "platform/virtual/machine_file.h"
#include "platform/host/standard_handles.h"
#include "platform/terminal/terminal_machine.h"
#include "platform/virtual/virtual_machine.h"
#include "runtime/program.h"

namespace {

// The machine of this run: the terminal when the settings ask for it and one can be opened (an
// unset VEK_DISPLAY falls back to the default machine file without one), else a machine file.
std::unique_ptr<vek::Machine> OpenMachine(const std::string& commandLine) {
  const char* setting = std::getenv("VEK_DISPLAY");
  vek::DisplayChoice choice = vek::ChooseDisplay(setting, /*terminalAttached=*/true);
  if (choice.kind == vek::DisplayKind::Terminal) {
    if (auto terminal = vek::OpenTerminalMachine(commandLine)) {
      // Checked once the terminal is there, and before anything is sent to it.
      if (!vek::TerminalCanShowScreen(std::getenv("TERM"))) {
        throw vek::MachineFileError(
            "TERM=dumb: this terminal cannot show the screen (it has no cursor control); "
            "set VEK_DISPLAY to a machine file to run here");
      }
      return terminal;
    }
    if (setting != nullptr && std::string_view(setting) == "tty") {
      throw vek::MachineFileError(std::string("VEK_DISPLAY=tty: no terminal to open (") +
                                  std::strerror(errno) + ")");
    }
    choice = {vek::DisplayKind::MachineFile, vek::DefaultMachineFilePath()};
  }
  const std::uint32_t pollRate = vek::PollRateFromSetting(std::getenv("VEK_POLL_RATE"));
  return vek::VirtualMachine::OpenForRun(choice.machineFilePath, commandLine, pollRate);
}

}  // namespace

int main(int argc, char** argv) {
  vek::ProtectStandardHandles();
  const std::string commandLine = vek::JoinCommandLine(argc, argv);
  try {
    auto machine = OpenMachine(commandLine);
    return vek::RunProgram(*machine);
  } catch (const vek::MachineFileError& error) {
    std::fprintf(stderr, "vek: %s\n", error.what());
    return 1;
  }
}
