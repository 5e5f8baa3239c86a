// vekscreen wait (--key-wait | --idle SECONDS | --text TEXT [--ignore-case]) [--timeout SECONDS]:
// returns once the machine is in the state asked for, so that a test of a presentation knows when
// to press a key or take a screenshot instead of guessing with sleep. Exit 0 then, or 1 with one
// line when the timeout comes first (for --text, with what the screen held). The machine is
// looked at about a hundred times a second, read-only.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/tool_files.h"
#include "platform/pc/cp437.h"
#include "platform/pc/video_modes.h"
#include "vekscreen/key_waits.h"
#include "vekscreen/monitor.h"
#include "vekscreen/recording.h"

namespace vek::tools {
namespace {

constexpr auto kLookInterval = std::chrono::milliseconds(10);

enum class Letters : std::uint8_t { AsTyped, EitherCase };

// Only a to z: the PC upper-cases no other letter, so no other is told apart by case.
std::string LowerLetters(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// The visible text page's rows as `show` prints them (UTF-8), a to z lower-cased when `letters`
// says so; none on the 256-colour screen.
std::vector<std::string> ScreenRows(const MachineRecord& r, Letters letters) {
  std::vector<std::string> rows;
  if (!IsTextMode(r.mode)) return rows;
  const std::size_t base = static_cast<std::size_t>(r.page) * r.pageBytes;
  for (int y = 0; y < r.rows; ++y) {
    std::string& row = rows.emplace_back();
    for (int x = 0; x < r.columns; ++x) {
      const std::size_t at = base + (static_cast<std::size_t>(y) * r.columns + x) * 2;
      AppendCp437AsUtf8(at < kTextBufferBytes ? r.textBuffer[at] : 0x00, row);
    }
    if (letters == Letters::EitherCase) row = LowerLetters(row);
  }
  return rows;
}

// Whether `text` shows on one row of the visible text page.
bool ScreenShows(const MachineRecord& r, const std::string& text, Letters letters) {
  for (const std::string& row : ScreenRows(r, letters)) {
    if (row.find(text) != std::string::npos) return true;
  }
  return false;
}

// What the screen held, for the line of a wait that timed out: its rows that are not blank,
// their blanks at both ends left out, joined by " | ", cut after about 200 characters.
std::string ScreenHeld(const MachineRecord& r) {
  if (!IsTextMode(r.mode)) return "the 256-colour screen";
  constexpr std::size_t kLongest = 200;
  std::string held;
  for (const std::string& row : ScreenRows(r, Letters::AsTyped)) {
    const std::size_t first = row.find_first_not_of(' ');
    if (first == std::string::npos) continue;
    if (!held.empty()) held += " | ";
    held += row.substr(first, row.find_last_not_of(' ') + 1 - first);
    if (held.size() > kLongest) {
      std::size_t cut = kLongest;
      while (cut > 0 && (static_cast<unsigned char>(held[cut]) & 0xC0) == 0x80) --cut;
      held.resize(cut);
      held += " ...";
      break;
    }
  }
  return held.empty() ? "a blank screen" : "\"" + Printable(held) + "\"";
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
  const Letters letters = line.Has("ignore-case") ? Letters::EitherCase : Letters::AsTyped;
  if (letters == Letters::EitherCase && !text) RefuseUsage("wait: --ignore-case goes with --text");
  const std::optional<std::string> wanted =
      text ? std::optional(letters == Letters::EitherCase ? LowerLetters(*text) : *text)
           : std::nullopt;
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
    machine.EndIfCutShort();
    if (keyWait && watch.Look()) return 0;
    if (wanted && ScreenShows(screen, *wanted, letters)) return 0;
    if (idleText) {
      if (snapshot.Take(screen) || machine.RunInProgress()) {
        lastActivity = now;
      } else if (std::chrono::duration<double>(now - lastActivity).count() >= idle) {
        return 0;
      }
    }
    if (timeout >= 0 && std::chrono::duration<double>(now - start).count() >= timeout) {
      const std::string within = " within " + SecondsText(timeout) + " s";
      if (text) {
        std::string hint;
        if (letters == Letters::AsTyped &&
            ScreenShows(screen, LowerLetters(*text), Letters::EitherCase))
          hint =
              " (it shows in other case: vek upper-cases its text; --ignore-case matches either)";
        throw ToolError("wait: the screen did not show \"" + Printable(*text) + "\"" + within +
                        "; it held " + ScreenHeld(screen) + hint);
      }
      throw ToolError(
          "wait: " +
          std::string(keyWait ? "no run waited for a key"
                              : "the machine was not idle for " + SecondsText(idle) + " s") +
          within);
    }
    std::this_thread::sleep_for(kLookInterval);
  }
}

}  // namespace vek::tools
