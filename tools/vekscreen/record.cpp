// vekscreen record: the machine's screen as it changes, written as an asciicast v2 recording
// (https://docs.asciinema.org/manual/asciicast/v2/) that asciinema plays, as an animated GIF
// (gif_recording.cpp) when the file's name ends in .gif, or as a web page that plays it
// (html_recording.cpp) when it ends in .html.
//
// The first line is the header (the screen's size in cells, the start time); each following line
// is one output event [SECONDS, "o", BYTES]: the escape sequences that bring a terminal from the
// previous frame to the machine's screen, made by the same view as `vekscreen watch` (text cells
// in 24-bit colour, the 256-colour screen as block symbols). The machine is looked at about
// 50 times a second; the recording ends once no run has held the machine and nothing has changed
// for the idle time, or at SIGINT, SIGTERM or SIGHUP, and always ends with a complete last line.

#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <memory>
#include <string>
#include <thread>

#include "common/tool_files.h"
#include "platform/sequences/sequences.h"
#include "vekscreen/monitor.h"
#include "vekscreen/recording.h"
#include "vekscreen/watch_view.h"

namespace vek::tools {
namespace {

constexpr auto kLookInterval = std::chrono::milliseconds(20);
constexpr double kDefaultIdleSeconds = 3.0;

volatile std::sig_atomic_t g_stop = 0;
void OnStop(int) { g_stop = 1; }

// `bytes` as a JSON string. Bytes that are not UTF-8 cannot come from the view; each control
// byte is written as \u00XX.
void AppendJsonString(std::string_view bytes, std::string& out) {
  out += '"';
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20 || byte == 0x7F) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
      out += escaped;
    } else {
      out += c;
    }
  }
  out += '"';
}

// The recording, an output like any other of the tools: written without a name and named once
// it is complete (see AtomicFile), so a planted link or FIFO is refused as for a screenshot.
class CastFile {
 public:
  CastFile(const std::string& path, Force force) : file_(path, force) {}

  // One whole line, so that a player reading along a FIFO never sees half of one.
  void WriteLine(std::string line) {
    line += '\n';
    file_.Write(line);
  }
  void Commit() { file_.Commit(); }

 private:
  AtomicFile file_;
};

double ParseIdle(const std::string& text) {
  double seconds = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || !(seconds > 0) ||
      seconds > 86400) {
    RefuseUsage("record: --idle wants a number of seconds above 0, not \"" + Printable(text) +
                "\"");
  }
  return seconds;
}

// The asciicast: the view's escape sequences from one look to the next, as output events.
class CastRecording : public ScreenRecording {
 public:
  CastRecording(const MachineFile& machine, const std::string& file, bool replace,
                RecordingClock clock)
      : cast_(file, replace ? Force::Yes : Force::No), view_("") {
    const MachineRecord& screen = machine.Record();
    std::string header = "{\"version\": 2, \"width\": " + std::to_string(screen.columns) +
                         ", \"height\": " + std::to_string(screen.rows);
    // The start time and the machine's path differ from one play of a show to the next.
    if (clock == RecordingClock::Wall)
      header += ", \"timestamp\": " + std::to_string(std::time(nullptr));
    header += ", \"env\": {\"TERM\": \"xterm-256color\"}, \"title\": ";
    AppendJsonString(clock == RecordingClock::Wall ? "vekscreen record " + Printable(machine.Path())
                                                   : std::string("vekscreen play"),
                     header);
    cast_.WriteLine(header + "}");
    view_.SetTerminalSize(screen.rows, screen.columns);  // no row to spare: no status line
  }

  bool Look(const MachineRecord& screen, double seconds) override {
    view_.Update(screen, bytes_);
    if (bytes_.empty()) return false;
    Event(seconds);
    return true;
  }

  void Finish(const MachineRecord& screen, double seconds) override {
    view_.Update(screen, bytes_);
    // The terminal that plays the recording is left with its usual modes.
    for (const Seq name : {Seq::ResetAttributes, Seq::AutowrapOn, Seq::ShowCursor}) {
      Append(bytes_, name);
    }
    Event(seconds);
    cast_.Commit();
  }

 private:
  void Event(double seconds) {
    char time[32];
    std::snprintf(time, sizeof time, "[%.6f, \"o\", ", seconds);
    std::string text = time;
    AppendJsonString(bytes_, text);
    cast_.WriteLine(text + "]");
    bytes_.clear();
  }

  CastFile cast_;
  WatchView view_;
  // Autowrap off, as the view draws up to the last column; the screen cleared.
  std::string bytes_ = std::string(Sequence(Seq::AutowrapOff)) +
                       std::string(Sequence(Seq::ResetAttributes)) +
                       std::string(Sequence(Seq::EraseDisplay));
};

}  // namespace

std::unique_ptr<ScreenRecording> StartCastRecording(const MachineFile& machine,
                                                    const std::string& file, bool replace,
                                                    RecordingClock clock) {
  if (!replace) RefuseExisting(file);
  return std::make_unique<CastRecording>(machine, file, replace, clock);
}

int RunRecord(const MachineFile& machine, std::span<const std::string> operands,
              const CommandLine& line) {
  if (operands.size() != 1 || operands[0].empty()) RefuseUsage("record wants one FILE");
  const std::optional<std::string> idleText = line.Value("idle");
  const double idleSeconds = idleText ? ParseIdle(*idleText) : kDefaultIdleSeconds;
  RecordingKindOf("record", operands[0]);
  const MachineRecord& screen = machine.Record();

  const std::unique_ptr<ScreenRecording> recording =
      StartRecording(machine, operands[0], line.Has("force"), RecordingClock::Wall);
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction action {};
    action.sa_handler = OnStop;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
  }
  const auto start = std::chrono::steady_clock::now();
  auto lastActivity = start;
  while (g_stop == 0) {
    const auto now = std::chrono::steady_clock::now();
    const double seconds = std::chrono::duration<double>(now - start).count();
    if (recording->Look(screen, seconds) || machine.RunInProgress()) {
      lastActivity = now;
    } else if (std::chrono::duration<double>(now - lastActivity).count() >= idleSeconds) {
      break;
    }
    std::this_thread::sleep_for(kLookInterval);
  }
  recording->Finish(
      screen, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  return 0;
}

}  // namespace vek::tools
