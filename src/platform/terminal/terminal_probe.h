// The capability probe: what a run asks the terminal, in one write within a time budget, and the
// one value that says what the terminal can do.
//
// Every capability is decided here and nowhere else: the answers of this run (or of an earlier
// one, kept in the per-terminal record) fill TerminalCapabilities, and GraphicsFor turns them
// into the picture protocol, the VEK_GRAPHICS setting overriding them. The queries a probe sends
// are the rows of kProbeQueries, DA1 always last: every terminal answers it, so its answer ends
// the probe's wait. To ask something new: a sequence in platform/sequences, a row here, its
// answer's grammar in terminal_input and its field in TerminalCapabilities.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/host/platform_settings.h"
#include "platform/terminal/terminal_input.h"

namespace vek {

class TerminalLink;

// A cursor position report, 1-based as the terminal gives it.
struct CursorReport {
  int row = 1;
  int column = 1;
  bool operator==(const CursorReport&) const = default;
};

enum class Multiplexer : std::uint8_t { None, Tmux, Screen };

// As much of a terminal's XTVERSION answer as is kept: enough for every name a form of a sequence
// is chosen by (OscEndFor).
inline constexpr std::size_t kVersionNameBytes = 32;

struct TerminalCapabilities {
  int answerMs = 0;       // the answer time: 0 not known, -1 never answered
  bool sixel = false;     // DA1 attribute 4
  int sixelMaxWidth = 0;  // the largest sixel picture, in pixels; 0 not told
  int sixelMaxHeight = 0;
  bool kitty = false;  // the kitty graphics query was answered OK
  int cellWidth = 0;   // a cell's size in pixels (CSI 16 t); 0 not known
  int cellHeight = 0;
  int textAreaWidth = 0;  // the text area's size in pixels (CSI 14 t); 0 not known
  int textAreaHeight = 0;
  bool xterm = false;       // XTVERSION names xterm, whose largest sixel is 1000x1000 unless told
  std::string versionName;  // XTVERSION's answer (its first kVersionNameBytes); empty: none
  bool trueColour = false;  // 24-bit SGR colours are shown as such
  Multiplexer multiplexer = Multiplexer::None;
  bool passthrough = false;    // the multiplexer passes pictures on to the terminal outside it
  bool picturesAsked = false;  // the picture queries were answered: the fields above say so
  bool operator==(const TerminalCapabilities&) const = default;
};

// What a probe is sent for: the cursor at the start of a text run, the first picture, or a
// picture after the terminal was resized (xterm answers the largest sixel as no larger than its
// window).
enum class ProbeFor : std::uint8_t { Cursor, Picture, PictureResized };

// Whether the pseudo-terminal carries the terminal's size in pixels.
enum class PtyPixels : std::uint8_t { Known, Unknown };

// The queries of one probe, in one write, DA1 last. Inside a multiplexer, only the queries it
// answers itself or passes on: tmux and GNU screen take the kitty query's APC for a title. The
// sizes in pixels (the cell, the text area) only where the pty does not carry them.
std::string ProbeQueries(ProbeFor what, Multiplexer multiplexer,
                         PtyPixels pixels = PtyPixels::Known);

// The picture protocol: the setting where there is one, else the best the terminal said it
// speaks (kitty, sixel), else block symbols.
GraphicsProtocol GraphicsFor(const TerminalCapabilities& capabilities,
                             std::optional<GraphicsProtocol> setting);

// Whether a picture run takes what the pictures' probe found from the record of this session
// and asks only the cursor query: the record's probe was answered, asked from where this run asks
// (the same multiplexer, or through the same passthrough), on a terminal of the size it has now
// (xterm's largest sixel follows its window), and this run's own answer agrees with it (its DA1
// came, and tells the same sixel). Else the pictures are asked again.
bool TrustRecordedPictures(const TerminalCapabilities& recorded, const TerminalCapabilities& now,
                           Multiplexer askedFrom, bool sameSize);

// How long after a query its answer may still come: as long as a link of 2 s each way takes,
// with room to spare. A run that finds the last run's query unanswered waits for that answer
// until then (it is an answer, never keys); after that the terminal counts as one that never
// answers, and no run waits for it again.
inline constexpr int kLateAnswerHorizonMs = 4500;
// The first wait of a run on a terminal that another session found silent: short, for the
// terminal behind the same device now may be another one, which answers at once.
inline constexpr int kSilentElsewhereWaitMs = 50;

// The queries of one run and the waits for their answers: sent through the link, which only
// moves the bytes and hands back each answer it decodes (Take), and what the answers told. A
// wait measures the answer time, and one cut by a stop or a host that did not run the process
// measures nothing; an answer still on its way at the end is the next run's to take.
class TerminalProbe {
 public:
  using Clock = std::chrono::steady_clock;

  // Takes the answers the link decodes from now on.
  explicit TerminalProbe(TerminalLink& link);
  ~TerminalProbe();
  TerminalProbe(const TerminalProbe&) = delete;
  TerminalProbe& operator=(const TerminalProbe&) = delete;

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
  void NotePicturesAsked(Multiplexer multiplexer) {
    capabilities_.multiplexer = multiplexer;
    capabilities_.picturesAsked = !awaitingAttributes_;
  }
  // What the pictures' probe of an earlier run found, taken in place of asking; the answer time
  // and the sixel of this run's own answers stay.
  void TakeRecordedPictures(const TerminalCapabilities& recorded);

  // An answer the link decoded.
  void Take(const TerminalInput& answer);

 private:
  // The position's answer came this long ago, and a terminal that answers it but not DA1 is not
  // waited for much longer: the time after which it is given up.
  Clock::time_point PositionDeadline() const;
  void NoteInterruption(Clock::time_point until);
  // Takes the answers until the DA1 answer, `deadline`, or a while after a position came.
  void WaitForAttributes(Clock::time_point deadline);
  // The state of a wait for a query's answers, with or without its position.
  void BeginWaiting(bool positionWanted);

  TerminalLink& link_;
  int answerWaitMs_ = 1000;
  TerminalCapabilities capabilities_;
  Clock::time_point queriedAt_{};                // the last query went out
  std::optional<Clock::time_point> positionAt_;  // its position came
  bool positionWanted_ = false;                  // a cursor report is awaited
  bool positionTaken_ = false;
  int reportedRow_ = 1;  // the report, 1-based
  int reportedColumn_ = 1;
  bool awaitingAttributes_ = false;  // a DA1 went out and its answer has not come
  int owedAttributes_ = 0;  // DA1 answers owed to earlier queries of this run, whose waits gave up
  bool interrupted_ = false;  // a wait for the last query's answer was cut by a stop or the host
};

// The monotonic clock in milliseconds, the same for every process of the host: the time of a
// query that one run sent and a later run takes the answer of.
std::int64_t MonotonicMs();

}  // namespace vek
