// The platform settings: which display a run uses (VEK_DISPLAY) and how fast the keyboard status
// requests go (VEK_POLL_RATE). The program itself has no configuration; only the platform layer
// reads these.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/host/host_error.h"

namespace vek {

enum class DisplayKind : std::uint8_t { Terminal, MachineFile };

struct DisplayChoice {
  DisplayKind kind = DisplayKind::MachineFile;
  std::string machineFilePath;  // for DisplayKind::MachineFile
};

// The display that `vekDisplay` (the value of VEK_DISPLAY, or null when unset) asks for:
// "tty" the terminal, any other value the path of a machine file, unset the terminal when one
// is attached (`terminalAttached`) and the user's default machine file otherwise.
// Throws MachineFileError when the default machine file's directory cannot be used.
DisplayChoice ChooseDisplay(const char* vekDisplay, bool terminalAttached);

// The user's default machine file: $XDG_RUNTIME_DIR/vek/machine when XDG_RUNTIME_DIR is set,
// else /tmp/vek-UID/machine. The directory is created (mode 0700) when missing and must be a real
// directory of the user's own that no one else may enter; otherwise MachineFileError.
std::string DefaultMachineFilePath();

// That directory itself, where the platform keeps its state between runs.
std::string PrivateStateDirectory();

// The same two with XDG_RUNTIME_DIR as the platform settings read it (empty: unset).
std::string DefaultMachineFilePath(const std::optional<std::string>& runtimeDirectory);
std::string PrivateStateDirectory(const std::optional<std::string>& runtimeDirectory);

// Keyboard status requests per second from `vekPollRate` (the value of VEK_POLL_RATE, or null):
// 50000 when unset, 0 for unpaced. Throws MachineFileError for a value that is not a whole number.
std::uint32_t PollRateFromSetting(const char* vekPollRate);

inline constexpr std::uint32_t kDefaultPollRate = 50000;

// Whether a terminal that calls itself `term` (the value of TERM, or null) can show the PC's
// screen: every one but "dumb", which has no cursor control (Emacs's shell, some editors' panes).
bool TerminalCanShowScreen(const char* term);

}  // namespace vek
