#include "platform/terminal/terminal_machine.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/host/write_all.h"
#include "platform/pc/bios_data.h"
#include "platform/pc/cp437.h"
#include "platform/terminal/open_terminal.h"
#include "platform/terminal/terminal_session.h"

namespace vek {

namespace {

// The zero pages of the one machine that ends with the process.
alignas(4096) unsigned char g_processRecord[sizeof(MachineRecord)];
bool g_processRecordTaken = false;

}  // namespace

InMemoryRecord::InMemoryRecord(bool processEndsWithRun) : record(Cleared(processEndsWithRun)) {}

std::unique_ptr<MachineRecord, InMemoryRecord::Release> InMemoryRecord::Cleared(
    bool processEndsWithRun) {
  if (processEndsWithRun && !g_processRecordTaken) {
    g_processRecordTaken = true;
    return {reinterpret_cast<MachineRecord*>(g_processRecord), Release{.mapped = false}};
  }
  void* bytes = mmap(nullptr, sizeof(MachineRecord), PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (bytes == MAP_FAILED) throw std::bad_alloc();
  return {static_cast<MachineRecord*>(bytes), Release{.mapped = true}};
}

void InMemoryRecord::Release::operator()(MachineRecord* memory) const {
  if (mapped) munmap(memory, sizeof(MachineRecord));
}

TerminalMachine::TerminalMachine(TerminalEndpoints endpoints, std::string_view commandLineText,
                                 TerminalOptions options)
    : InMemoryRecord(options.processEndsWithRun),
      HostedDos(*InMemoryRecord::record, commandLineText,
                {endpoints.standardInput, endpoints.standardOutput, options.outputText}),
      options_(options),
      recordFile_(options.recordPath, "/dev/tty"),
      pacer_(options.pollRatePerSecond),
      link_(endpoints, options.escapeTimeoutMs),
      probe_(link_),
      text_(Record(), link_, out_),
      frame_(Record(), out_, link_, probe_,
             {.graphics = options.graphics,
              .symbolColours = options.symbolColours,
              .multiplexer = options.multiplexer,
              .kittyScales = options.kittyScales,
              .tmuxPane = options.tmuxPane,
              .term = options.term,
              .tmuxWaitMs = options.answerTimeoutMs}),
      handles_(endpoints.terminalOutput, options.terminalDevice) {
  // The PC's screen is the terminal's exactly where the PC has that text mode; otherwise an
  // 80x25 screen at the top left, clipped to the terminal. The PC is a VGA with an enhanced
  // keyboard, powered on in that mode.
  out_.SetNoColour(options_.noColour);
  const TerminalSize terminal = link_.Size();
  const bool exact = (terminal.columns == 80 || terminal.columns == 40) &&
                     (terminal.rows == 25 || terminal.rows == 43 || terminal.rows == 50);
  MachineSettings settings;
  settings.startColumns = static_cast<std::uint8_t>(exact ? terminal.columns : 80);
  settings.startRows = static_cast<std::uint8_t>(exact ? terminal.rows : 25);
  PowerOnCleared(Record(), settings);
  text_.PoweredOn();
  text_.SetPendingWrapReport(options.pendingWrapReport);

  session_ = options_.session != 0 ? options_.session : handles_.ProcessSession();
  record_ = recordFile_.Load();
  const TerminalRecord* last = SessionRecord();
  // The name the terminal gave an earlier run of this session, beside TERM.
  out_.SetOscEnd(OscEndFor(options_.term, last ? last->capabilities.versionName : ""));
  if (last) {
    text_.RestoreToldColours(*last);
    frame_.OfferRecorded(last->capabilities, last->terminalRows == terminal.rows &&
                                                 last->terminalColumns == terminal.columns);
  }
  probe_.SetAnswerWaitMs(FirstAnswerWaitMs());

  // Only one TerminalMachine at a time handles signals.
  if (options_.handleSignals) link_.Session().InstallHandlers();
}

TerminalMachine::~TerminalMachine() { Finish(); }

void TerminalMachine::Finish() {
  if (finished_) return;
  finished_ = true;
  FlushOutput();
  CloseFiles();
  frame_.LeaveGraphics();
  if (const auto leftAt = text_.EndOfRun(InText())) leftAt_ = leftAt;
  probe_.EndQueries();
  WriteRecord();
  link_.LeaveRaw();
  if (options_.processEndsWithRun) {
    // The resize handler only notes a resize, and the others have nothing left to restore.
    link_.Session().DeactivateHandlers();
    recordFile_.LeaveToProcessEnd();
  } else {
    link_.Session().RemoveHandlers();
    if (options_.handleSignals) TerminalSession::StopWatchingResizes();
  }
}

// ---- where the run continues, and what it leaves for the next ----

// The cursor is read from the terminal at the first need: DSR and DA1 together, the first
// position report before the DA1 answer taken as the position. Where the run continues follows
// from the report and the record (continuation.h): from the record while the terminal is as the
// last run left it, else from the report; a terminal that does not answer leaves the record's
// cursor, or the top left without one. A terminal that never answered in this session is not
// asked again.
void TerminalMachine::QueryCursor() {
  TakeEarlierAnswer();
  const TerminalRecord* last = SessionRecord();
  report_.reset();
  const std::string probe = ProbeQueries(ProbeFor::Cursor, options_.multiplexer);
  if (last != nullptr && last->answerMs < 0 && probe_.Capabilities().answerMs <= 0) {
    probe_.SetAnswerMs(-1);
  } else {
    text_.Flush();
    report_ = probe_.AwaitAnswer(probe, TerminalProbe::Wanted::Position);
  }
  const PcScreenSize pc{.rows = Record().rows, .columns = Record().columns};
  if (report_ && PendingWrapUncertain(record_, *report_, link_.Size(), session_, pc)) {
    // The carriage return leaves the cursor on the record's row while the wrap is pending there;
    // the cell written again at the end of the run brings the wrap back.
    const std::optional<CursorReport> again =
        probe_.AwaitAnswer("\r" + probe, TerminalProbe::Wanted::Position);
    out_.Invalidate();
    if (again && *again == CursorReport{record_->reportRow, 1}) {
      report_ = CursorReport{record_->reportRow, record_->reportColumn};
    }
  }
  const RunStart start = StartOfRun(record_, report_, link_.Size(), session_, pc);
  text_.ContinueFrom(start, record_);
  // What the terminal reports for the start, where it did not answer: an answer that comes later
  // is compared with it.
  assumedReport_ = CursorReport{std::max(1, start.originRow + start.cursorRow + 1),
                                std::min(start.cursorColumn + 1, link_.Size().columns)};
  cursorKnown_ = true;
}

// The first wait for an answer: the record's answer time of this session; a short one where
// another session found the terminal silent (the device may be another terminal now, which
// answers at once); else the first wait of the settings (VEK_ANSWER_WAIT).
int TerminalMachine::FirstAnswerWaitMs() const {
  if (const TerminalRecord* last = SessionRecord()) {
    return AnswerWaitMs(last, options_.answerTimeoutMs);
  }
  if (record_ && (record_->answerMs < 0 || record_->pendingSinceMs > 0)) {
    return std::min(kSilentElsewhereWaitMs, options_.answerTimeoutMs);
  }
  return AnswerWaitMs(nullptr, options_.answerTimeoutMs);
}

// The last run of this session ended before its query's answer came: the answer is taken now, as
// an answer, waiting for it until the late answers' horizon. It teaches the answer time, which
// the wait for this run's own query follows; a position other than the one the last run took
// says the record is stale, and it is not trusted. No answer by the horizon: the terminal does
// not answer, and is not asked again.
void TerminalMachine::TakeEarlierAnswer() {
  const TerminalRecord* last = SessionRecord();
  if (last == nullptr || last->pendingSinceMs <= 0) return;
  text_.Flush();
  const TerminalProbe::EarlierAnswer earlier =
      probe_.AwaitEarlierAnswer(last->pendingSinceMs, last->pendingSinceMs + kLateAnswerHorizonMs);
  const bool contradicts = earlier.position && last->pendingRow != 0 &&
                           *earlier.position != CursorReport{last->pendingRow, last->pendingColumn};
  if (!earlier.came) {
    probe_.SetAnswerMs(-1);
    record_->pendingSinceMs = 0;
    record_->answerMs = -1;
    return;
  }
  record_->pendingSinceMs = 0;
  record_->answerMs = std::max(record_->answerMs, probe_.Capabilities().answerMs);
  probe_.SetAnswerWaitMs(AnswerWaitMs(&*record_, options_.answerTimeoutMs));
  if (contradicts) {
    // Another program wrote since: no report matches the record now.
    record_->reportRow = 0;
    record_->reportColumn = 0;
  }
}

// What the terminal cannot report, for the next run: written at the end of a text run that
// learned or moved the cursor.
void TerminalMachine::WriteRecord() {
  if (options_.recordPath.empty()) return;
  if (!InText()) {
    KeepPicturesFound();
    return;
  }
  if (!cursorKnown_) return;
  RunEnd end;
  end.terminal = link_.Size();
  end.pc = {.rows = Record().rows, .columns = Record().columns};
  end.session = session_;
  end.originRow = text_.OriginRow();
  end.cursorRow = BiosCursorRow(Record(), 0);
  end.cursorColumn = BiosCursorColumn(Record(), 0);
  end.leftAt = leftAt_;
  end.found = report_;
  end.cells = std::span<const std::uint8_t>(Record().textBuffer);
  end.toldColours = text_.ToldColours();
  end.answerMs = probe_.Capabilities().answerMs;
  end.pendingSinceMs = probe_.PendingSinceMs();
  // An answer still to come says nothing yet: the next run learns from it, or finds by the late
  // answers' horizon that the terminal does not answer.
  if (end.pendingSinceMs > 0 && end.answerMs < 0) end.answerMs = 0;
  end.pendingExpected = assumedReport_;
  end.capabilities = probe_.Capabilities();
  recordFile_.Save(RecordOfRun(end, SessionRecord()));
}

// A run that ends in a picture leaves the text screen as it found it (the picture was on the
// alternate screen): the record of this session's last run stays, with what this run's pictures'
// probe found, for the next picture run to take.
void TerminalMachine::KeepPicturesFound() {
  const TerminalRecord* last = SessionRecord();
  if (last == nullptr || !probe_.Capabilities().picturesAsked) return;
  TerminalRecord kept = *last;
  kept.capabilities = probe_.Capabilities();
  kept.capabilities.answerMs = 0;
  // The probe's DA1 answer came, after every answer to an earlier query: none is on its way.
  kept.pendingSinceMs = 0;
  kept.pendingRow = 0;
  kept.pendingColumn = 0;
  recordFile_.Save(kept);
}

// ---- the presentation of the record's changes ----

void TerminalMachine::CursorNeeded() {
  if (!cursorKnown_) QueryCursor();
}

void TerminalMachine::CursorMoved() {
  cursorKnown_ = true;
  text_.CursorMoved();
}

void TerminalMachine::CursorShapeChanged() { text_.CursorShapeChanged(); }

void TerminalMachine::ModeSet(bool cleared) {
  text_.BeginDrawing();
  const bool inPicture = out_.InAlternateScreen();
  if (InGraphics() && !inPicture) textOriginRow_ = text_.OriginRow();
  if (!InGraphics() && inPicture && textOriginRow_ > 0) {
    // The end of a picture in a taller terminal: the text screen comes back where it was, with
    // the older output above it, and only its own rows are cleared.
    text_.PlaceAt(textOriginRow_);
  } else if (InGraphics() || cleared) {
    // A cleared screen starts at the terminal's top left, as after `clear`.
    text_.StartAtTop();
  }
  if (InGraphics()) {
    // Only a picture follows the terminal's size (each is drawn at the size then), so resizes
    // are watched from the first picture on.
    if (options_.handleSignals) TerminalSession::WatchResizes();
    frame_.EnterGraphics();
  } else {
    frame_.LeaveGraphics();
    text_.TextModeSet(cleared);
  }
  // The mode set put the cursor at the top left.
  CursorMoved();
}

void TerminalMachine::TextScrolled(int lines, std::uint8_t attribute, int top, int left, int bottom,
                                   int right) {
  text_.Scrolled(lines, attribute, top, left, bottom, right);
}

void TerminalMachine::TextStored(std::size_t byteOffset, std::size_t bytes) {
  if (InText()) text_.Stored(byteOffset, bytes);
}

void TerminalMachine::ColoursChanged() {
  if (InText()) {
    text_.UpdateColours();
  } else {
    frame_.Changed();
  }
}

// ---- the keyboard BIOS ----

void TerminalMachine::ShowForWait() {
  text_.FlushForWait(InText());
  ShowFrame();
}

// A resize of the terminal takes the picture away (or leaves it at a size that no longer fits):
// it is drawn again at the new size.
void TerminalMachine::ShowFrame() {
  if (TerminalSession::TakeResized() && InGraphics()) frame_.Resized();
  if (InGraphics()) frame_.PresentIfChanged();
}

// Paced, a status request costs a system call only when the pacer would sleep anyway: the
// pacer's sleep becomes a wait for the terminal's input that ends early when a key comes, and the
// requests between two sleeps answer from the keys already read (the first request of a run looks
// at the terminal too). So a key wait costs about what the pacer's sleeps cost, and the requests
// are counted and paced exactly as on a machine file. Unpaced, every request looks.
bool TerminalMachine::KeyWaiting(KeyboardServices services) {
  FlushOutput();
  CountKeyboardPoll();
  link_.EnterRaw();
  if (text_.Unsettled() || !out_.Empty() || TerminalSession::Resumed()) {
    text_.FlushForWait(InText());
  }
  ShowFrame();
  const auto now = TerminalLink::Clock::now();
  const auto due = pacer_.Due(now);
  if (link_.Incomplete()) link_.TakeInputs();
  link_.DropUndeliverable(services);
  if (link_.HasKey()) return true;
  if (due) {
    // Nothing came in the whole wait: nothing to read either.
    if (!link_.WaitForInput(*due) && !link_.Incomplete()) return false;
    lookAtTerminal_ = true;
  } else if (!lookAtTerminal_ && !link_.Incomplete()) {
    return false;  // between two sleeps of the pacer: a key is seen at the next one
  }
  lookAtTerminal_ = !pacer_.Paced();
  link_.FillKeys(services);
  return link_.HasKey();
}

// One ppoll until the last request's time or the terminal's input (a key, a signal, a hangup);
// the requests are counted when it ends. Only a quiet wait is made so: with input half read, a
// key read but not taken, the screen still to settle or the run just resumed, the requests are
// made one by one, as they see to those.
std::uint64_t TerminalMachine::RepeatKeyWaiting(KeyboardServices, std::uint64_t limit) {
  if (!pacer_.Paced() || limit == 0 || lookAtTerminal_ || !link_.Raw() || link_.Incomplete() ||
      link_.HasKey() || text_.Unsettled() || !out_.Empty() || TerminalSession::Resumed()) {
    return 0;
  }
  FlushOutput();
  const auto end = pacer_.WaitEnd(TerminalLink::Clock::now(), limit);
  const bool input = link_.WaitForInput(end);
  const auto now = TerminalLink::Clock::now();
  // Whatever ended the sleep early is read by the next request.
  if (input) lookAtTerminal_ = true;
  const std::uint64_t made = pacer_.TakeWaited(now, limit);
  CountKeyboardPolls(made);
  return made;
}

KeyCode TerminalMachine::ReadKey(KeyboardServices services) {
  FlushOutput();
  link_.EnterRaw();
  ShowForWait();
  for (;;) {
    link_.FillKeys(services);
    if (link_.HasKey()) return link_.TakeKey(services);
    link_.WaitForKey();
    if (TerminalSession::Resumed() || TerminalSession::Resized()) ShowForWait();
  }
}

// The wait of a failure report's prompt: a report outside a smaller terminal is shown until the
// key.
void TerminalMachine::DiscardKeysAndWait() {
  link_.EnterRaw();
  const bool reportShown = InText() && text_.ShowCursorRows();
  ShowForWait();
  link_.DiscardInput();
  ReadKey(KeyboardServices::Enhanced);
  if (reportShown) text_.BackToPcView();
}

// ---- DOS console and standard handles ----

// Whether a standard handle is this terminal is found out at its first use: a run that uses
// neither pays nothing for it.
bool TerminalMachine::ConsoleIn() {
  if (!consoleIn_) consoleIn_ = handles_.Holds(link_.Endpoints().standardInput);
  return *consoleIn_;
}

bool TerminalMachine::ConsoleOut() {
  if (!consoleOut_) consoleOut_ = handles_.Holds(link_.Endpoints().standardOutput);
  return *consoleOut_;
}

DeviceInformation TerminalMachine::GetDeviceInformation(int handle) {
  const TerminalEndpoints& fd = link_.Endpoints();
  if (handle == 0 || handle == 1) {
    if (handle == 0 ? ConsoleIn() : ConsoleOut()) return {true, true, true};
    return HostFiles::Describe(handle == 0 ? fd.standardInput : fd.standardOutput,
                               HostFiles::CharacterDevices::AreNotTheConsole);
  }
  return HostFiles::Describe(handle, HostFiles::CharacterDevices::AreNotTheConsole);
}

bool TerminalMachine::StandardOutputIsConsole() { return ConsoleOut(); }

bool TerminalMachine::WriteStandardOutput(std::string_view bytes) {
  if (ConsoleOut()) {
    for (unsigned char byte : bytes) Teletype(byte);
    return true;
  }
  // Another terminal gets the glyph of a byte that it would take as a control.
  const auto control = [](unsigned char byte) {
    return byte >= 0x80 || byte == 0x7F ||
           (byte < 0x20 && byte != '\r' && byte != '\n' && byte != '\b' && byte != '\a' &&
            byte != '\t');
  };
  std::string glyphs;
  bool shown = false;
  for (unsigned char byte : bytes) {
    if (control(byte)) {
      if (standardOutIsTerminal_ < 0) {
        standardOutIsTerminal_ = isatty(link_.Endpoints().standardOutput) ? 1 : 0;
      }
      shown = standardOutIsTerminal_ == 1;
      break;
    }
  }
  if (shown) {
    for (unsigned char byte : bytes) {
      if (control(byte)) {
        AppendCp437AsUtf8(byte, glyphs);
      } else {
        glyphs += static_cast<char>(byte);
      }
    }
    bytes = glyphs;
  }
  // A refused write is dropped where the gathered bytes go out, unreported, as the program drops
  // a refused write.
  GatherOutput(bytes);
  return true;
}

std::optional<std::uint8_t> TerminalMachine::ReadStandardInput() {
  FlushOutput();
  if (ConsoleIn()) return ReadKey(KeyboardServices::Enhanced).character;
  return ReadRedirectedInput();
}

}  // namespace vek
