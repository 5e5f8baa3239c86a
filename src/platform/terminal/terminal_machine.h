// TerminalMachine: the Machine with the host terminal as the PC's screen and keyboard.
//
// The PC is the same record and the same rules as a machine file's (PcMachine), kept in memory
// for the run; the terminal itself keeps the screen, cursor and colours between runs, as the
// adapter does. This class is the hooks through which the rules report their changes, handed to
// the presenters (text_presenter.h, frame_presenter.h), and the keyboard BIOS on the keys the
// link (terminal_link.h) decodes, paced as on a machine file; where a run continues and what it
// leaves for the next follow continuation.h.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/host/hosted_dos.h"
#include "platform/host/platform_settings.h"
#include "platform/host/poll_pacer.h"
#include "platform/machine.h"
#include "platform/terminal/continuation.h"
#include "platform/terminal/frame_presenter.h"
#include "platform/terminal/open_terminal.h"
#include "platform/terminal/terminal_link.h"
#include "platform/terminal/terminal_record.h"
#include "platform/terminal/text_presenter.h"

namespace vek {

struct TerminalOptions {
  std::uint32_t pollRatePerSecond =
      kDefaultPollRate;                      // keyboard status requests per second; 0 = unpaced
  std::optional<GraphicsProtocol> graphics;  // empty: ask the terminal at the first picture
  // The colours of symbol pictures: 24-bit (HasTrueColour), 8 (HasOnlyEightColours) or 256.
  SymbolColours symbolColours = SymbolColours::Indexed256;
  Multiplexer multiplexer = Multiplexer::None;  // the probe asks only what it passes on
  std::string tmuxPane;      // inside tmux: the pane the run is in (TMUX_PANE), asked at a picture
  bool kittyScales = false;  // kitty itself: a kitty picture goes at 1x for it to scale
  // How the terminal reports its own pending wrap: tmux on the column right of its last.
  PendingWrapReport pendingWrapReport = PendingWrapReport::LastColumn;
  OutputText outputText =
      OutputText::DosBytes;  // how text redirected into a file or pipe is written
  bool noColour = false;     // NO_COLOR: text without colours, bright as bold
  // The session's signal handlers (terminal_session.h): the terminal given back on SIGINT,
  // SIGTERM, SIGHUP, SIGQUIT and SIGTSTP, and taken again on SIGCONT. Off: the caller's own.
  bool handleSignals = true;
  // The process ends with the run (vek's own): its handlers are left without anything to restore
  // rather than put back.
  bool processEndsWithRun = false;
  // The longest wait for the answer to a query while the terminal's answer time is not known
  // (VEK_ANSWER_WAIT; no record says it); a known answer time gives the wait, within
  // kLongestAnswerWaitMs.
  int answerTimeoutMs = 1000;
  // The per-terminal record (terminal_record.h): what the terminal cannot report of the end of
  // the last run, read at the start and written at the end. Empty: none.
  std::string recordPath;
  long session = 0;  // the session the record belongs to; 0: this process's
  // The real device behind the terminal's descriptors (a /dev/tty's is 5:0): which standard
  // handles are the terminal is then told by one examination each.
  std::optional<std::uint64_t> terminalDevice;

  int escapeTimeoutMs = 30;  // a lone Esc: no further byte within this time
  std::string term;          // TERM, for the forms of the sequences the terminal understands
};

// The record of a TerminalMachine, in memory; a base of its own so that it exists before the
// PC's rules are given it. All zero (the system's zero pages, not cleared again), so the power-on
// writes only what it makes other than zero and a run touches only the pages it uses (the frame
// buffer not at all in a text run). The machine of a process that ends with its run has the
// process's own zero pages, which cost no call; any other a private anonymous mapping.
struct InMemoryRecord {
  struct Release {
    bool mapped;
    void operator()(MachineRecord* memory) const;
  };
  explicit InMemoryRecord(bool processEndsWithRun);
  static std::unique_ptr<MachineRecord, Release> Cleared(bool processEndsWithRun);
  std::unique_ptr<MachineRecord, Release> record;
};

class TerminalMachine final : private InMemoryRecord, public HostedDos {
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
  std::uint64_t KeyboardPolls() const { return Record().keyboardPolls; }

  // ---- Machine: DOS's handles, the keyboard (the rest is HostedDos's and PcMachine's) ----
  DeviceInformation GetDeviceInformation(int handle) override;
  void SetDeviceRaw(int) override {}
  bool WriteStandardOutput(std::string_view bytes) override;
  std::optional<std::uint8_t> ReadStandardInput() override;
  void DiscardKeysAndWait() override;

  bool KeyWaiting(KeyboardServices services) override;
  std::uint64_t RepeatKeyWaiting(KeyboardServices services, std::uint64_t limit) override;
  KeyCode ReadKey(KeyboardServices services) override;

 protected:
  bool StandardOutputIsConsole() override;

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
  void FrameChanged() override { frame_.Changed(); }
  void GlyphsDrawn(int row, int column, int count, std::uint8_t code,
                   std::uint8_t colour) override {
    frame_.GlyphsDrawn(row, column, count, code, colour);
  }
  void GlyphCellsScrolled(int lines, int top, int left, int bottom, int right) override {
    frame_.GlyphCellsScrolled(lines, top, left, bottom, right);
  }
  void Bell() override { text_.Bell(); }

  // Before the program waits: the screen's changes and the cursor out, the picture shown.
  void ShowForWait();
  void ShowFrame();
  // The cursor is read from the terminal at the first need.
  bool ConsoleIn();
  bool ConsoleOut();
  void QueryCursor();
  void TakeEarlierAnswer();
  int FirstAnswerWaitMs() const;
  void WriteRecord();
  void KeepPicturesFound();
  // The record of this session's runs on this terminal, if it is one.
  const TerminalRecord* SessionRecord() const {
    return record_ && record_->session == session_ ? &*record_ : nullptr;
  }

  TerminalOptions options_;
  // The per-terminal record's file, which holds this run's turn on the terminal from before the
  // link saves the terminal's modes until after they are put back.
  TerminalRecordFile recordFile_;
  PollPacer pacer_;  // the keyboard status requests
  // The terminal: its descriptors, modes, input and queries; the presenters of the screen.
  TerminalLink link_;
  TerminalProbe probe_;  // the queries and what their answers told
  TerminalOutput out_;   // the writer both presenters draw through
  TextPresenter text_;
  int textOriginRow_ = 0;  // the text screen's origin row while a picture is shown
  FramePresenter frame_;
  int standardOutIsTerminal_ = -1;  // -1 until asked: handle 1 is another terminal
  TerminalHandles handles_;
  std::optional<bool> consoleIn_;   // handle 0 is this terminal; empty until asked
  std::optional<bool> consoleOut_;  // handle 1 is this terminal; empty until asked
  bool finished_ = false;
  bool cursorKnown_ = false;    // the cursor word holds the terminal's position
  bool lookAtTerminal_ = true;  // the next status request reads the terminal's input

  // The per-terminal record.
  std::optional<TerminalRecord> record_;  // as the last run left it
  long session_ = 0;
  std::optional<CursorReport> report_;         // the terminal's answer to this run's cursor query
  std::optional<CursorReport> leftAt_;         // where this run left the terminal's cursor
  std::optional<CursorReport> assumedReport_;  // what the terminal reported at the start, as
                                               // far as the run knows
};

}  // namespace vek
