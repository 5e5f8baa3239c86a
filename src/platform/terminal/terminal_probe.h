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

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/host/platform_settings.h"

namespace vek {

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

// The monotonic clock in milliseconds, the same for every process of the host: the time of a
// query that one run sent and a later run takes the answer of.
std::int64_t MonotonicMs();

}  // namespace vek
