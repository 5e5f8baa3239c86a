// The monitor commands of vekscreen that show the machine as a picture or live: png and watch.
// main.cpp parses the common options, opens the machine file and hands the rest over.
#pragma once

#include <span>
#include <string>

#include "common/tool_main.h"
#include "platform/virtual/machine_file.h"

namespace vek::tools {

// `vekscreen png FILE [--scale N] [--force]`. `operands` are the words after "png", `line` the
// whole command line (for its options); `machine` is open read-only (MachineAccess::ReadOnly:
// Record() const only, never waits for a run). Returns 0; throws ToolError.
int RunPng(const MachineFile& machine, std::span<const std::string> operands, const CommandLine& line);

// `vekscreen record FILE [--idle SECONDS] [--force]`: the screen as it changes, in the asciicast
// v2 format, until no run has held the machine and nothing has changed for the idle time (3 s
// unless told), or a signal ends it. `machine` is open read-only. Returns 0; throws ToolError.
int RunRecord(const MachineFile& machine, std::span<const std::string> operands, const CommandLine& line);

// `vekscreen watch`. `arguments` are the words after "watch"; `machine` is open for the keyboard
// (MachineAccess::Keyboard: Record() const shows the machine live, PushKey sends typed keys, and
// neither waits for a run). Returns the exit code: 0, or 1 after one line on stderr.
int RunWatch(MachineFile& machine, std::span<const std::string> arguments);

}  // namespace vek::tools
