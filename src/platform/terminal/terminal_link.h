// TerminalLink: the bytes between a run and its terminal.
//
// It holds the terminal's descriptors and the session (saved modes, raw input, the signal
// handlers), writes the output, reads the terminal's input and decodes it: keys into a queue
// until the keyboard BIOS takes them, answers to the probe that asked (terminal_probe.h). A
// terminal that is gone (end of file, an error, a hang-up) ends the process as a hang-up would.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "platform/machine.h"
#include "platform/terminal/continuation.h"
#include "platform/terminal/key_queue.h"
#include "platform/terminal/terminal_input.h"
#include "platform/terminal/terminal_probe.h"

namespace vek {

class TerminalOutput;
class TerminalSession;

// The descriptors a TerminalMachine works on.
struct TerminalEndpoints {
  int terminalInput = -1;      // the terminal's keyboard (raw mode is set on it)
  int terminalOutput = -1;     // the terminal's screen
  int standardInput = 0;       // DOS handle 0
  int standardOutput = 1;      // DOS handle 1
  bool closeTerminal = false;  // the machine closes terminalInput (and terminalOutput) at the end
};

class TerminalLink {
 public:
  using Clock = std::chrono::steady_clock;

  // Reads the terminal's size and saves its modes; a lone Esc is a key once nothing followed it
  // for `escapeTimeoutMs`.
  TerminalLink(TerminalEndpoints endpoints, int escapeTimeoutMs);
  // Closes the terminal's descriptors when the endpoints say so.
  ~TerminalLink();
  TerminalLink(const TerminalLink&) = delete;
  TerminalLink& operator=(const TerminalLink&) = delete;

  const TerminalEndpoints& Endpoints() const { return fd_; }
  TerminalSession& Session() { return *session_; }
  // The terminal's size in cells when the run started; its size in pixels, 0 when not told.
  TerminalSize Size() const { return size_; }
  int PixelWidth() const { return pixelWidth_; }
  int PixelHeight() const { return pixelHeight_; }
  // The terminal's size now, in cells and pixels (pixels 0 when not told): it may have been
  // resized since the run started. The size at the start when it cannot be read.
  struct Geometry {
    TerminalSize cells;
    int pixelWidth = 0;
    int pixelHeight = 0;
  };
  Geometry GeometryNow() const;

  // ---- output and modes ----
  // Writes the output's buffer with the session's mirror of the modes it leaves, and empties it.
  void Send(TerminalOutput& out);
  void WriteAll(std::string_view bytes);
  // Raw input from the saved modes; nothing when it is on already or the modes are not known.
  void EnterRaw();
  void LeaveRaw();
  bool Raw() const;
  // The terminal is gone: puts back what can still be put back and ends as a hang-up would.
  [[noreturn]] void Lost();

  // ---- the keys ----
  // Decodes what was read: keys into the queue, answers to the probe.
  void TakeInputs();
  // Reads what the terminal has (one byte at a time) until a key is queued that `services`
  // deliver, nothing more is there, or a lone Esc timed out.
  void FillKeys(KeyboardServices services);
  // Drops the queued keys that `services` do not deliver.
  void DropUndeliverable(KeyboardServices services);
  bool HasKey() const { return !keys_.Empty(); }
  // The first queued key as `services` deliver it; HasKey after DropUndeliverable first.
  KeyCode TakeKey(KeyboardServices services);
  // A sequence has begun and not ended.
  bool Incomplete() const { return decoder_.Incomplete(); }
  // Blocks until the terminal has input or `until` comes; false when the time ran out with
  // nothing to read.
  bool WaitForInput(Clock::time_point until);
  // Blocks until the terminal has input, a signal came, or a begun sequence timed out.
  void WaitForKey();
  // Drops the queued keys, the terminal's unread input and a begun sequence.
  void DiscardInput();

  // ---- for the probe (terminal_probe.h) ----
  // Reads what the terminal has, waiting up to `timeoutMs` for it (at most `maxBytes`); false
  // when nothing came.
  bool ReadAvailable(int timeoutMs, std::size_t maxBytes);
  // The answers decoded from now on go to `probe` (none: dropped).
  void SetProbe(TerminalProbe* probe) { probe_ = probe; }
  // A cursor position report is awaited: the decoder takes CSI row;col R as one, not as a key.
  void ExpectCursorReport(bool expecting) { decoder_.SetExpectingCursorReport(expecting); }

 private:
  TerminalEndpoints fd_;
  int escapeTimeoutMs_;
  TerminalSize size_{};
  int pixelWidth_ = 0;
  int pixelHeight_ = 0;
  std::unique_ptr<TerminalSession> session_;
  TerminalInputDecoder decoder_;
  KeyQueue keys_;
  Clock::time_point lastInputAt_{};
  TerminalProbe* probe_ = nullptr;
};

}  // namespace vek
