// TerminalMachine: the Machine with the host terminal as the PC's screen and keyboard.
//
// The adapter and BIOS state (modes, cursor words, the text buffer, the colour table, palette
// registers, the frame segment) lives in memory for the run; the terminal itself keeps the screen,
// cursor and colours between runs, as the adapter does. Every cell store, scroll, blank and cursor
// change becomes escape sequences, in order, built into one buffer and written at the next wait,
// at the end, or when the buffer grows large. The 256-colour mode is shown as an image (sixel,
// kitty or Unicode symbols) whenever the program starts to wait after a change.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/host/host_files.h"
#include "platform/machine.h"
#include "platform/pc/pc_adapter.h"
#include "platform/host/poll_pacer.h"
#include "platform/host/standard_handles.h"
#include "platform/terminal/terminal_input.h"
#include "platform/terminal/terminal_output.h"

struct termios;

namespace vek {

// How the 256-colour screen reaches the terminal.
enum class GraphicsProtocol : std::uint8_t { Sixel, Kitty, Symbols };
std::optional<GraphicsProtocol> ParseGraphicsProtocol(std::string_view name);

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
  bool handleSignals = true;   // restore the terminal on SIGTERM, SIGHUP, SIGQUIT, SIGINT, SIGTSTP
  int answerTimeoutMs = 300;   // the longest wait for the terminal's answer to a query
  // A file that carries a pending wrap from one run to the next, which a terminal cannot report:
  // a run that ends with the wrap pending on a row writes it, the next run's cursor read takes
  // it when the terminal reports that row's last column. Empty: none.
  std::string wrapMarkerPath;
  int escapeTimeoutMs = 30;    // a lone Esc: no further byte within this time
};

class TerminalMachine final : public Machine {
 public:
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
  std::uint64_t KeyboardPolls() const { return polls_; }
  std::optional<GraphicsProtocol> ChosenGraphics() const { return graphics_; }

  // ---- Machine ----
  std::string_view CommandLineText() override { return commandLine_; }
  DosVersion Version() override { return {6, 22}; }
  std::uint16_t AvailableParagraphs() override { return 0x9000; }
  std::uint32_t GetInterruptVector(std::uint8_t number) override { return vectors_[number]; }
  void SetInterruptVector(std::uint8_t number, std::uint32_t value) override {
    vectors_[number] = value;
  }
  bool BreakChecking() override { return breakChecking_; }
  void SetBreakChecking(bool on) override { breakChecking_ = on; }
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

  void SetMode(std::uint8_t mode) override;
  VideoMode GetMode() override { return {mode_, columns_, 0}; }
  void SetCursorShape(std::uint16_t shape) override;
  void SetCursorPosition(std::uint8_t page, std::uint8_t row, std::uint8_t column) override;
  CursorState GetCursor(std::uint8_t page) override;
  void ScrollUp(std::uint8_t lines, std::uint8_t attribute, std::uint8_t top, std::uint8_t left,
                std::uint8_t bottom, std::uint8_t right) override;
  void WriteCharacter(std::uint8_t page, std::uint8_t character, std::uint8_t attribute,
                      std::uint16_t count) override;
  void SetBorder(std::uint8_t colour) override { paletteRegisters_[16] = colour; }
  void SetPaletteRegisters(std::span<const std::uint8_t, 17> registers) override;
  void SetColourBlock(std::uint8_t first, std::span<const std::uint8_t> rgb) override;
  void LoadFont8x8() override;
  std::optional<std::uint8_t> CharacterRows() override { return rows_; }
  std::optional<EgaInformation> GetEgaInformation() override { return EgaInformation{}; }
  void SelectScanLines(std::uint8_t value) override { scanLines_ = value; }
  std::optional<FunctionalityState> GetFunctionalityState() override;

  std::uint8_t ReadBiosData(std::uint16_t offset) override;
  void WriteBiosData(std::uint16_t offset, std::uint8_t value) override;
  std::uint8_t MachineModel() override { return 0xFC; }

  bool KeyWaiting(KeyboardServices services) override;
  KeyCode ReadKey(KeyboardServices services) override;

  void StoreCells(std::uint16_t byteOffset, std::span<const std::uint8_t> cells) override;
  std::span<std::uint8_t> FrameSegment() override;
  void OutByte(std::uint16_t port, std::uint8_t value) override;
  std::uint8_t InByte(std::uint16_t port) override;

 private:
  bool InText() const { return IsTextMode(mode_); }
  bool InGraphics() const { return mode_ == kGraphicsMode; }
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
  void TakeInputs();
  void FillKeys(KeyboardServices services);
  std::optional<KeyCode> Deliverable(KeyCode key, KeyboardServices services) const;
  void QueryCursor();
  int TakeWrapMarker();
  void LeaveWrapMarker();
  void AwaitAnswer(std::string_view query, bool wantPosition);
  void EnsureCursorKnown();
  // The screen.
  void DrawCell(int row, int column);
  void RedrawRows(int top, int bottom, int left, int right);
  void BlankRect(int top, int left, int bottom, int right, std::uint8_t attribute);
  void PutCursor(int row, int column);
  int CursorRow() const { return bios_[kBiosCursorWords + 1]; }
  int CursorColumn() const { return bios_[kBiosCursorWords]; }
  void Teletype(std::uint8_t byte);
  FrameBytes Frame() { return FrameBytes(frame_.get(), kFrameSegmentBytes); }
  void UpdateTextColours();
  void ColoursChanged();
  void ResetColours(StandardColours colours);
  void PresentIfChanged();
  void Present();
  void ChooseGraphics();
  bool SameTerminal(int fd) const;
  std::size_t TextCell(int row, int column) const {
    return (static_cast<std::size_t>(row) * columns_ + static_cast<std::size_t>(column)) * 2;
  }

  TerminalEndpoints fd_;
  TerminalOptions options_;
  PollPacer pacer_;  // the keyboard status requests
  std::string commandLine_;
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
  bool haveTermios_ = false;
  std::unique_ptr<termios> cooked_;  // the modes to put back
  bool raw_ = false;       // raw mode is on (keys are being read)
  bool consoleIn_ = false;   // handle 0 is this terminal
  bool consoleOut_ = false;  // handle 1 is this terminal
  bool drawing_ = false;     // something was drawn since the last flush for a wait
  bool cursorMoved_ = false;    // the cursor word or shape changed since the last flush for a wait
  bool screenTouched_ = false;  // anything went to the terminal in this run
  bool finished_ = false;
  bool ownsSignals_ = false;  // this machine's signal handlers are installed

  // The emulated adapter and BIOS.
  std::uint8_t mode_ = 3;
  std::uint8_t columns_ = 80;
  std::uint8_t rows_ = 25;
  std::uint8_t scanLines_ = 2;  // 12h/30h: 0 = 200, 1 = 350, 2 = 400 for the next text mode set
  std::uint16_t cursorShape_ = 0x0607;
  bool cursorKnown_ = false;    // the cursor word holds the terminal's position
  std::uint8_t bios_[256] = {};
  std::uint32_t vectors_[256] = {};
  bool breakChecking_ = true;
  std::uint8_t text_[kTextBufferBytes] = {};
  std::uint8_t known_[kTextBufferBytes / 2] = {};  // a cell was stored in this run (or blanked)
  std::unique_ptr<std::uint8_t[]> frame_;
  std::unique_ptr<std::uint8_t[]> presentedFrame_;
  std::uint8_t dac_[768] = {};
  std::uint8_t presentedDac_[768] = {};
  std::uint8_t paletteRegisters_[17] = {};
  std::uint8_t shownColour_[16][3] = {};  // what each of the terminal's 16 colours shows
  std::uint8_t dacIndex_ = 0;
  std::uint8_t dacComponent_ = 0;
  std::uint8_t dacLatch_[3] = {};
  std::uint32_t statusReads_ = 0;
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
  bool awaitingAttributes_ = false;  // a DA1 went out and its answer has not come
  bool attributesKnown_ = false;
  bool sixel_ = false;
  bool kitty_ = false;
  std::optional<GraphicsProtocol> graphics_;
  std::uint64_t polls_ = 0;
};

// The TerminalMachine of this process's terminal (/dev/tty), with VEK_POLL_RATE and VEK_GRAPHICS
// read from the environment. nullptr with errno set when there is no terminal to open.
std::unique_ptr<Machine> OpenTerminalMachine(std::string commandLineText);

}  // namespace vek
