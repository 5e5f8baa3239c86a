// vekscreen wait (--key-wait | --idle SECONDS | --text TEXT) [--timeout SECONDS]: returns once the
// machine is in the state asked for, so that a test of a presentation knows when to press a key
// or take a screenshot instead of guessing with sleep. Exit 0 then, or 1 with one line when the
// timeout comes first. The machine is looked at about a hundred times a second, read-only.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>

#include "common/tool_files.h"
#include "platform/pc/cp437.h"
#include "platform/pc/video_modes.h"
#include "vekscreen/key_waits.h"
#include "vekscreen/monitor.h"
#include "vekscreen/recording.h"

namespace vek::tools {
namespace {

constexpr auto kLookInterval = std::chrono::milliseconds(10);

// Whether `text` shows on one row of the visible text page (as `show` prints the rows).
bool ScreenShows(const MachineRecord& r, const std::string& text) {
  if (!IsTextMode(r.mode)) return false;
  const std::size_t base = static_cast<std::size_t>(r.page) * r.pageBytes;
  std::string row;
  for (int y = 0; y < r.rows; ++y) {
    row.clear();
    for (int x = 0; x < r.columns; ++x) {
      const std::size_t at = base + (static_cast<std::size_t>(y) * r.columns + x) * 2;
      AppendCp437AsUtf8(at < kTextBufferBytes ? r.textBuffer[at] : 0x00, row);
    }
    if (row.find(text) != std::string::npos) return true;
  }
  return false;
}

std::string SecondsText(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", seconds);
  return text;
}

}  // namespace

int RunWait(const std::string& machinePath, std::span<const std::string> operands,
            const CommandLine& line) {
  if (!operands.empty())
    RefuseUsage("wait takes no arguments (got \"" + Printable(operands[0]) + "\")");
  const bool keyWait = line.Has("key-wait");
  const std::optional<std::string> idleText = line.Value("idle");
  const std::optional<std::string> text = line.Value("text");
  if ((keyWait ? 1 : 0) + (idleText ? 1 : 0) + (text ? 1 : 0) != 1) {
    RefuseUsage("wait wants one of --key-wait, --idle SECONDS and --text TEXT");
  }
  if (text && text->empty()) RefuseUsage("wait: --text wants a TEXT that is not empty");
  const double idle = idleText ? ParseSeconds("wait", "idle", *idleText, false) : 0;
  const std::optional<std::string> timeoutText = line.Value("timeout");
  // Below 0: no timeout.
  const double timeout = timeoutText ? ParseSeconds("wait", "timeout", *timeoutText, true) : -1;

  const MachineFile machine = MachineFile::OpenReadOnly(machinePath, WhenMissing::Refuse);
  const MachineRecord& screen = machine.Record();
  KeyWaitWatch watch(machine);
  ScreenSnapshot snapshot;
  const auto start = std::chrono::steady_clock::now();
  auto lastActivity = start;
  for (;;) {
    const auto now = std::chrono::steady_clock::now();
    if (keyWait && watch.Look()) return 0;
    if (text && ScreenShows(screen, *text)) return 0;
    if (idleText) {
      if (snapshot.Take(screen) || machine.RunInProgress()) {
        lastActivity = now;
      } else if (std::chrono::duration<double>(now - lastActivity).count() >= idle) {
        return 0;
      }
    }
    if (timeout >= 0 && std::chrono::duration<double>(now - start).count() >= timeout) {
      const std::string what = keyWait ? "no run waited for a key"
                               : text  ? "the screen did not show \"" + Printable(*text) + "\""
                                       : "the machine was not idle for " + SecondsText(idle) + " s";
      throw ToolError("wait: " + what + " within " + SecondsText(timeout) + " s");
    }
    std::this_thread::sleep_for(kLookInterval);
  }
}

}  // namespace vek::tools
