#include "platform/terminal/terminal_link.h"

#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <span>

#include "platform/pc/keys.h"
#include "platform/terminal/terminal_output.h"
#include "platform/terminal/terminal_session.h"

namespace vek {
namespace {

using Clock = TerminalLink::Clock;

int MillisecondsBetween(Clock::time_point from, Clock::time_point to) {
  return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count());
}

}  // namespace

TerminalLink::TerminalLink(TerminalEndpoints endpoints, int escapeTimeoutMs)
    : fd_(endpoints), escapeTimeoutMs_(escapeTimeoutMs) {
  winsize size{};
  if (ioctl(fd_.terminalOutput, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
    size_ = TerminalSize{.rows = size.ws_row, .columns = size.ws_col};
    pixelWidth_ = size.ws_xpixel;
    pixelHeight_ = size.ws_ypixel;
  }
  session_ = std::make_unique<TerminalSession>(fd_.terminalInput, fd_.terminalOutput);
}

TerminalLink::Geometry TerminalLink::GeometryNow() const {
  winsize size{};
  if (ioctl(fd_.terminalOutput, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
    return {TerminalSize{size.ws_row, size.ws_col}, size.ws_xpixel, size.ws_ypixel};
  }
  return {size_, pixelWidth_, pixelHeight_};
}

TerminalLink::~TerminalLink() {
  if (fd_.closeTerminal) {
    close(fd_.terminalInput);
    if (fd_.terminalOutput != fd_.terminalInput) close(fd_.terminalOutput);
  }
}

// ---- output and modes ----

// Every byte that changes the terminal's modes goes out here, so the signal handlers' mirror of
// them is kept here alone.
void TerminalLink::Send(TerminalOutput& out) {
  if (out.Empty()) return;
  if (!session_->WriteChanging(out.Buffer(), out.Changes())) Lost();
  out.Buffer().clear();
}

void TerminalLink::WriteAll(std::string_view bytes) {
  if (!session_->WriteAll(bytes)) Lost();
}

void TerminalLink::EnterRaw() {
  if (session_->Raw() || !session_->HaveModes()) return;
  termios raw = session_->SavedModes();
  raw.c_iflag &=
      ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw.c_cflag |= CS8;
  // A read takes what is there and never waits, even on a descriptor that blocks: after a poll
  // it finds nothing, rather than waiting, when another program took the bytes first.
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  session_->EnterRaw(raw);
}

void TerminalLink::LeaveRaw() { session_->LeaveRaw(); }

bool TerminalLink::Raw() const { return session_->Raw(); }

void TerminalLink::Lost() {
  session_->Restore();
  session_->RemoveHandlers();
  // The hang-up ends the run as its signal would; a caller that ignores SIGHUP (nohup) sees the
  // run end without it.
  struct sigaction caller {};
  if (sigaction(SIGHUP, nullptr, &caller) == 0 && caller.sa_handler == SIG_IGN) _exit(128 + SIGHUP);
  signal(SIGHUP, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGHUP);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(SIGHUP);
  _exit(128 + SIGHUP);
}

// ---- the keys ----

bool TerminalLink::ReadAvailable(int timeoutMs, std::size_t maxBytes) {
  pollfd p{fd_.terminalInput, POLLIN, 0};
  const int ready = poll(&p, 1, timeoutMs);
  if (ready < 0) {
    if (errno == EINTR) return false;
    Lost();
  }
  if (ready == 0) return false;
  if ((p.revents & POLLIN) == 0) Lost();  // POLLHUP, POLLERR, POLLNVAL
  std::uint8_t bytes[256];
  const ssize_t n = read(fd_.terminalInput, bytes, std::min(maxBytes, sizeof bytes));
  if (n > 0) {
    decoder_.Feed(std::span<const std::uint8_t>(bytes, static_cast<std::size_t>(n)));
    lastInputAt_ = Clock::now();
    return true;
  }
  if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) return false;
  // Nothing to read after all: taken by another program, unless the terminal hung up.
  if (n == 0 && (p.revents & POLLHUP) == 0) return false;
  Lost();
}

void TerminalLink::TakeInputs() {
  while (const auto input = decoder_.Next()) {
    if (input->kind == TerminalInput::Kind::Key) {
      keys_.Push(input->key);
    } else if (probe_ != nullptr) {
      probe_->Take(*input);
    }
  }
}

void TerminalLink::DropUndeliverable(KeyboardServices services) {
  keys_.DropUndeliverable(services);
}

KeyCode TerminalLink::TakeKey(KeyboardServices services) { return keys_.Take(services); }

void TerminalLink::FillKeys(KeyboardServices services) {
  for (int round = 0; round < 1024; ++round) {
    TakeInputs();
    DropUndeliverable(services);
    if (!keys_.Empty()) return;
    // One byte at a time: bytes of keys that the run does not take stay with the terminal for
    // the next program.
    if (ReadAvailable(0, 1)) continue;
    if (!decoder_.Incomplete()) return;
    if (Clock::now() - lastInputAt_ < std::chrono::milliseconds(escapeTimeoutMs_)) return;
    decoder_.Expire();
    TakeInputs();
    DropUndeliverable(services);
    return;
  }
}

bool TerminalLink::WaitForInput(Clock::time_point until) {
  const auto left = until - Clock::now();
  if (left <= Clock::duration::zero()) return true;
  const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
  timespec timeout{};
  timeout.tv_sec = static_cast<time_t>(nanoseconds / 1'000'000'000);
  timeout.tv_nsec = static_cast<long>(nanoseconds % 1'000'000'000);
  pollfd p{fd_.terminalInput, POLLIN, 0};
  const int ready = ppoll(&p, 1, &timeout, nullptr);
  if (ready < 0 && errno != EINTR) Lost();
  // A hangup or an error shows at the read that follows.
  return ready != 0;
}

void TerminalLink::WaitForKey() {
  int timeoutMs = -1;
  if (decoder_.Incomplete()) {
    const int waited = MillisecondsBetween(lastInputAt_, Clock::now());
    timeoutMs = std::max<int>(1, escapeTimeoutMs_ - waited);
  }
  pollfd p{fd_.terminalInput, POLLIN, 0};
  if (poll(&p, 1, timeoutMs) < 0 && errno != EINTR) Lost();
}

void TerminalLink::DiscardInput() {
  keys_.Clear();
  tcflush(fd_.terminalInput, TCIFLUSH);
  decoder_ = TerminalInputDecoder();
}

}  // namespace vek
