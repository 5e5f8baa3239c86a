// vek: choose the back end for this run, run the program once, exit.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/command_line.h"
#include "platform/display_choice.h"
#include "platform/machine_file.h"
#include "platform/virtual_machine.h"
#include "runtime/program.h"

int main(int argc, char** argv) {
  const std::string commandLine = vek::JoinCommandLine(argc, argv);
  try {
    const vek::DisplayChoice choice =
        vek::ChooseDisplay(std::getenv("VEK_DISPLAY"), /*terminalAttached=*/false);
    const std::uint32_t pollRate = vek::PollRateFromSetting(std::getenv("VEK_POLL_RATE"));
    auto machine = vek::VirtualMachine::OpenForRun(choice.machineFilePath, commandLine, pollRate);
    return vek::RunProgram(*machine);
  } catch (const vek::MachineFileError& error) {
    std::fprintf(stderr, "vek: %s\n", error.what());
    return 1;
  }
}
