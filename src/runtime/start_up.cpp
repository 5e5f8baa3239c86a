// Start-up, the orderly end, the shut-down and the fatal report: the frame around one run.
#include <cstdio>

#include "commands/commands.h"
#include "commands/run.h"
#include "failures/message_catalogue.h"
#include "failures/run_time_error.h"
#include "runtime/program.h"

namespace vek {
namespace {

// The data area: one segment of at most 64 KiB holding the variables and constants, the run-time
// state and the stack; the string space takes the rest.
constexpr std::uint32_t kDataAreaParagraphs = 0x1000;
constexpr std::uint32_t kFixedDataBytes = 4096;
constexpr std::uint32_t kStackBytes = 2048;
constexpr std::uint32_t kMinimumStringSpaceBytes = 256;

// The vectors that the run takes over: divide error, overflow, critical error; and the keyboard
// and timer vectors, which the run saves and puts back.
constexpr std::uint8_t kTakenVectors[] = {0x00, 0x04, 0x24};
constexpr std::uint8_t kKeyboardTimerVectors[] = {0x09, 0x08};
// Opaque values that stand for the program's own handlers.
constexpr std::uint32_t kHandlerBase = 0x56454B00;  // "VEK" and the vector number

constexpr std::string_view kModuleName = "VEK     ";  // printed whole, trailing blanks included
constexpr std::string_view kKeyPrompt = "Hit any key to return to system";
constexpr int kPromptPauseOuter = 200;
constexpr int kPromptPauseInner = 1000;

std::size_t DataAreaBytes(Machine& machine) {
  std::uint32_t paragraphs = machine.AvailableParagraphs();
  if (paragraphs > kDataAreaParagraphs) paragraphs = kDataAreaParagraphs;
  return paragraphs * 16u;
}

std::size_t StringSpaceBytes(Machine& machine) {
  const std::size_t area = DataAreaBytes(machine);
  const std::size_t fixed = kFixedDataBytes + kStackBytes;
  return area > fixed ? area - fixed : 0;
}

void WriteConsoleBytes(Machine& machine, std::string_view bytes) {
  for (unsigned char byte : bytes) machine.DirectConsoleOutput(byte);
}

// A location of the form SSSS:OOOO that is the same for one call site in every run: the segment
// from the file and column, the offset from the line.
std::string FormatLocation(const std::source_location& where) {
  std::string_view file = where.file_name();
  const std::size_t slash = file.find_last_of('/');
  if (slash != std::string_view::npos) file.remove_prefix(slash + 1);
  std::uint32_t hash = 2166136261u;
  for (unsigned char c : file) hash = (hash ^ c) * 16777619u;
  hash = (hash ^ where.column()) * 16777619u;
  const unsigned segment = (hash ^ (hash >> 16)) & 0xFFFF;
  const unsigned offset = where.line() & 0xFFFF;
  char text[10];
  std::snprintf(text, sizeof text, "%04X:%04X", segment, offset);
  return text;
}

// What start-up changed, so that the end puts back exactly that.
struct SavedMachineState {
  std::uint32_t takenVectors[3] = {};
  bool takenVectorsSaved = false;
  std::uint32_t keyboardTimerVectors[2] = {};
  bool keyboardTimerVectorsSaved = false;
  bool breakChecking = false;
  bool breakCheckingSaved = false;
};

class StartUpAndShutDown {
 public:
  explicit StartUpAndShutDown(Machine& machine) : machine_(machine) {}

  int Execute() {
    const DosVersion version = machine_.Version();
    if (version.major < 2) return 0;  // the old-style end: no message, no further step
    Run run(machine_, StringSpaceBytes(machine_));
    run.dosVersion = version;
    if (version.major == 2 && version.minor < 10) {
      StartUpMessage("Requires DOS 2.10 or later");
      return 0;
    }
    SaveTakenVectors();
    run.display.RecordStartupDisplay();
    // Whether standard output and input are redirected is asked where a rule first needs it
    // (the console's first text, the first poll, a failure's report): the handles do not change
    // during the run, so the answers are those of this step.
    run.console.OpenConsole();
    run.keyboard.OpenKeyboard();
    SaveKeyboardTimerVectors();
    if (DataAreaBytes(machine_) < kFixedDataBytes + kStackBytes) {
      StartUpMessage("Out of memory");
      RestoreMachineState();
      return 0;
    }
    saved_.breakChecking = machine_.BreakChecking();
    saved_.breakCheckingSaved = true;
    machine_.SetBreakChecking(false);

    try {
      if (run.strings.Capacity() < kMinimumStringSpaceBytes) RaiseRunTimeError(kOutOfMemory);
      Dispatcher(run);
    } catch (const RunTimeError& failure) {
      ReportFatalError(run, failure);
    }
    ShutDown(run);
    return 0;
  }

 private:
  void StartUpMessage(std::string_view text) {
    WriteConsoleBytes(machine_, "\r\n");
    WriteConsoleBytes(machine_, text);
    WriteConsoleBytes(machine_, "\r\n");
  }

  void SaveTakenVectors() {
    for (std::size_t i = 0; i < std::size(kTakenVectors); ++i) {
      saved_.takenVectors[i] = machine_.GetInterruptVector(kTakenVectors[i]);
      machine_.SetInterruptVector(kTakenVectors[i], kHandlerBase | kTakenVectors[i]);
    }
    saved_.takenVectorsSaved = true;
  }

  void SaveKeyboardTimerVectors() {
    for (std::size_t i = 0; i < std::size(kKeyboardTimerVectors); ++i) {
      saved_.keyboardTimerVectors[i] = machine_.GetInterruptVector(kKeyboardTimerVectors[i]);
    }
    saved_.keyboardTimerVectorsSaved = true;
  }

  // Puts back, in the reverse order of start-up, what start-up changed.
  void RestoreMachineState() {
    if (saved_.keyboardTimerVectorsSaved) {
      for (std::size_t i = 0; i < std::size(kKeyboardTimerVectors); ++i) {
        machine_.SetInterruptVector(kKeyboardTimerVectors[i], saved_.keyboardTimerVectors[i]);
      }
    }
    if (saved_.breakCheckingSaved) machine_.SetBreakChecking(saved_.breakChecking);
    if (saved_.takenVectorsSaved) {
      for (std::size_t i = 0; i < std::size(kTakenVectors); ++i) {
        machine_.SetInterruptVector(kTakenVectors[i], saved_.takenVectors[i]);
      }
    }
  }

  void ReportFatalError(Run& run, const RunTimeError& failure) {
    run.errorCode = FailureNumber(failure.code);
    const bool onScreen = !run.console.OutputRedirected();
    WriteConsoleBytes(machine_, "\r\n");
    if (onScreen) run.console.NoteReportLineEnd();
    WriteConsoleBytes(machine_, FailureMessage(failure.code));
    WriteConsoleBytes(machine_, " in ");
    WriteConsoleBytes(machine_, "module ");
    WriteConsoleBytes(machine_, kModuleName);
    WriteConsoleBytes(machine_, " at address ");
    WriteConsoleBytes(machine_, FormatLocation(failure.where));
    WriteConsoleBytes(machine_, "\r\n");
    if (onScreen) run.console.NoteReportLineEnd();
    run.files.CloseAll();
  }

  void ShutDown(Run& run) {
    run.files.CloseAll();
    if (run.errorCode >= 1 && run.errorCode <= 255 && !run.keyboard.InputRedirected() &&
        !run.console.OutputRedirected()) {
      WriteConsoleBytes(machine_, "\r\n");
      WriteConsoleBytes(machine_, kKeyPrompt);
      // The fixed pause before the typed keys are thrown away.
      volatile int spins = 0;
      for (int outer = 0; outer < kPromptPauseOuter; ++outer) {
        for (int inner = 0; inner < kPromptPauseInner; ++inner) spins = spins + 1;
      }
      machine_.DiscardKeysAndWait();
      WriteConsoleBytes(machine_, "\r\n");
    }
    if (run.console.ScreenUsed()) {
      if (run.display.RestoreStartupMode() == ModeSwitch::Set) run.console.SetPosition(1, 1);
      run.console.RestoreCursor();
    }
    RestoreMachineState();
  }

  Machine& machine_;
  SavedMachineState saved_;
};

}  // namespace

int RunProgram(Machine& machine) { return StartUpAndShutDown(machine).Execute(); }

}  // namespace vek
