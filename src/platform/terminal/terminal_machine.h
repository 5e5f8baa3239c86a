// TerminalMachine: the Machine with the host terminal as the PC's screen and keyboard.
//
// The PC is the same record and the same rules as a machine file's (PcMachine), kept in memory
// for the run; the terminal itself keeps the screen, cursor and colours between runs, as the
// adapter does. This class only presents what the rules changed: every cell store, scroll, blank
// and cursor change becomes escape sequences, in order, built into one buffer and written at the
// next wait, at the end, or when the buffer grows large. The 256-colour mode is shown as an image
// (sixel, kitty or Unicode symbols) whenever the program starts to wait after a change.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/host/host_files.h"
#include "platform/host/platform_settings.h"
#include "platform/host/poll_pacer.h"
#include "platform/host/standard_handles.h"
#include "platform/machine.h"
#include "platform/pc/pc_adapter.h"
#include "platform/pc/pc_machine.h"
#include "platform/terminal/continuation.h"
#include "platform/terminal/terminal_input.h"
#include "platform/terminal/terminal_output.h"
#include "platform/terminal/terminal_record.h"

namespace vek {

class TerminalSession;

// The descriptors a TerminalMachine works on.
struct TerminalEndpoints {
  int terminalInput = -1;   // the terminal's keyboard (raw mode is set on it)
  int terminalOutput = -1;  // the terminal's screen
  int standardInput = 0;    // DOS handle 0
  int standardOutput = 1;   // DOS handle 1
  bool closeTerminal = false;  // the machine closes terminalInput (and terminalOutput) at the end
};

struct TerminalOptions {
  std::uint32_t pollRatePerSecond = 50000;  // keyboard status requests per second; 0 = unpaced
  std::optional<GraphicsProtocol> graphics;  // empty: ask the terminal at the first picture
  bool trueColour = false;  // symbol pictures in 24-bit colour (HasTrueColour), else 256 colours
  bool handleSignals = true;   // restore the terminal on SIGTERM, SIGHUP, SIGQUIT, SIGINT, SIGTSTP
  // The longest wait for the answer to a query while the terminal's answer time is not known
  // (no record says it); a known answer time gives the wait, within kLongestAnswerWaitMs.
  int answerTimeoutMs = 1000;
  // The per-terminal record (terminal_record.h): what the terminal cannot report of the end of
  // the last run, read at the start and written at the end. Empty: none.
  std::string recordPath;
  long session = 0;  // the session the record belongs to; 0: this process's

  int escapeTimeoutMs = 30;    // a lone Esc: no further byte within this time
};

// The record of a TerminalMachine, in memory; a base of its own so that it exists before the
// PC's rules are given it. Left uninitialised here: the power-on fills every byte of it.
struct InMemoryRecord {
  std::unique_ptr<MachineRecord> record{new MachineRecord};
};

class TerminalMachine final : private InMemoryRecord, public PcMachine {
 public:
  // The longest wait for an answer, known answer time or not: an answer later than this is
  // taken as none.
  static constexpr int kLongestAnswerWaitMs = 2000;

  // Works on the given descriptors, which stay open and belong to the caller (except through
  // OpenTerminalMachine). `commandLineText` is the text after the program name.
  TerminalMachine(TerminalEndpoints endpoints, std::string_view commandLineText,
                  TerminalOptions options = {});
  ~TerminalMachine() override;
  TerminalMachine(const TerminalMachine&) = delete;
  TerminalMachine& operator=(const TerminalMachine&) = delete;

  // Writes what is still buffered, shows the cursor as the adapter shows it, and puts back every
  // mode the run changed (raw mode, the pen, the alternate screen). The destructor calls it.
  void Finish();

  // ---- for tests and tools ----
  // The terminal's size in cells when the run started, and whether it is the PC's screen exactly.
  int TerminalRows() const { return terminalRows_; }
  int TerminalColumns() const { return terminalColumns_; }
  std::uint64_t KeyboardPolls() const { return Record().keyboardPolls; }
  std::optional<GraphicsProtocol> ChosenGraphics() const { return graphics_; }

  // ---- Machine: DOS's handles and files, the keyboard (the rest is PcMachine's) ----
  DeviceInformation GetDeviceInformation(int handle) override;
  void SetDeviceRaw(int) override {}
  void DirectConsoleOutput(std::uint8_t byte) override;
  bool WriteStandardOutput(std::uint8_t byte) override;
  std::optional<std::uint8_t> ReadStandardInput() override;
  void DiscardKeysAndWait() override;

  DosResult<int> OpenFile(std::string_view dosPath, FileAccess access,
                          FileSharing sharing) override {
    standardOut_.Flush();  // the output may be the very file
    return files_.OpenFile(dosPath, access, sharing);
  }
  DosResult<int> CreateFile(std::string_view dosPath) override {
    standardOut_.Flush();
    return files_.CreateFile(dosPath);
  }
  DosError CloseFile(int handle) override { return files_.CloseFile(handle); }
  DosResult<std::size_t> ReadFile(int handle, std::span<std::uint8_t> buffer) override {
    standardOut_.Flush();
    return files_.ReadFile(handle, buffer);
  }
  DosError SeekFile(int handle, std::uint32_t offsetFromStart) override {
    return files_.SeekFile(handle, offsetFromStart);
  }
  std::uint8_t CurrentDrive() override { return files_.CurrentDrive(); }
  std::optional<std::string> CurrentDirectory(std::uint8_t drive) override {
    return files_.CurrentDirectory(drive);
  }
  DosError ExtendedError() override { return files_.ExtendedError(); }
  void DiskReset() override {}

  bool KeyWaiting(KeyboardServices services) override;
  KeyCode ReadKey(KeyboardServices services) override;

 private:
  // ---- the presentation of the record's changes ----
  void CursorNeeded() override;
  void CursorMoved() override;
  void CursorShapeChanged() override;
  void TextStored(std::size_t byteOffset, std::size_t bytes) override;
  void TextScrolled(int lines, std::uint8_t attribute, int top, int left, int bottom,
                    int right) override;
  void ModeSet(bool cleared) override;
  void ColoursChanged() override;
  void FrameChanged() override { frameMaybeChanged_ = true; }
  void Bell() override;

  int Columns() const { return Record().columns; }
  int Rows() const { return Record().rows; }
  const std::uint8_t* Dac() const { return &Record().dac[0][0]; }
  // The terminal: output and modes.
  void BeginDrawing();
  void Flush();
  void FlushForWait();
  void WriteAll(std::string_view bytes);
  void SyncCursor();
  void EnterRaw();
  void LeaveRaw();
  void ResumeAfterStop();
  [[noreturn]] void TerminalLost();
  // The terminal: input.
  bool ReadAvailable(int timeoutMs, std::size_t maxBytes);
  // Blocks until the terminal has input or `until` comes; false when the time ran out with
  // nothing to read.
  bool WaitForInput(std::chrono::steady_clock::time_point until);
  void TakeInputs();
  void FillKeys(KeyboardServices services);
  static std::optional<KeyCode> Deliverable(KeyCode key, KeyboardServices services);
  void QueryCursor();
  void AwaitAnswer(std::string_view query, bool wantPosition);
  int AnswerWaitMs() const;
  void TakeLateAnswer();
  void LeaveCursorForShell();
  void WriteRecord();
  // The record of this session's runs on this terminal, if it is one.
  const TerminalRecord* SessionRecord() const {
    return record_ && record_->session == session_ ? &*record_ : nullptr;
  }
  int VisibleRows() const { return std::min(Rows(), terminalRows_ - originRow_); }
  void EnsureCursorKnown();
  // The screen.
  void DrawCell(int row, int column);
  void RedrawRows(int top, int bottom, int left, int right);
  void BlankRect(int top, int left, int bottom, int right, std::uint8_t attribute);
  int CursorRow() const { return Record().biosData[kBiosCursorWords + 1]; }
  int CursorColumn() const { return Record().biosData[kBiosCursorWords]; }
  void UpdateTextColours();
  void PresentIfChanged();
  void Present();
  void ChooseGraphics();
  bool SameTerminal(int fd) const;
  std::size_t TextCell(int row, int column) const {
    return (static_cast<std::size_t>(row) * Record().columns + static_cast<std::size_t>(column)) *
           2;
  }

  TerminalEndpoints fd_;
  TerminalOptions options_;
  PollPacer pacer_;  // the keyboard status requests
  HostFiles files_;
  // Redirected standard output, gathered; flushed before every wait or read of input, every file
  // request and at the end of the run.
  GatheredOutput standardOut_{fd_.standardOutput};
  int standardOutIsTerminal_ = -1;  // -1 until asked: handle 1 is another terminal
  TerminalOutput out_;
  TerminalInputDecoder decoder_;

  // The terminal as the run found it.
  int terminalRows_ = 25;
  int terminalColumns_ = 80;
  int terminalPixelWidth_ = 0;   // 0 when the terminal does not say
  int terminalPixelHeight_ = 0;
  // Its saved modes, raw input while keys are read, the signal handlers.
  std::unique_ptr<TerminalSession> terminal_;
  bool consoleIn_ = false;   // handle 0 is this terminal
  bool consoleOut_ = false;  // handle 1 is this terminal
  bool drawing_ = false;     // something was drawn since the last flush for a wait
  bool cursorMoved_ = false;    // the cursor word or shape changed since the last flush for a wait
  bool screenTouched_ = false;  // anything went to the terminal in this run
  bool finished_ = false;

  // What the terminal shows of the record.
  bool cursorKnown_ = false;    // the cursor word holds the terminal's position
  std::uint8_t known_[kTextBufferBytes / 2] = {};  // a cell was stored in this run (or blanked)
  std::unique_ptr<std::uint8_t[]> presentedFrame_;
  std::uint8_t presentedDac_[768] = {};
  std::uint8_t shownColour_[16][3] = {};  // what each of the terminal's 16 colours shows
  std::uint8_t standardColour_[16][3] = {};  // what they show as the terminal's own colours
  int originRow_ = 0;  // the terminal row of the PC's row 1 (in a taller terminal)

  // The per-terminal record.
  std::optional<TerminalRecord> record_;  // as the last run left it
  long session_ = 0;
  std::optional<CursorReport> report_;    // the terminal's answer to this run's cursor query
  std::optional<CursorReport> leftAt_;    // where this run left the terminal's cursor
  std::chrono::steady_clock::time_point queriedAt_{};  // the last query went out
  std::optional<std::chrono::steady_clock::time_point> positionAt_;  // its position came
  int answerMs_ = 0;  // this run's measured answer time; -1: no answer
  bool framePresented_ = false;  // the current frame is on the terminal
  bool frameMaybeChanged_ = false;
  std::chrono::steady_clock::time_point lastFrameCheck_{};

  // The keyboard.
  std::deque<KeyCode> keys_;
  bool positionWanted_ = false;  // a cursor report is awaited
  bool positionTaken_ = false;
  int reportedRow_ = 1;          // the report, 1-based
  int reportedColumn_ = 1;
  std::chrono::steady_clock::time_point lastInputAt_{};
  bool lookAtTerminal_ = true;  // the next status request reads the terminal's input
  bool awaitingAttributes_ = false;  // a DA1 went out and its answer has not come
  bool attributesKnown_ = false;
  bool sixel_ = false;
  bool kitty_ = false;
  std::optional<GraphicsProtocol> graphics_;
};

// The TerminalMachine of this process's terminal (/dev/tty), with the run's platform settings
// (the poll rate, the graphics protocol, true colour, the private directory). nullptr with errno
// set when there is no terminal to open.
std::unique_ptr<Machine> OpenTerminalMachine(std::string commandLineText,
                                             const PlatformSettings& settings);

}  // namespace vek
