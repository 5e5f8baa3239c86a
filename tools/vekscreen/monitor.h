// The monitor commands of vekscreen that show the machine as a picture or live: png and watch.
// main.cpp parses the common options, opens the machine file and hands the rest over.
#pragma once

#include <span>
#include <string>

#include "common/png_io.h"
#include "common/tool_main.h"
#include "platform/virtual/machine_file.h"

namespace vek::tools {

// The screen the machine shows, as `png` draws it at scale 1 (see screenshot.cpp). Throws
// ToolError for a mode without a screenshot.
RgbImage Screenshot(const MachineRecord& machine);
// `image` `scale` times as wide and as high, each pixel a square of scale x scale.
RgbImage ScaleUp(const RgbImage& image, int scale);

// `vekscreen png FILE [--scale N] [--force]`. `operands` are the words after "png", `line` the
// whole command line (for its options); `machine` is open read-only (MachineAccess::ReadOnly:
// Record() const only, never waits for a run). Returns 0; throws ToolError.
int RunPng(const MachineFile& machine, std::span<const std::string> operands,
           const CommandLine& line);

// `vekscreen record FILE [--idle SECONDS] [--force]`: the screen as it changes, in the asciicast
// v2 format, until no run has held the machine and nothing has changed for the idle time (3 s
// unless told), or a signal ends it. `machine` is open read-only. Returns 0; throws ToolError.
int RunRecord(const MachineFile& machine, std::span<const std::string> operands,
              const CommandLine& line);

// `vekscreen play [--key KEY] [--key-delay SECONDS] [--record FILE] [--idle SECONDS] [--force]
// -- COMMAND [ARGUMENT ...]` on the machine file at `machinePath` (play.cpp). `operands` are
// COMMAND and its arguments. Returns COMMAND's exit status; throws ToolError.
int RunPlay(const std::string& machinePath, std::span<const std::string> operands,
            const CommandLine& line);

// `vekscreen wait (--key-wait | --idle SECONDS | --text TEXT) [--timeout SECONDS]` (wait.cpp)
// on the machine file at `machinePath`, opened read-only once the command line is found right.
// Returns 0 once the machine is so; throws ToolError (exit 1) when the timeout comes first.
int RunWait(const std::string& machinePath, std::span<const std::string> operands,
            const CommandLine& line);

// `vekscreen watch` (its command line takes no words after "watch"). `machine` is open for the
// keyboard (MachineAccess::Keyboard: Record() const shows the machine live, PushKey sends typed
// keys, and neither waits for a run). Returns the exit code: 0, or 1 after one line on stderr.
int RunWatch(MachineFile& machine);

// `vekscreen serve [--port N] [--keys] [--bind ADDRESS]`: the screen of the machine at
// `machinePath` live in a browser until INT, TERM or HUP (its keys only with --keys). In
// vekscreen-serve (serve.cpp) it is the server; in vekscreen (serve_program.cpp) it runs
// vekscreen-serve with this process's own arguments and returns only on failure. Returns 0;
// throws ToolError.
int RunServe(const std::string& machinePath, std::span<const std::string> operands,
             const CommandLine& line);

}  // namespace vek::tools
