// vek: choose the back end for this run, run the program once, exit.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "platform/host/command_line.h"
#include "platform/host/display_choice.h"
#include "platform/host/host_error.h"
#include "platform/host/platform_settings.h"
#include "platform/host/standard_handles.h"
#include "platform/host/write_all.h"
#include "platform/plain/plain_machine.h"
#include "platform/terminal/open_terminal.h"
#include "platform/virtual/machine_file.h"
#include "platform/virtual/virtual_machine.h"
#include "runtime/program.h"

namespace {

// The machine of this run: the plain presentation when the settings ask for it, the terminal when
// they ask for it and one can be opened (an unset VEK_DISPLAY falls back to the default machine
// file without one), else a machine file.
std::unique_ptr<vek::Machine> OpenMachine(const std::string& commandLine,
                                          const vek::PlatformSettings& settings) {
  const vek::DisplayRequest request = vek::RequestedDisplay(settings);
  // A run on a named machine file or the terminal opens that first, and its open finds closed
  // standard handles by the descriptor it gets; the plain presentation and the default machine
  // file protect them before they open anything.
  if (request == vek::DisplayRequest::Plain) vek::ProtectStandardHandles();
  if (request == vek::DisplayRequest::Plain) return vek::OpenPlainMachine(commandLine, settings);
  if (request != vek::DisplayRequest::MachineFile) {
    if (auto terminal = vek::OpenTerminalMachine(commandLine, settings)) {
      // Checked once the terminal is there, and before anything is sent to it.
      if (!vek::TerminalCanShowScreen(settings.term ? settings.term->c_str() : nullptr)) {
        throw vek::HostError(
            "TERM=dumb: this terminal cannot show the screen (it has no cursor control); "
            "set VEK_DISPLAY to a machine file to run here");
      }
      return terminal;
    }
    if (request == vek::DisplayRequest::Terminal) {
      throw vek::HostError(std::string("VEK_DISPLAY=tty: no terminal to open (") +
                           std::strerror(errno) + ")");
    }
    vek::ProtectStandardHandles();
  }
  // A named machine file is opened as the settings hold its name, with no copy of it.
  const bool named = request == vek::DisplayRequest::MachineFile;
  const std::string chosen = named ? std::string() : vek::ChosenMachineFile(settings);
  const std::string& path = named ? *settings.display : chosen;
  auto machine = vek::VirtualMachine::OpenForRun(path, commandLine, settings.pollRatePerSecond,
                                                 vek::WhenMissing::PowerOn, settings.outputText);
  if (request == vek::DisplayRequest::TerminalOrDefaultFile) {
    // Without a terminal (cron, ssh without -t) nobody sees the default machine: a wait for a
    // key there would last for ever without a word.
    machine->TellFirstKeyWait("vek: waiting for a key on " + vek::PrintableText(path) +
                              ", which no terminal shows (no VEK_DISPLAY, no terminal); "
                              "press one with: vekscreen key Enter");
  }
  return machine;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string commandLine = vek::JoinCommandLine(argc, argv);
  try {
    // Read once, and checked whichever back end opens: a bad value ends the run the same way.
    const vek::PlatformSettings settings = vek::ReadPlatformSettings();
    auto machine = OpenMachine(commandLine, settings);
    const int code = vek::RunProgram(*machine);
    // The machine's end (its output, the terminal given back) still runs here; its mapping and
    // descriptor are the exit's to give back.
    vek::MachineFile::LeaveToTheExit();
    return code;
  } catch (const vek::HostError& error) {
    vek::BeforeHostWrite();
    std::fprintf(stderr, "vek: %s\n", error.what());
    return 1;
  }
}
