#include "platform/terminal/terminal_machine.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/pc/cp437.h"
#include "platform/pc/keys.h"
#include "platform/host/display_choice.h"
#include "platform/picture/kitty.h"
#include "platform/pc/pc_adapter.h"
#include "platform/picture/sixel.h"
#include "platform/picture/graphics_text.h"
#include "platform/terminal/symbols_helper.h"
#include "platform/terminal/terminal_session.h"

namespace vek {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::uint16_t kHiddenCursorBit = 0x2000;
constexpr std::size_t kFrameBytes = 64000;
// The buffer is written out when it grows past this, even in the middle of drawing.
constexpr std::size_t kFlushThreshold = 1 << 16;
// While the 256-colour mode waits, the frame is compared with the picture shown this often, since
// writes through the frame segment are not seen as they happen.
constexpr auto kFrameCheckInterval = std::chrono::milliseconds(200);

}  // namespace

TerminalMachine::TerminalMachine(TerminalEndpoints endpoints, std::string_view commandLineText,
                                 TerminalOptions options)
    : PcMachine(*InMemoryRecord::record, commandLineText),
      fd_(endpoints),
      options_(options),
      pacer_(options.pollRatePerSecond),
      // Compared only once a picture was presented, which fills it first.
      presentedFrame_(new std::uint8_t[kFrameSegmentBytes]) {
  winsize size{};
  if (ioctl(fd_.terminalOutput, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
    terminalRows_ = size.ws_row;
    terminalColumns_ = size.ws_col;
    terminalPixelWidth_ = size.ws_xpixel;
    terminalPixelHeight_ = size.ws_ypixel;
  }
  // The PC's screen is the terminal's exactly where the PC has that text mode; otherwise an
  // 80x25 screen at the top left, clipped to the terminal. The PC is a VGA with an enhanced
  // keyboard, powered on in that mode.
  const bool exact = (terminalColumns_ == 80 || terminalColumns_ == 40) &&
                     (terminalRows_ == 25 || terminalRows_ == 43 || terminalRows_ == 50);
  MachineSettings settings;
  settings.startColumns = static_cast<std::uint8_t>(exact ? terminalColumns_ : 80);
  settings.startRows = static_cast<std::uint8_t>(exact ? terminalRows_ : 25);
  PowerOn(Record(), settings);
  out_.SetTerminalSize(terminalRows_, terminalColumns_);

  terminal_ = std::make_unique<TerminalSession>(fd_.terminalInput, fd_.terminalOutput);
  consoleIn_ = SameTerminal(fd_.standardInput);
  consoleOut_ = SameTerminal(fd_.standardOutput);

  for (int c = 0; c < 16; ++c) {
    std::memcpy(shownColour_[c], Dac() + Record().paletteRegisters[c] * 3, 3);
  }
  std::memcpy(standardColour_, shownColour_, sizeof shownColour_);
  session_ = options_.session != 0 ? options_.session : static_cast<long>(getsid(0));
  if (!options_.recordPath.empty()) record_ = LoadTerminalRecord(options_.recordPath);
  // The colours the terminal was last told are in the colour table, as the adapter keeps its
  // table from one program to the next.
  if (const TerminalRecord* last = SessionRecord()) {
    for (std::size_t c = 0; c < 16; ++c) {
      if (!last->toldColours[c]) continue;
      const auto& rgb = *last->toldColours[c];
      std::memcpy(Record().dac[Record().paletteRegisters[c] & 0x3F], rgb.data(), 3);
      std::memcpy(shownColour_[c], rgb.data(), 3);
    }
  }

  // Only one TerminalMachine at a time handles signals.
  if (options_.handleSignals) terminal_->InstallHandlers();
}

TerminalMachine::~TerminalMachine() {
  Finish();
  if (fd_.closeTerminal) {
    close(fd_.terminalInput);
    if (fd_.terminalOutput != fd_.terminalInput) close(fd_.terminalOutput);
  }
}

void TerminalMachine::Finish() {
  if (finished_) return;
  finished_ = true;
  standardOut_.Flush();
  files_.CloseAll();
  if (out_.InAlternateScreen()) {
    if (graphics_ == GraphicsProtocol::Kitty) out_.Raw(kKittyDeleteImages);
    out_.AlternateScreen(false);
  }
  if (drawing_ || cursorMoved_) {
    if (InText()) {
      LeaveCursorForShell();
      out_.ShowCursor((Record().cursorShape & kHiddenCursorBit) == 0);
    } else {
      out_.ShowCursor(true);
    }
  }
  if (out_.AttributesChanged()) out_.ResetAttributes();
  Flush();
  TakeLateAnswer();
  WriteRecord();
  terminal_->LeaveRaw();
  terminal_->RemoveHandlers();
}

// ---- the terminal: output and modes ----

bool TerminalMachine::SameTerminal(int fd) const {
  struct stat handle {};
  struct stat terminal {};
  if (fstat(fd, &handle) != 0 || !S_ISCHR(handle.st_mode) || !isatty(fd)) return false;
  if (fstat(fd_.terminalOutput, &terminal) != 0) return false;
  if (handle.st_rdev == terminal.st_rdev) return true;
  // /dev/tty stands for the controlling terminal; a handle is that terminal when its session is
  // this process's session.
  const pid_t session = tcgetsid(fd);
  return major(terminal.st_rdev) == 5 && minor(terminal.st_rdev) == 0 && session != -1 &&
         session == getsid(0);
}

void TerminalMachine::BeginDrawing() {
  if (TerminalSession::Resumed()) ResumeAfterStop();
  screenTouched_ = true;
  if (!drawing_) {
    drawing_ = true;
    out_.ShowCursor(false);
  }
  if (out_.Buffer().size() > kFlushThreshold) Flush();
}

// Every byte that changes the terminal's modes goes out here, so the signal handlers' mirror of
// them is kept here alone.
void TerminalMachine::Flush() {
  if (out_.Empty()) return;
  ScreenChanges after;
  after.attributes = out_.AttributesChanged();
  after.alternateScreen = out_.InAlternateScreen();
  after.cursorHidden = out_.CursorHidden();
  if (!terminal_->WriteChanging(out_.Buffer(), after)) TerminalLost();
  out_.Buffer().clear();
}

void TerminalMachine::FlushForWait() {
  if (TerminalSession::Resumed()) ResumeAfterStop();
  if (drawing_ || cursorMoved_) {
    if (InText()) {
      SyncCursor();
      out_.ShowCursor((Record().cursorShape & kHiddenCursorBit) == 0);
    }
    drawing_ = false;
    cursorMoved_ = false;
  }
  Flush();
}

void TerminalMachine::WriteAll(std::string_view bytes) {
  if (!terminal_->WriteAll(bytes)) TerminalLost();
}

// Puts the terminal's cursor where the cursor word says. A column just past the last one (the
// pending wrap) is handed on as the terminal's own pending wrap: the last cell of the row is
// written again, which leaves the terminal's cursor there with the wrap pending.
void TerminalMachine::SyncCursor() {
  const int row = std::min(CursorRow(), VisibleRows() - 1);
  const int column = CursorColumn();
  if (column < Columns()) {
    out_.MoveTo(row, std::min(column, terminalColumns_ - 1));
    return;
  }
  if (Columns() < terminalColumns_) {
    out_.MoveTo(row, Columns());
    return;
  }
  const int last = Columns() - 1;
  if (out_.PositionKnown() && out_.WrapPending() && out_.Row() == row && out_.Column() == last) {
    return;
  }
  if (known_[TextCell(row, last) / 2]) {
    DrawCell(row, last);
    if (out_.PositionKnown() && out_.WrapPending()) return;
  }
  out_.MoveTo(row, last);
}

void TerminalMachine::EnterRaw() {
  if (terminal_->Raw() || !terminal_->HaveModes()) return;
  termios raw = terminal_->SavedModes();
  raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL |
                                        IXON);
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw.c_cflag |= CS8;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  terminal_->EnterRaw(raw);
}

void TerminalMachine::LeaveRaw() { terminal_->LeaveRaw(); }

void TerminalMachine::ResumeAfterStop() {
  TerminalSession::ClearResumed();
  out_.Invalidate();
  framePresented_ = false;
}

void TerminalMachine::TerminalLost() {
  // The terminal is gone (EOF or EIO): put back what can still be put back and end as a hangup
  // would end the process.
  terminal_->Restore();
  terminal_->RemoveHandlers();
  signal(SIGHUP, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGHUP);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(SIGHUP);
  _exit(128 + SIGHUP);
}

// ---- the terminal: input ----

bool TerminalMachine::ReadAvailable(int timeoutMs, std::size_t maxBytes) {
  pollfd p{fd_.terminalInput, POLLIN, 0};
  const int ready = poll(&p, 1, timeoutMs);
  if (ready < 0) {
    if (errno == EINTR) return false;
    TerminalLost();
  }
  if (ready == 0) return false;
  if ((p.revents & POLLIN) == 0) TerminalLost();  // POLLHUP, POLLERR, POLLNVAL
  std::uint8_t bytes[256];
  const ssize_t n = read(fd_.terminalInput, bytes, std::min(maxBytes, sizeof bytes));
  if (n > 0) {
    decoder_.Feed(std::span<const std::uint8_t>(bytes, static_cast<std::size_t>(n)));
    lastInputAt_ = Clock::now();
    return true;
  }
  if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) return false;
  TerminalLost();
}

void TerminalMachine::TakeInputs() {
  while (const auto input = decoder_.Next()) {
    switch (input->kind) {
      case TerminalInput::Kind::Key:
        keys_.push_back(input->key);
        break;
      case TerminalInput::Kind::CursorPosition:
        // A late answer to an earlier query, once a position was taken, is dropped.
        if (positionWanted_ && !positionTaken_) {
          positionTaken_ = true;
          positionAt_ = Clock::now();
          reportedRow_ = input->row;
          reportedColumn_ = input->column;
        }
        break;
      case TerminalInput::Kind::DeviceAttributes:
        if (awaitingAttributes_) {
          const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() -
                                                                                  queriedAt_);
          answerMs_ = std::max<int>(1, static_cast<int>(took.count()));
        }
        awaitingAttributes_ = false;
        attributesKnown_ = true;
        sixel_ = input->sixel;
        decoder_.SetExpectingCursorReport(false);
        break;
      case TerminalInput::Kind::KittyGraphicsReply:
        kitty_ = kitty_ || input->kittyOk;
        break;
    }
  }
}

std::optional<KeyCode> TerminalMachine::Deliverable(KeyCode key, KeyboardServices services) {
  if (services == KeyboardServices::Enhanced) return key;
  return ForStandardServices(key);
}

void TerminalMachine::FillKeys(KeyboardServices services) {
  for (int round = 0; round < 1024; ++round) {
    TakeInputs();
    while (!keys_.empty() && !Deliverable(keys_.front(), services)) keys_.pop_front();
    if (!keys_.empty()) return;
    // One byte at a time: bytes of keys that the run does not take stay with the terminal for
    // the next program.
    if (ReadAvailable(0, 1)) continue;
    if (!decoder_.Incomplete()) return;
    if (Clock::now() - lastInputAt_ < std::chrono::milliseconds(options_.escapeTimeoutMs)) return;
    decoder_.Expire();
    TakeInputs();
    while (!keys_.empty() && !Deliverable(keys_.front(), services)) keys_.pop_front();
    return;
  }
}

void TerminalMachine::AwaitAnswer(std::string_view query, bool wantPosition) {
  Flush();
  const bool wasRaw = terminal_->Raw();
  EnterRaw();
  positionWanted_ = wantPosition;
  positionTaken_ = false;
  positionAt_.reset();
  decoder_.SetExpectingCursorReport(true);
  awaitingAttributes_ = true;
  WriteAll(query);
  queriedAt_ = Clock::now();
  const auto deadline = queriedAt_ + std::chrono::milliseconds(AnswerWaitMs());
  while (awaitingAttributes_) {
    auto until = deadline;
    // A terminal that answers the position but not DA1 is not waited for much longer.
    if (positionAt_) {
      until = std::min(until, *positionAt_ + std::max<Clock::duration>(
                                                 2 * (*positionAt_ - queriedAt_),
                                                 std::chrono::milliseconds(50)));
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
    if (left.count() <= 0) break;
    if (ReadAvailable(static_cast<int>(left.count()) + 1, 256)) TakeInputs();
  }
  if (awaitingAttributes_) {
    answerMs_ = positionAt_ ? std::max<int>(1, static_cast<int>(
                                                   std::chrono::duration_cast<std::chrono::milliseconds>(
                                                       *positionAt_ - queriedAt_)
                                                       .count()))
                            : -1;
  }
  positionWanted_ = false;
  if (!wasRaw) LeaveRaw();
}

// How long a query waits: for a terminal whose answer time is known, a few times that; else the
// first wait of the options.
int TerminalMachine::AnswerWaitMs() const {
  const TerminalRecord* last = SessionRecord();
  if (last != nullptr && last->answerMs > 0) {
    return std::min(3 * last->answerMs + 200, kLongestAnswerWaitMs);
  }
  return std::min(options_.answerTimeoutMs, kLongestAnswerWaitMs);
}

// An answer still on its way at the end of the run would reach the next program as typed text.
// It is waited for (up to twice the query's wait after the query, within the longest wait) while
// the terminal is still raw, so it is not echoed either, and thrown away; one byte at a time, so
// what follows it stays with the terminal.
void TerminalMachine::TakeLateAnswer() {
  if (!awaitingAttributes_) return;
  const bool wasRaw = terminal_->Raw();
  EnterRaw();
  positionWanted_ = false;
  auto deadline =
      queriedAt_ + std::chrono::milliseconds(std::min(2 * AnswerWaitMs(), kLongestAnswerWaitMs));
  if (positionAt_) {
    deadline = std::min(deadline, *positionAt_ + std::max<Clock::duration>(
                                                     2 * (*positionAt_ - queriedAt_),
                                                     std::chrono::milliseconds(50)));
  }
  while (awaitingAttributes_) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) break;
    if (ReadAvailable(static_cast<int>(left.count()) + 1, 1)) TakeInputs();
  }
  awaitingAttributes_ = false;
  if (!wasRaw) LeaveRaw();
}

// The cursor is read from the terminal at the first need: DSR and DA1 together, the first
// position report before the DA1 answer taken as the position. Where the run continues follows
// from the report and the record (continuation.h): from the record while the terminal is as the
// last run left it, else from the report; a terminal that does not answer leaves the record's
// cursor, or the top left without one. A terminal that never answered in this session is not
// asked again.
void TerminalMachine::QueryCursor() {
  const TerminalRecord* last = SessionRecord();
  report_.reset();
  if (last != nullptr && last->answerMs < 0) {
    answerMs_ = -1;
  } else {
    AwaitAnswer("\x1b[6n\x1b[c", true);
    if (positionTaken_) report_ = CursorReport{reportedRow_, reportedColumn_};
  }
  const TerminalSize terminal{terminalRows_, terminalColumns_};
  const RunStart start = StartOfRun(record_, report_, terminal, session_, {Columns(), Rows()});
  originRow_ = start.originRow;
  out_.SetOrigin(originRow_);
  const std::size_t pageBytes = static_cast<std::size_t>(Columns()) * Rows() * 2;
  if ((start.recordHolds || start.outsideCellsKept) && record_->cells.size() == pageBytes) {
    // What the terminal cannot show is the record's; all of it while nothing else wrote.
    for (int row = 0; row < Rows(); ++row) {
      for (int column = 0; column < Columns(); ++column) {
        if (!start.recordHolds && row < VisibleRows() && column < terminalColumns_) continue;
        const std::size_t cell = TextCell(row, column);
        Record().textBuffer[cell] = static_cast<std::uint8_t>(record_->cells[cell]);
        Record().textBuffer[cell + 1] = static_cast<std::uint8_t>(record_->cells[cell + 1]);
        known_[cell / 2] = 1;
      }
    }
  }
  Record().biosData[kBiosCursorWords] = static_cast<std::uint8_t>(start.cursorColumn);
  Record().biosData[kBiosCursorWords + 1] = static_cast<std::uint8_t>(start.cursorRow);
  cursorKnown_ = true;
}

// The end of a text run: the terminal's cursor where the shell's output should continue.
void TerminalMachine::LeaveCursorForShell() {
  const ShellCursor shell = CursorForShell(CursorRow(), CursorColumn(), originRow_,
                                           {terminalRows_, terminalColumns_}, {Columns(), Rows()});
  if (shell.terminalWrapPending) {
    SyncCursor();
  } else {
    out_.MoveTo(shell.row - originRow_, shell.column);
  }
  leftAt_ = shell.Report();
}

// What the terminal cannot report, for the next run: written at the end of a text run that
// learned or moved the cursor.
void TerminalMachine::WriteRecord() {
  if (options_.recordPath.empty() || !InText() || !cursorKnown_) return;
  const TerminalRecord* last = SessionRecord();
  // Where the terminal's cursor is: where this run left it, where it was found, where the last
  // run left it; or not known, and then no report matches.
  std::optional<CursorReport> at = leftAt_ ? leftAt_ : report_;
  if (!at && last != nullptr) at = CursorReport{last->reportRow, last->reportColumn};
  TerminalRecord r;
  r.terminalRows = terminalRows_;
  r.terminalColumns = terminalColumns_;
  r.reportRow = at ? std::clamp(at->row, 1, terminalRows_) : 0;
  r.reportColumn = at ? std::clamp(at->column, 1, terminalColumns_) : 0;
  r.session = session_;
  r.pcColumns = Columns();
  r.pcRows = Rows();
  r.originRow = originRow_;
  r.cursorRow = std::min(CursorRow(), Rows() - 1);
  r.cursorColumn = std::min(CursorColumn(), Columns());
  if (terminalRows_ < Rows() || terminalColumns_ < Columns()) {
    r.cells.assign(reinterpret_cast<const char*>(Record().textBuffer),
                   static_cast<std::size_t>(Columns()) * Rows() * 2);
  }
  for (std::size_t c = 0; c < 16; ++c) {
    if (std::memcmp(shownColour_[c], standardColour_[c], 3) == 0) continue;
    r.toldColours[c] = std::array<std::uint8_t, 3>{shownColour_[c][0], shownColour_[c][1],
                                                   shownColour_[c][2]};
  }
  r.answerMs = answerMs_ != 0 ? answerMs_ : last != nullptr ? last->answerMs : 0;
  SaveTerminalRecord(options_.recordPath, r);
}

void TerminalMachine::EnsureCursorKnown() {
  if (!cursorKnown_) QueryCursor();
}

void TerminalMachine::CursorNeeded() { EnsureCursorKnown(); }

// Paced, a status request costs a system call only when the pacer would sleep anyway: the
// pacer's sleep becomes a wait for the terminal's input that ends early when a key comes, and the
// requests between two sleeps answer from the keys already read (the first request of a run looks
// at the terminal too). So a key wait costs about what the pacer's sleeps cost, and the requests
// are counted and paced exactly as on a machine file. Unpaced, every request looks.
bool TerminalMachine::KeyWaiting(KeyboardServices services) {
  standardOut_.Flush();
  CountKeyboardPoll();
  EnterRaw();
  if (drawing_ || cursorMoved_ || !out_.Empty() || TerminalSession::Resumed()) FlushForWait();
  if (InGraphics()) PresentIfChanged();
  const auto now = Clock::now();
  const auto due = pacer_.Due(now);
  if (decoder_.Incomplete()) TakeInputs();
  while (!keys_.empty() && !Deliverable(keys_.front(), services)) keys_.pop_front();
  if (!keys_.empty()) return true;
  if (due) {
    // Nothing came in the whole wait: nothing to read either.
    if (!WaitForInput(*due) && !decoder_.Incomplete()) return false;
    lookAtTerminal_ = true;
  } else if (!lookAtTerminal_ && !decoder_.Incomplete()) {
    return false;  // between two sleeps of the pacer: a key is seen at the next one
  }
  lookAtTerminal_ = !pacer_.Paced();
  FillKeys(services);
  return !keys_.empty();
}

bool TerminalMachine::WaitForInput(Clock::time_point until) {
  const auto left = until - Clock::now();
  if (left <= Clock::duration::zero()) return true;
  const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
  timespec timeout{};
  timeout.tv_sec = static_cast<time_t>(nanoseconds / 1'000'000'000);
  timeout.tv_nsec = static_cast<long>(nanoseconds % 1'000'000'000);
  pollfd p{fd_.terminalInput, POLLIN, 0};
  const int ready = ppoll(&p, 1, &timeout, nullptr);
  if (ready < 0 && errno != EINTR) TerminalLost();
  // A hangup or an error shows at the read that follows.
  return ready != 0;
}

KeyCode TerminalMachine::ReadKey(KeyboardServices services) {
  standardOut_.Flush();
  EnterRaw();
  FlushForWait();
  if (InGraphics()) PresentIfChanged();
  for (;;) {
    FillKeys(services);
    if (!keys_.empty()) {
      const KeyCode key = *Deliverable(keys_.front(), services);
      keys_.pop_front();
      return key;
    }
    int timeoutMs = -1;
    if (decoder_.Incomplete()) {
      const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() -
                                                                                lastInputAt_);
      timeoutMs = std::max<int>(1, options_.escapeTimeoutMs - static_cast<int>(waited.count()));
    }
    pollfd p{fd_.terminalInput, POLLIN, 0};
    if (poll(&p, 1, timeoutMs) < 0 && errno != EINTR) TerminalLost();
    if (TerminalSession::Resumed()) {
      FlushForWait();
      if (InGraphics()) PresentIfChanged();
    }
  }
}

void TerminalMachine::DiscardKeysAndWait() {
  EnterRaw();
  FlushForWait();
  if (InGraphics()) PresentIfChanged();
  keys_.clear();
  tcflush(fd_.terminalInput, TCIFLUSH);
  decoder_ = TerminalInputDecoder();
  ReadKey(KeyboardServices::Enhanced);
}

// ---- DOS console and standard handles ----

DeviceInformation TerminalMachine::GetDeviceInformation(int handle) {
  if (handle == 0 || handle == 1) {
    if (handle == 0 ? consoleIn_ : consoleOut_) return {true, true, true};
    return HostFiles::Describe(handle == 0 ? fd_.standardInput : fd_.standardOutput, false);
  }
  return HostFiles::Describe(handle, false);
}

void TerminalMachine::DirectConsoleOutput(std::uint8_t byte) {
  if (consoleOut_) {
    Teletype(byte);
  } else {
    WriteStandardOutput(byte);
  }
}

bool TerminalMachine::WriteStandardOutput(std::uint8_t byte) {
  if (consoleOut_) {
    Teletype(byte);
    return true;
  }
  std::string bytes(1, static_cast<char>(byte));
  // Another terminal gets the glyph of a byte that it would take as a control.
  const bool control = byte >= 0x80 || byte == 0x7F ||
                       (byte < 0x20 && byte != '\r' && byte != '\n' && byte != '\b' &&
                        byte != '\a' && byte != '\t');
  if (control) {
    if (standardOutIsTerminal_ < 0) standardOutIsTerminal_ = isatty(fd_.standardOutput) ? 1 : 0;
    if (standardOutIsTerminal_ == 1) {
      bytes.clear();
      AppendCp437AsUtf8(byte, bytes);
    }
  }
  // A refused write is dropped where the gathered bytes go out, unreported, as the program drops
  // a refused byte.
  standardOut_.Add(bytes);
  return true;
}

std::optional<std::uint8_t> TerminalMachine::ReadStandardInput() {
  standardOut_.Flush();
  if (consoleIn_) return ReadKey(KeyboardServices::Enhanced).character;
  for (;;) {
    std::uint8_t byte = 0;
    const ssize_t n = read(fd_.standardInput, &byte, 1);
    if (n == 1) return byte;
    if (n < 0 && errno == EINTR) continue;
    return std::nullopt;
  }
}

// ---- the screen ----

void TerminalMachine::DrawCell(int row, int column) {
  if (row >= VisibleRows() || column >= terminalColumns_) return;
  BeginDrawing();
  const std::size_t cell = TextCell(row, column);
  out_.MoveTo(row, column);
  out_.SetAttribute(Record().textBuffer[cell + 1]);
  out_.Glyph(Record().textBuffer[cell]);
}

void TerminalMachine::RedrawRows(int top, int bottom, int left, int right) {
  for (int row = top; row <= bottom; ++row) {
    for (int column = left; column <= right; ++column) DrawCell(row, column);
  }
}

void TerminalMachine::BlankRect(int top, int left, int bottom, int right,
                                std::uint8_t attribute) {
  const bool wholeRows = left == 0 && right == Columns() - 1 && Columns() >= terminalColumns_;
  if (!wholeRows) {
    RedrawRows(top, bottom, left, right);
    return;
  }
  BeginDrawing();
  out_.SetAttribute(attribute);
  // Erasing takes the pen's background, as every terminal in use does (BCE).
  if (top == 0 && bottom >= VisibleRows() - 1 && Rows() >= terminalRows_ && originRow_ == 0) {
    out_.EraseDisplay();
    return;
  }
  for (int row = top; row <= std::min(bottom, VisibleRows() - 1); ++row) out_.EraseRow(row);
}

// ---- the presentation of the record's changes ----

void TerminalMachine::CursorMoved() {
  cursorKnown_ = true;
  cursorMoved_ = true;
}

void TerminalMachine::CursorShapeChanged() {
  cursorMoved_ = true;
  if ((Record().cursorShape & kHiddenCursorBit) != 0) {
    screenTouched_ = true;
    out_.ShowCursor(false);
  }
}

void TerminalMachine::ModeSet(bool cleared) {
  BeginDrawing();
  if (InGraphics() || cleared) {
    // A cleared screen starts at the terminal's top left, as after `clear`.
    originRow_ = 0;
    out_.SetOrigin(0);
  }
  if (InGraphics()) {
    out_.AlternateScreen(true);
    out_.SetAttribute(0x00);
    out_.EraseDisplay();
    framePresented_ = false;
    frameMaybeChanged_ = true;
  } else {
    if (out_.InAlternateScreen()) {
      if (graphics_ == GraphicsProtocol::Kitty) out_.Raw(kKittyDeleteImages);
      out_.AlternateScreen(false);
    }
    if (cleared) {
      std::memset(known_, 1, sizeof known_);
      out_.SetAttribute(kNormalAttribute);
      out_.EraseDisplay();
    }
    // The adapter's standard colours came back, in the terminal's palette too.
    out_.ResetPalette();
    for (int c = 0; c < 16; ++c) {
      std::memcpy(shownColour_[c], Dac() + Record().paletteRegisters[c] * 3, 3);
    }
  }
  // The mode set put the cursor at the top left.
  CursorMoved();
}

void TerminalMachine::TextScrolled(int n, std::uint8_t attribute, int top, int left, int b,
                                   int r) {
  // What was shown moves with the text.
  const std::size_t width = static_cast<std::size_t>(r - left + 1);
  for (int row = top; row <= b; ++row) {
    std::uint8_t* targetKnown = &known_[TextCell(row, left) / 2];
    if (row + n <= b) {
      std::memmove(targetKnown, &known_[TextCell(row + n, left) / 2], width);
    } else {
      std::memset(targetKnown, 1, width);
    }
  }
  const int height = b - top + 1;
  if (n == height) {
    BlankRect(top, left, b, r, attribute);
    return;
  }
  const bool wholeRows = left == 0 && r == Columns() - 1;
  const int visibleBottom = std::min(b, VisibleRows() - 1);
  if (top > visibleBottom) return;
  if (!wholeRows || visibleBottom - top + 1 <= n) {
    RedrawRows(top, visibleBottom, left, std::min(r, terminalColumns_ - 1));
    return;
  }
  BeginDrawing();
  out_.SetAttribute(attribute);
  out_.ScrollUp(top, visibleBottom, n);
  if (visibleBottom < b) {
    // Rows that come up from below the terminal's edge were never shown: draw them.
    RedrawRows(visibleBottom - n + 1, visibleBottom, 0, std::min(r, terminalColumns_ - 1));
  }
}

void TerminalMachine::TextStored(std::size_t byteOffset, std::size_t bytes) {
  if (!InText() || bytes == 0) return;
  const std::size_t visibleCells = static_cast<std::size_t>(Columns()) * Rows();
  const std::size_t firstCell = byteOffset / 2;
  const std::size_t lastCell = (byteOffset + bytes - 1) / 2;
  for (std::size_t cell = firstCell; cell <= lastCell && cell < visibleCells; ++cell) {
    known_[cell] = 1;
    DrawCell(static_cast<int>(cell / static_cast<std::size_t>(Columns())),
             static_cast<int>(cell % static_cast<std::size_t>(Columns())));
  }
}

void TerminalMachine::Bell() {
  screenTouched_ = true;
  out_.Bell();
}

// ---- colours ----

// The terminal's 16 colours play the colour table as the text colour map reaches it: a text colour
// whose entry changed gets its new colour with OSC 4, so text on the screen changes too.
void TerminalMachine::UpdateTextColours() {
  for (int c = 0; c < 16; ++c) {
    const std::uint8_t* rgb = Dac() + (Record().paletteRegisters[c] & 0x3F) * 3;
    if (std::memcmp(rgb, shownColour_[c], 3) == 0) continue;
    screenTouched_ = true;
    // The standard colour is the terminal's own again, as it was before any was set.
    if (std::memcmp(rgb, standardColour_[c], 3) == 0) {
      out_.ResetPaletteColour(AnsiColourOf(c));
    } else {
      out_.SetPaletteColour(AnsiColourOf(c), rgb[0], rgb[1], rgb[2]);
    }
    std::memcpy(shownColour_[c], rgb, 3);
  }
}

void TerminalMachine::ColoursChanged() {
  if (InText()) {
    UpdateTextColours();
  } else {
    frameMaybeChanged_ = true;
  }
}

// ---- the 256-colour screen ----

void TerminalMachine::PresentIfChanged() {
  const auto now = Clock::now();
  if (framePresented_ && !frameMaybeChanged_ && now - lastFrameCheck_ < kFrameCheckInterval) {
    return;
  }
  lastFrameCheck_ = now;
  frameMaybeChanged_ = false;
  if (framePresented_ &&
      std::memcmp(Record().frameSegment, presentedFrame_.get(), kFrameBytes) == 0 &&
      std::memcmp(Dac(), presentedDac_, sizeof presentedDac_) == 0) {
    return;
  }
  Present();
}

void TerminalMachine::ChooseGraphics() {
  if (graphics_) return;
  if (options_.graphics) {
    graphics_ = options_.graphics;
    return;
  }
  // One probe per run, only for a picture: the kitty query, then DA1 as the end of the answers.
  std::string query = kKittyQuery;
  query += "\x1b[c";
  AwaitAnswer(query, false);
  graphics_ = kitty_ ? GraphicsProtocol::Kitty
                     : sixel_ ? GraphicsProtocol::Sixel : GraphicsProtocol::Symbols;
}

void TerminalMachine::Present() {
  ChooseGraphics();
  std::memcpy(presentedFrame_.get(), Record().frameSegment, kFrameBytes);
  std::memcpy(presentedDac_, Dac(), sizeof presentedDac_);
  framePresented_ = true;
  screenTouched_ = true;
  out_.ShowCursor(false);
  const std::span<const std::uint8_t> pixels(Record().frameSegment, kFrameBytes);
  const std::span<const std::uint8_t, 768> dac(Dac(), 768);
  out_.MoveTo(0, 0);
  if (graphics_ == GraphicsProtocol::Symbols) {
    // Cells are about twice as high as wide: 320x200 square pixels fill 80x25 cells.
    int columns = std::min(terminalColumns_, terminalRows_ * 16 / 5);
    int rows = std::min(terminalRows_, (columns * 5 + 8) / 16);
    columns = std::max(columns, 1);
    rows = std::max(rows, 1);
    const SymbolColours colours =
        options_.trueColour ? SymbolColours::TrueColour : SymbolColours::Indexed256;
    if (auto symbols = RenderSymbolsInHelper(pixels, kFrameWidth, kFrameHeight, dac, columns,
                                             rows, colours)) {
      out_.Raw(*symbols);
    }
    // Text on the picture (a report, the key prompt) as text, legible over the symbols.
    out_.Raw(TextOverSymbols(pixels, dac, columns, rows, colours));
    out_.Invalidate();
  } else {
    // The largest whole-number scale that leaves the last text row free, so the terminal does
    // not scroll under the picture.
    int scale = 1;
    if (terminalPixelWidth_ > 0 && terminalPixelHeight_ > 0) {
      const int cellHeight = terminalPixelHeight_ / terminalRows_;
      const int usableHeight = cellHeight * (terminalRows_ - 1);
      scale = std::max(1, std::min(terminalPixelWidth_ / kFrameWidth, usableHeight / kFrameHeight));
    }
    out_.Raw(graphics_ == GraphicsProtocol::Kitty
                 ? EncodeKitty(pixels, kFrameWidth, kFrameHeight, dac, scale)
                 : EncodeSixel(pixels, kFrameWidth, kFrameHeight, dac, scale));
  }
  Flush();
}

// ---- the factory ----

std::unique_ptr<Machine> OpenTerminalMachine(std::string commandLineText,
                                             const PlatformSettings& settings) {
  const int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  TerminalOptions options;
  options.pollRatePerSecond = settings.pollRatePerSecond;
  options.graphics = settings.graphics;
  options.trueColour = settings.trueColour;
  TerminalEndpoints endpoints;
  endpoints.terminalInput = fd;
  endpoints.terminalOutput = fd;
  endpoints.standardInput = STDIN_FILENO;
  endpoints.standardOutput = STDOUT_FILENO;
  endpoints.closeTerminal = true;
  // The record belongs to the real terminal device (every /dev/tty is device 5:0).
  if (const auto device = TerminalDeviceNumber()) {
    try {
      options.recordPath =
          TerminalRecordPath(PrivateStateDirectory(settings.runtimeDirectory), *device);
    } catch (const MachineFileError&) {
      // Without a private directory nothing is carried over.
    }
  }
  return std::make_unique<TerminalMachine>(endpoints, commandLineText, options);
}

}  // namespace vek
