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
#include "platform/terminal/kitty.h"
#include "platform/pc/pc_adapter.h"
#include "platform/terminal/sixel.h"
#include "platform/terminal/symbols_helper.h"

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

// ---- signals ----
//
// What the handlers need to put the terminal back, kept where an async-signal handler may read
// it. Only one TerminalMachine at a time handles signals.

constexpr int kHandledSignals[] = {SIGTERM, SIGHUP, SIGQUIT, SIGINT, SIGTSTP, SIGCONT};

struct SignalState {
  volatile sig_atomic_t active = 0;
  int inputFd = -1;
  int outputFd = -1;
  termios cooked{};
  termios raw{};
  volatile sig_atomic_t haveTermios = 0;
  volatile sig_atomic_t rawOn = 0;
  volatile sig_atomic_t cursorHidden = 0;
  volatile sig_atomic_t alternateScreen = 0;
  volatile sig_atomic_t attributes = 0;
  volatile sig_atomic_t resumed = 0;  // the process went on after a stop: the terminal may differ
  struct sigaction previous[sizeof kHandledSignals / sizeof kHandledSignals[0]];
};
SignalState g_signals;

void WriteQuietly(int fd, const char* bytes, std::size_t size) {
  while (size > 0) {
    const ssize_t n = write(fd, bytes, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes += n;
    size -= static_cast<std::size_t>(n);
  }
}

void AppendLiteral(char* buffer, std::size_t& length, const char* text) {
  while (*text != '\0') buffer[length++] = *text++;
}

// Puts the terminal's modes back: only async-signal-safe calls.
void RestoreTerminalFromSignal() {
  if (!g_signals.active) return;
  char bytes[96];
  std::size_t length = 0;
  // CAN ends a sequence that a write cut short; then the scroll region is reset with the cursor
  // saved around it, since setting the region homes the cursor.
  AppendLiteral(bytes, length, "\x18");
  if (g_signals.alternateScreen) AppendLiteral(bytes, length, "\x1b[?1049l");
  AppendLiteral(bytes, length, "\x1b" "7\x1b[r\x1b" "8");
  if (g_signals.attributes) AppendLiteral(bytes, length, "\x1b[0m");
  AppendLiteral(bytes, length, "\x1b[?25h");
  WriteQuietly(g_signals.outputFd, bytes, length);
  if (g_signals.haveTermios && g_signals.rawOn) {
    tcsetattr(g_signals.inputFd, TCSANOW, &g_signals.cooked);
  }
}

// The terminal as the run had it, after the process was stopped and goes on.
void ReapplyAfterStop() {
  if (!g_signals.active) return;
  if (g_signals.haveTermios && g_signals.rawOn) {
    tcsetattr(g_signals.inputFd, TCSANOW, &g_signals.raw);
  }
  char bytes[32];
  std::size_t length = 0;
  if (g_signals.alternateScreen) AppendLiteral(bytes, length, "\x1b[?1049h");
  if (g_signals.cursorHidden) AppendLiteral(bytes, length, "\x1b[?25l");
  WriteQuietly(g_signals.outputFd, bytes, length);
  g_signals.resumed = 1;
}

void OnSignal(int signal) {
  const int savedErrno = errno;
  if (signal == SIGCONT) {
    ReapplyAfterStop();
    errno = savedErrno;
    return;
  }
  RestoreTerminalFromSignal();
  struct sigaction defaultAction {};
  defaultAction.sa_handler = SIG_DFL;
  sigemptyset(&defaultAction.sa_mask);
  struct sigaction ours {};
  sigaction(signal, &defaultAction, &ours);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(signal);
  if (signal != SIGTSTP) _exit(128 + signal);
  // Going on after SIGCONT (or at once, where the stop was discarded because the process group
  // is orphaned): the handler again, and the terminal as the run had it.
  sigaction(SIGTSTP, &ours, nullptr);
  ReapplyAfterStop();
  errno = savedErrno;
}

void InstallSignalHandlers() {
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  for (int s : kHandledSignals) sigaddset(&action.sa_mask, s);
  action.sa_flags = 0;  // no SA_RESTART: a wait for a key wakes up and sees the change
  for (std::size_t i = 0; i < std::size(kHandledSignals); ++i) {
    sigaction(kHandledSignals[i], &action, &g_signals.previous[i]);
  }
}

void RemoveSignalHandlers() {
  for (std::size_t i = 0; i < std::size(kHandledSignals); ++i) {
    sigaction(kHandledSignals[i], &g_signals.previous[i], nullptr);
  }
}

}  // namespace

TerminalMachine::TerminalMachine(TerminalEndpoints endpoints, std::string_view commandLineText,
                                 TerminalOptions options)
    : PcMachine(*InMemoryRecord::record, commandLineText),
      fd_(endpoints),
      options_(options),
      pacer_(options.pollRatePerSecond),
      presentedFrame_(new std::uint8_t[kFrameSegmentBytes]()) {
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

  cooked_ = std::make_unique<termios>();
  haveTermios_ = tcgetattr(fd_.terminalInput, cooked_.get()) == 0;
  consoleIn_ = SameTerminal(fd_.standardInput);
  consoleOut_ = SameTerminal(fd_.standardOutput);

  for (int c = 0; c < 16; ++c) {
    std::memcpy(shownColour_[c], Dac() + Record().paletteRegisters[c] * 3, 3);
  }

  if (options_.handleSignals && !g_signals.active) {
    g_signals.inputFd = fd_.terminalInput;
    g_signals.outputFd = fd_.terminalOutput;
    if (haveTermios_) g_signals.cooked = *cooked_;
    g_signals.haveTermios = haveTermios_ ? 1 : 0;
    g_signals.rawOn = 0;
    g_signals.cursorHidden = 0;
    g_signals.alternateScreen = 0;
    g_signals.attributes = 0;
    g_signals.resumed = 0;
    InstallSignalHandlers();
    g_signals.active = 1;
    ownsSignals_ = true;
  }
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
      SyncCursor();
      out_.ShowCursor((Record().cursorShape & kHiddenCursorBit) == 0);
    } else {
      out_.ShowCursor(true);
    }
  }
  if (out_.AttributesChanged()) out_.ResetAttributes();
  Flush();
  LeaveWrapMarker();
  if (raw_) LeaveRaw();
  if (ownsSignals_) {
    g_signals.active = 0;
    RemoveSignalHandlers();
    ownsSignals_ = false;
  }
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
  if (g_signals.resumed) ResumeAfterStop();
  screenTouched_ = true;
  if (!drawing_) {
    drawing_ = true;
    out_.ShowCursor(false);
  }
  if (out_.Buffer().size() > kFlushThreshold) Flush();
}

// Every byte that changes the terminal's modes goes out here, so the signal handler's mirror of
// them is kept here alone: while the bytes go out, a mode counts as changed when it was before
// them or is after them (a signal may cut the write anywhere); once they are out, as they left it.
void TerminalMachine::Flush() {
  if (out_.Empty()) return;
  if (ownsSignals_) {
    g_signals.attributes = g_signals.attributes || out_.AttributesChanged() ? 1 : 0;
    g_signals.alternateScreen = g_signals.alternateScreen || out_.InAlternateScreen() ? 1 : 0;
    g_signals.cursorHidden = out_.CursorHidden() ? 1 : 0;
  }
  WriteAll(out_.Buffer());
  out_.Buffer().clear();
  if (ownsSignals_) {
    g_signals.attributes = out_.AttributesChanged() ? 1 : 0;
    g_signals.alternateScreen = out_.InAlternateScreen() ? 1 : 0;
  }
}

void TerminalMachine::FlushForWait() {
  if (g_signals.resumed) ResumeAfterStop();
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
  while (!bytes.empty()) {
    const ssize_t n = write(fd_.terminalOutput, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd p{fd_.terminalOutput, POLLOUT, 0};
      poll(&p, 1, 100);
      continue;
    }
    TerminalLost();
  }
}

// Puts the terminal's cursor where the cursor word says. A column just past the last one (the
// pending wrap) is handed on as the terminal's own pending wrap: the last cell of the row is
// written again, which leaves the terminal's cursor there with the wrap pending.
void TerminalMachine::SyncCursor() {
  const int row = std::min({CursorRow(), Rows() - 1, terminalRows_ - 1});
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
  if (raw_ || !haveTermios_) return;
  termios raw = *cooked_;
  raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL |
                                        IXON);
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw.c_cflag |= CS8;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  if (ownsSignals_) {
    g_signals.raw = raw;
    g_signals.rawOn = 1;
  }
  // TCSANOW: type-ahead stays in the input queue as keys.
  if (tcsetattr(fd_.terminalInput, TCSANOW, &raw) == 0) raw_ = true;
}

void TerminalMachine::LeaveRaw() {
  if (!raw_) return;
  tcsetattr(fd_.terminalInput, TCSANOW, cooked_.get());
  raw_ = false;
  if (ownsSignals_) g_signals.rawOn = 0;
}

void TerminalMachine::ResumeAfterStop() {
  g_signals.resumed = 0;
  out_.Invalidate();
  framePresented_ = false;
}

void TerminalMachine::TerminalLost() {
  // The terminal is gone (EOF or EIO): put back what can still be put back and end as a hangup
  // would end the process.
  if (ownsSignals_) {
    g_signals.active = 1;
    RestoreTerminalFromSignal();
    g_signals.active = 0;
    RemoveSignalHandlers();
    ownsSignals_ = false;
  } else if (raw_) {
    tcsetattr(fd_.terminalInput, TCSANOW, cooked_.get());
  }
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
          reportedRow_ = input->row;
          reportedColumn_ = input->column;
        }
        break;
      case TerminalInput::Kind::DeviceAttributes:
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
  const bool wasRaw = raw_;
  EnterRaw();
  positionWanted_ = wantPosition;
  positionTaken_ = false;
  decoder_.SetExpectingCursorReport(true);
  awaitingAttributes_ = true;
  WriteAll(query);
  const auto deadline = Clock::now() + std::chrono::milliseconds(options_.answerTimeoutMs);
  while (awaitingAttributes_) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) break;
    if (ReadAvailable(static_cast<int>(left.count()) + 1, 256)) TakeInputs();
  }
  positionWanted_ = false;
  if (!wasRaw) LeaveRaw();
}

// The cursor is read from the terminal at the first need: DSR and DA1 together, the first
// position report before the DA1 answer taken as the position. A terminal that does not answer
// within the time leaves the cursor at row 1, column 1.
void TerminalMachine::QueryCursor() {
  AwaitAnswer("\x1b[6n\x1b[c", true);
  int row = 0;
  int column = 0;
  if (positionTaken_) {
    row = std::clamp(reportedRow_ - 1, 0, Rows() - 1);
    // A column right of the PC's screen (in a wider terminal) counts as the pending wrap.
    column = std::clamp(reportedColumn_ - 1, 0, Columns());
  }
  if (TakeWrapMarker() == row && column == Columns() - 1) column = Columns();
  Record().biosData[kBiosCursorWords] = static_cast<std::uint8_t>(column);
  Record().biosData[kBiosCursorWords + 1] = static_cast<std::uint8_t>(row);
  cursorKnown_ = true;
}

// The row that the last run left with its wrap pending, or -1; the marker is used up.
int TerminalMachine::TakeWrapMarker() {
  if (options_.wrapMarkerPath.empty()) return -1;
  const int fd = open(options_.wrapMarkerPath.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return -1;
  char text[32] = {};
  const ssize_t n = read(fd, text, sizeof text - 1);
  close(fd);
  unlink(options_.wrapMarkerPath.c_str());
  int row = -1;
  int columns = 0;
  if (n <= 0 || std::sscanf(text, "%d %d", &row, &columns) != 2 || columns != Columns()) return -1;
  return row;
}

// Written at the end of a run whose cursor stands past the last column of a row.
void TerminalMachine::LeaveWrapMarker() {
  if (options_.wrapMarkerPath.empty() || !cursorKnown_ || !InText()) return;
  if (CursorColumn() < Columns()) return;
  const int fd = open(options_.wrapMarkerPath.c_str(),
                      O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return;
  char text[32];
  const int length = std::snprintf(text, sizeof text, "%d %d\n", CursorRow(), Columns());
  const ssize_t ignored = write(fd, text, static_cast<std::size_t>(length));
  (void)ignored;
  close(fd);
}

void TerminalMachine::EnsureCursorKnown() {
  if (!cursorKnown_) QueryCursor();
}

void TerminalMachine::CursorNeeded() { EnsureCursorKnown(); }

bool TerminalMachine::KeyWaiting(KeyboardServices services) {
  standardOut_.Flush();
  pacer_.Pace();
  CountKeyboardPoll();
  EnterRaw();
  if (drawing_ || cursorMoved_ || !out_.Empty() || g_signals.resumed) FlushForWait();
  if (InGraphics()) PresentIfChanged();
  FillKeys(services);
  return !keys_.empty();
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
    if (g_signals.resumed) {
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
  if (row >= terminalRows_ || column >= terminalColumns_) return;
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
  if (top == 0 && bottom >= std::min(Rows(), terminalRows_) - 1 && Rows() >= terminalRows_) {
    out_.EraseDisplay();
    return;
  }
  for (int row = top; row <= std::min(bottom, terminalRows_ - 1); ++row) out_.EraseRow(row);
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
  const int visibleBottom = std::min(b, terminalRows_ - 1);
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
    out_.SetPaletteColour(AnsiColourOf(c), rgb[0], rgb[1], rgb[2]);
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
    const bool trueColour = options_.trueColour;
    if (auto symbols = RenderSymbolsInHelper(pixels, kFrameWidth, kFrameHeight, dac, columns,
                                             rows,
                                             trueColour ? SymbolColours::TrueColour
                                                        : SymbolColours::Indexed256)) {
      out_.Raw(*symbols);
    }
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
  struct stat terminal {};
  if (fstat(fd, &terminal) == 0) {
    try {
      options.wrapMarkerPath = PrivateStateDirectory(settings.runtimeDirectory) + "/tty-" +
                               std::to_string(static_cast<unsigned long>(terminal.st_rdev)) +
                               ".wrap";
    } catch (const MachineFileError&) {
      // Without a private directory the pending wrap is not carried over.
    }
  }
  return std::make_unique<TerminalMachine>(endpoints, commandLineText, options);
}

}  // namespace vek
