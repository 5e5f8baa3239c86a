// vekscreen play [--key KEY] [--key-delay SECONDS] [--record FILE] [--idle SECONDS] -- COMMAND
// [ARGUMENT ...]: a presentation played headless. COMMAND runs with VEK_DISPLAY naming the
// machine, standard input and output on /dev/null (a character device, which the machine takes
// for its own console, so the runs draw on its screen and read its keyboard), and standard error
// as it is. Each time a run waits for a key, KEY (Enter) is pressed once the wait has lasted the
// key delay (0). play ends when COMMAND has ended and, with --idle, once no run has held the
// machine and nothing has changed for that long too; its exit status is COMMAND's (128 + N when
// signal N ended it). COMMAND runs in a process group of its own: INT, TERM and HUP sent to play
// are passed on (with a SIGCONT, so a stopped COMMAND gets them too), and a recording still ends
// complete. The signal goes to COMMAND first and its waits for keys are answered at once, so a
// script ends through its own trap and no run it waits on dies of the signal (the shell would
// report it, "Terminated"); the rest of the group gets it once COMMAND has ended, or a second
// later. A failure of play itself ends COMMAND the same way, with TERM.
//
// A recording holds the screens the show holds, timed by the show's own clock (ShowClock), so
// that the same show recorded twice gives the same bytes.
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/tool_files.h"
#include "platform/host/platform_settings.h"
#include "platform/host/write_all.h"
#include "platform/pc/keys.h"
#include "vekscreen/key_waits.h"
#include "vekscreen/monitor.h"
#include "vekscreen/recording.h"

namespace vek::tools {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kLookInterval = std::chrono::milliseconds(10);

// The show's own clock, in hundredths of a second (a GIF's unit): a screen that a run waits on
// counts from the look that sees the wait begin until the wait ends, and lasts the key delay when
// play's key ended it, or the wait's keyboard polls at the poll rate otherwise (a delay that ran
// out; unpaced, no time). Screens between waits last only as long as runs take to start and end,
// which the show does not decide: they count no time, and the next screen waited on takes their
// place. A run may poll a few times before a look sees its wait; rounded to hundredths, a delay
// still comes out the same every time.
class ShowClock {
 public:
  ShowClock(const MachineFile& machine, double keyDelay, std::uint32_t pollRate)
      : machine_(machine),
        keyDelay_(std::lround(keyDelay * 100)),
        pollRate_(pollRate),
        pollsIdle_(machine.KeyboardPolls()) {}

  // One look, with what the presser saw at it.
  void Look(const WaitSeen& seen) {
    const std::uint64_t polls = machine_.KeyboardPolls();
    if (seen.endedByKey) {
      hundredths_ += keyDelay_;
    } else if (seen.ended && pollRate_ != 0) {
      hundredths_ += std::lround(static_cast<double>(polls - pollsBefore_) * 100 / pollRate_);
    }
    // The polls of a wait are those since the last look at which no run waited.
    if (seen.began) pollsBefore_ = pollsIdle_;
    if (!seen.waiting) pollsIdle_ = polls;
  }
  double Seconds() const { return static_cast<double>(hundredths_) / 100; }

 private:
  const MachineFile& machine_;
  long keyDelay_;
  std::uint32_t pollRate_;
  std::uint64_t pollsIdle_;
  std::uint64_t pollsBefore_ = 0;
  long hundredths_ = 0;
};

volatile std::sig_atomic_t g_signal = 0;
void OnSignal(int signal) { g_signal = signal; }

void WriteError(const std::string& line) {
  const std::string text = "vekscreen: play: " + line + "\n";
  // Best effort in the child before exec fails; nothing else could report it.
  WriteAll(STDERR_FILENO, text.data(), text.size());
}

// The child's side: its own process group, the console on /dev/null, the machine named, then
// COMMAND. Never returns.
[[noreturn]] void RunCommand(const std::vector<std::string>& command, const std::string& machine,
                             pid_t parent) {
  setpgid(0, 0);
  // A COMMAND left behind by a play that was killed would wait for keys forever.
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  if (getppid() != parent) _exit(128 + SIGTERM);
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) std::signal(signal, SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
  if (null < 0 || dup2(null, STDIN_FILENO) < 0 || dup2(null, STDOUT_FILENO) < 0) {
    WriteError(std::string("cannot open /dev/null: ") + std::strerror(errno));
    _exit(127);
  }
  setenv("VEK_DISPLAY", machine.c_str(), 1);
  std::vector<char*> argv;
  for (const std::string& word : command) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  execvp(argv[0], argv.data());
  const int error = errno;
  WriteError("cannot run " + Quoted(command[0]) + ": " + std::strerror(error));
  _exit(error == ENOENT ? 127 : 126);
}

// A signal for COMMAND's group, then SIGCONT: a stopped process would keep the signal pending
// and play would wait for it for ever.
void PassOn(pid_t group, int signal) {
  kill(-group, signal);
  kill(-group, SIGCONT);
}

constexpr auto kGroupAfter = std::chrono::seconds(1);

// The end of COMMAND by `signal`: COMMAND itself gets it at once, its group once it has ended or
// kGroupAfter has passed.
struct Ending {
  pid_t child;
  int signal = 0;
  Clock::time_point since{};
  bool groupTold = false;

  void Begin(int endingSignal, KeyPresser& presser) {
    signal = endingSignal;
    since = Clock::now();
    kill(child, signal);
    kill(child, SIGCONT);
    presser.PressAtOnce();
  }
  // One look: the group is told when it is time.
  void Look(bool commandEnded) {
    if (signal == 0 || groupTold || !(commandEnded || Clock::now() - since >= kGroupAfter)) return;
    PassOn(child, signal);
    groupTold = true;
  }
};

// A failure of play itself (the recording cannot be written) ends COMMAND as a TERM would: at
// the end of RunPlay while COMMAND has no status yet.
struct Reaper {
  pid_t child;
  const std::optional<int>& status;
  Ending& ending;
  KeyPresser& presser;
  ~Reaper() {
    if (status) return;
    if (ending.signal == 0) ending.Begin(SIGTERM, presser);
    try {
      while (waitpid(child, nullptr, WNOHANG) == 0 && Clock::now() - ending.since < kGroupAfter) {
        presser.Look(Clock::now());
        std::this_thread::sleep_for(kLookInterval);
      }
    } catch (...) {
      // The machine is gone: the group is ended without the keys.
    }
    ending.Look(true);
    waitpid(child, nullptr, 0);
  }
};

// The signals play passes on, caught before COMMAND starts, so none is lost between the fork
// and the loop.
void CatchSignals() {
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
  }
}

// The options of play, checked before the machine file is opened.
struct PlayOptions {
  std::vector<std::string> command;
  std::string keyName;
  double keyDelay = 0;
  double idle = 0;
  std::optional<std::string> recordFile;
  bool replace = false;
};

PlayOptions ParsePlayOptions(std::span<const std::string> operands, const CommandLine& line) {
  if (operands.empty())
    RefuseUsage("play wants a COMMAND: play [OPTIONS] -- COMMAND [ARGUMENT ...]");
  PlayOptions options;
  options.command.assign(operands.begin(), operands.end());
  if (options.command[0].empty()) RefuseUsage("play: the COMMAND is empty");
  options.keyName = line.Value("key").value_or("Enter");
  if (const std::optional<std::string> delay = line.Value("key-delay"))
    options.keyDelay = ParseSeconds("play", "key-delay", *delay, true);
  if (const std::optional<std::string> idle = line.Value("idle"))
    options.idle = ParseSeconds("play", "idle", *idle, true);
  options.recordFile = line.Value("record");
  options.replace = line.Has("force");
  if (options.recordFile) {
    if (options.recordFile->empty()) RefuseUsage("play: --record wants a FILE");
    RecordingKindOf("play", *options.recordFile);
  }
  return options;
}

int ExitStatusOf(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return 1;
}

}  // namespace

int RunPlay(const std::string& machinePath, std::span<const std::string> operands,
            const CommandLine& line) {
  const PlayOptions options = ParsePlayOptions(operands, line);
  const std::string& keyName = options.keyName;
  const double keyDelay = options.keyDelay;
  const double idle = options.idle;
  const std::optional<std::string>& recordFile = options.recordFile;
  const bool replace = options.replace;
  MachineFile machine = MachineFile::OpenForKeyboard(machinePath, WhenMissing::Refuse);
  const auto key = KeyFromName(
      keyName, machine.Record().enhancedKeyboard ? KeyboardKind::Enhanced : KeyboardKind::Plain);
  if (!key) {
    RefuseUsage("play: unknown key name \"" + Printable(keyName) +
                "\" for --key (names like Enter, Space, F1, Alt-X, a single character, or CC:SS)");
  }
  if (recordFile) CheckRecordingTarget("play", *recordFile, replace);
  const std::unique_ptr<ScreenRecording> recording =
      recordFile ? StartRecording(machine, *recordFile, replace, RecordingClock::Show) : nullptr;
  const MachineRecord& screen = machine.Record();
  const std::string absoluteMachine = std::filesystem::absolute(machinePath).string();

  CatchSignals();
  const auto start = Clock::now();
  ShowClock clock(machine, keyDelay, PollRateFromSetting(std::getenv("VEK_POLL_RATE")));
  if (recording) recording->Look(screen, 0);
  const pid_t parent = getpid();
  const pid_t child = fork();
  if (child < 0)
    throw ToolError(std::string("play: cannot start COMMAND: ") + std::strerror(errno));
  if (child == 0) RunCommand(options.command, absoluteMachine, parent);
  setpgid(child, child);  // also here, so that the group exists before a signal is passed on

  KeyPresser presser(
      machine, *key,
      std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(keyDelay)));
  ScreenSnapshot snapshot;
  std::optional<int> status;
  auto lastActivity = start;
  Ending ending{child};
  // A failure of play itself (the recording cannot be written) ends COMMAND too.
  const Reaper reaper{child, status, ending, presser};
  for (;;) {
    const auto now = Clock::now();
    if (const int signal = g_signal; signal != 0) {
      g_signal = 0;
      // Passed on while COMMAND runs; afterwards it ends the wait for the machine to be idle.
      if (status) break;
      if (ending.signal == 0) {
        ending.Begin(signal, presser);
      } else {
        PassOn(child, signal);
      }
    }
    ending.Look(status.has_value());
    const WaitSeen seen = presser.Look(now);
    clock.Look(seen);
    if (recording && seen.began) recording->Look(screen, clock.Seconds());
    if (!status) {
      int result = 0;
      const pid_t done = waitpid(child, &result, WNOHANG);
      if (done == child) {
        status = ExitStatusOf(result);
        lastActivity = now;
      } else if (done < 0 && errno != EINTR) {
        throw ToolError(std::string("play: cannot wait for COMMAND: ") + std::strerror(errno));
      }
    } else {
      // After COMMAND: runs it left behind go on being answered until the machine is idle.
      if (snapshot.Take(screen) || machine.RunInProgress() || seen.waiting) lastActivity = now;
      if (std::chrono::duration<double>(now - lastActivity).count() >= idle) break;
    }
    std::this_thread::sleep_for(kLookInterval);
  }
  // The last screen stays for the idle time that play waited on it.
  if (recording) recording->Finish(screen, clock.Seconds() + idle);
  return *status;
}

}  // namespace vek::tools
