// TerminalLink: the terminal as a run talks with it.
//
// It holds the terminal's descriptors and the session (saved modes, raw input, the signal
// handlers), reads the terminal's input and decodes it into keys, kept in a queue until the
// keyboard BIOS takes them, and asks the terminal its questions: the cursor position (DSR), the
// device attributes (DA1, which ends every query, since every terminal answers it) and the kitty
// graphics query, with the time the answers take and an answer still on its way at the end.
// A terminal that is gone (end of file, an error, a hang-up) ends the process as a hang-up would.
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
  // Decodes what was read: keys into the queue, answers into what the queries wait for.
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

  // ---- the queries ----
  // The longest a query waits for its answer (AnswerWaitMs).
  void SetAnswerWaitMs(int ms) { answerWaitMs_ = ms; }
  // Sends `query` (ending in DA1) in raw mode and takes the answers until the DA1 answer, the
  // wait's end, or a while after a position came without it. The first position reported, when
  // `wanted` is the position.
  enum class Wanted : std::uint8_t { Position, AttributesOnly };
  std::optional<CursorReport> AwaitAnswer(std::string_view query, Wanted wanted);
  // The answer to a query that an earlier run sent at `sentAtMs` (MonotonicMs) and ended without:
  // taken as an answer, never as keys, until its DA1 or `untilMs`. Whether it came, and the
  // position it reported; its DA1 teaches the answer time (from the query to now).
  struct EarlierAnswer {
    bool came = false;
    std::optional<CursorReport> position;
  };
  EarlierAnswer AwaitEarlierAnswer(std::int64_t sentAtMs, std::int64_t untilMs);
  // The end of the queries: what has come of an answer is read (one byte at a time, so what
  // follows it stays with the terminal), and none is waited for. An answer still on its way is
  // the next run's to take (PendingSinceMs).
  void EndQueries();
  // The time (MonotonicMs) of the query whose answer has not come; 0 when none is awaited.
  std::int64_t PendingSinceMs() const;
  // What the answers of this run told of the terminal; the answer time in milliseconds: 0 none
  // measured, -1 no answer.
  const TerminalCapabilities& Capabilities() const { return capabilities_; }
  void SetAnswerMs(int ms) { capabilities_.answerMs = ms; }
  // The picture queries were sent, from inside `multiplexer`: where their answers came, the
  // capabilities say what the terminal has.
  // What the pictures' probe of an earlier run found, taken in place of asking; the answer time
  // and the sixel of this run's own answers stay.
  void TakeRecordedPictures(const TerminalCapabilities& recorded) {
    TerminalCapabilities taken = recorded;
    taken.answerMs = capabilities_.answerMs;
    taken.sixel = capabilities_.sixel;
    capabilities_ = taken;
  }
  void NotePicturesAsked(Multiplexer multiplexer) {
    capabilities_.multiplexer = multiplexer;
    capabilities_.picturesAsked = !awaitingAttributes_;
  }

 private:
  bool ReadAvailable(int timeoutMs, std::size_t maxBytes);
  // The position's answer came this long ago, and a terminal that answers it but not DA1 is not
  // waited for much longer: the time after which it is given up.
  Clock::time_point PositionDeadline() const;
  void NoteInterruption(Clock::time_point until);
  // Takes the answers until the DA1 answer, `deadline`, or a while after a position came.
  void WaitForAttributes(Clock::time_point deadline);

  TerminalEndpoints fd_;
  int escapeTimeoutMs_;
  TerminalSize size_{};
  int pixelWidth_ = 0;
  int pixelHeight_ = 0;
  std::unique_ptr<TerminalSession> session_;
  TerminalInputDecoder decoder_;
  KeyQueue keys_;
  Clock::time_point lastInputAt_{};

  int answerWaitMs_ = 1000;
  TerminalCapabilities capabilities_;
  Clock::time_point queriedAt_{};                // the last query went out
  std::optional<Clock::time_point> positionAt_;  // its position came
  bool positionWanted_ = false;                  // a cursor report is awaited
  bool positionTaken_ = false;
  int reportedRow_ = 1;  // the report, 1-based
  int reportedColumn_ = 1;
  bool awaitingAttributes_ = false;  // a DA1 went out and its answer has not come
  bool interrupted_ = false;  // a wait for the last query's answer was cut by a stop or the host
};

}  // namespace vek
