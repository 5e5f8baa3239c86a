// Which display a run uses, from the platform settings: the terminal, a machine file, or the
// user's default machine file in the private directory where the platform keeps its state.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/host/host_error.h"
#include "platform/host/platform_settings.h"

namespace vek {

// What VEK_DISPLAY asks for: "tty" the terminal, "plain" the plain presentation (a machine file
// whose changed text goes to standard output as lines), any other value a machine file, unset
// (or empty) the plain presentation when ACCESSIBLE asks for it, else the terminal when one can
// be opened and the user's default machine file otherwise.
enum class DisplayRequest : std::uint8_t { TerminalOrDefaultFile, Terminal, MachineFile, Plain };
DisplayRequest RequestedDisplay(const PlatformSettings& settings);

// The machine file of a run without a terminal: the one VEK_DISPLAY names, the plain
// presentation's (VEK_PLAIN_MACHINE, else the default one), or the user's default one. Throws
// HostError when the default one's directory cannot be used.
std::string ChosenMachineFile(const PlatformSettings& settings);

// The user's default machine file: `runtimeDirectory` (XDG_RUNTIME_DIR as the platform settings
// read it; empty: unset) + "/vek/machine" when it is set, else /tmp/vek-UID/machine. The
// directory is created (mode 0700) when missing and must be a real directory of the user's own
// that no one else may enter; otherwise HostError. A runtime directory of another user's,
// or one others may write, is not used; and when another user has taken /tmp/vek-UID, the user's
// own /tmp/vek-UID-XXXXXX (the first found, or one made) takes its place. Either is told once,
// in one line on stderr (the directory keeps the notice told).
std::string DefaultMachineFilePath(const std::optional<std::string>& runtimeDirectory);

// That directory itself, where the platform keeps its state between runs.
std::string PrivateStateDirectory(const std::optional<std::string>& runtimeDirectory);

// Whether a terminal that calls itself `term` (the value of TERM, or null) can show the PC's
// screen: every one but "dumb", which has no cursor control (Emacs's shell, some editors' panes).
bool TerminalCanShowScreen(const char* term);

}  // namespace vek
