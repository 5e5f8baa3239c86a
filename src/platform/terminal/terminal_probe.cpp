#include "platform/terminal/terminal_probe.h"

#include <algorithm>
#include <chrono>
#include <iterator>

#include "platform/sequences/sequences.h"
#include "platform/terminal/picture_geometry.h"
#include "platform/terminal/terminal_link.h"
#include "platform/terminal/terminal_session.h"

namespace vek {
namespace {

struct ProbeQuery {
  Seq query;
  ProbeFor sentFor;
  bool insideMultiplexer;  // sent inside tmux and GNU screen too
  bool withoutPtyPixels;   // sent only where the pty carries no size in pixels
};

// The queries before the DA1 that ends every probe. For a picture: the protocols, the terminal's
// name (xterm's largest sixel), the largest sixel it says, and its sizes in pixels.
constexpr ProbeQuery kProbeQueries[] = {
    {Seq::CursorQuery, ProbeFor::Cursor, true, false},
    {Seq::KittyQuery, ProbeFor::Picture, false, false},
    {Seq::VersionQuery, ProbeFor::Picture, false, false},
    {Seq::SixelGeometryQuery, ProbeFor::Picture, false, false},
    {Seq::CellSizeQuery, ProbeFor::Picture, false, true},
    {Seq::WindowPixelsQuery, ProbeFor::Picture, false, true},
    {Seq::SixelGeometryQuery, ProbeFor::PictureResized, false, false},
};

}  // namespace

std::string ProbeQueries(ProbeFor what, Multiplexer multiplexer, PtyPixels pixels) {
  std::string queries;
  for (const ProbeQuery& row : kProbeQueries) {
    if (row.sentFor != what) continue;
    if (multiplexer != Multiplexer::None && !row.insideMultiplexer) continue;
    if (row.withoutPtyPixels && pixels == PtyPixels::Known) continue;
    Append(queries, row.query);
  }
  Append(queries, Seq::DeviceAttributesQuery);
  return queries;
}

GraphicsProtocol GraphicsFor(const TerminalCapabilities& capabilities,
                             std::optional<GraphicsProtocol> setting) {
  if (setting) return *setting;
  if (capabilities.kitty) return GraphicsProtocol::Kitty;
  if (capabilities.sixel) return GraphicsProtocol::Sixel;
  return GraphicsProtocol::Symbols;
}

bool TrustRecordedPictures(const TerminalCapabilities& recorded, const TerminalCapabilities& now,
                           Multiplexer askedFrom, bool sameSize) {
  return recorded.picturesAsked && recorded.multiplexer == askedFrom && sameSize &&
         now.answerMs > 0 && now.sixel == recorded.sixel;
}

// ---- the probe of one run ----

namespace {

using Clock = TerminalProbe::Clock;

int MillisecondsBetween(Clock::time_point from, Clock::time_point to) {
  return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count());
}

// A wait that ends this much later than asked was not the process's own: it was stopped, or the
// host did not run it.
constexpr auto kLateWakeUp = std::chrono::milliseconds(250);

}  // namespace

TerminalProbe::TerminalProbe(TerminalLink& link) : link_(link) { link_.SetProbe(this); }

TerminalProbe::~TerminalProbe() { link_.SetProbe(nullptr); }

void TerminalProbe::Take(const TerminalInput& answer) {
  switch (answer.kind) {
    case TerminalInput::Kind::Key:
      break;
    case TerminalInput::Kind::CursorPosition:
      // A late answer to an earlier query, once a position was taken, is dropped, and so is the
      // position of a query whose wait gave up, which comes before this query's answers.
      if (owedAttributes_ > 0) break;
      if (positionWanted_ && !positionTaken_) {
        positionTaken_ = true;
        positionAt_ = Clock::now();
        reportedRow_ = answer.row;
        reportedColumn_ = answer.column;
      }
      break;
    case TerminalInput::Kind::DeviceAttributes:
      // The DA1 of a query whose wait gave up ends that query, not the one waited for now.
      if (owedAttributes_ > 0) {
        --owedAttributes_;
        break;
      }
      // A wait that a stop interrupted measured the stop, not the terminal.
      if (awaitingAttributes_) {
        capabilities_.answerMs =
            interrupted_ ? 0 : std::max(1, MillisecondsBetween(queriedAt_, Clock::now()));
      }
      awaitingAttributes_ = false;
      capabilities_.sixel = answer.sixel;
      link_.ExpectCursorReport(false);
      break;
    case TerminalInput::Kind::KittyGraphicsReply:
      capabilities_.kitty = capabilities_.kitty || answer.kittyOk;
      break;
    case TerminalInput::Kind::SixelGeometry:
      capabilities_.sixelMaxWidth = answer.width;
      capabilities_.sixelMaxHeight = answer.height;
      break;
    case TerminalInput::Kind::TextAreaPixels:
      capabilities_.textAreaWidth = answer.width;
      capabilities_.textAreaHeight = answer.height;
      break;
    case TerminalInput::Kind::CellSize:
      capabilities_.cellWidth = answer.width;
      capabilities_.cellHeight = answer.height;
      break;
    case TerminalInput::Kind::TerminalVersion:
      capabilities_.xterm = NamesXterm(answer.text);
      capabilities_.versionName = answer.text.substr(0, kVersionNameBytes);
      break;
  }
}

void TerminalProbe::TakeRecordedPictures(const TerminalCapabilities& recorded) {
  TerminalCapabilities taken = recorded;
  taken.answerMs = capabilities_.answerMs;
  taken.sixel = capabilities_.sixel;
  capabilities_ = taken;
}

Clock::time_point TerminalProbe::PositionDeadline() const {
  return *positionAt_ +
         std::max<Clock::duration>(2 * (*positionAt_ - queriedAt_), std::chrono::milliseconds(50));
}

// Whether the wait that was to end at `until` ended so late, or after a stop, that it tells
// nothing of the terminal.
void TerminalProbe::NoteInterruption(Clock::time_point until) {
  if (TerminalSession::Resumed() || Clock::now() - until > kLateWakeUp) interrupted_ = true;
}

void TerminalProbe::WaitForAttributes(Clock::time_point deadline) {
  while (awaitingAttributes_) {
    auto until = deadline;
    // A terminal that answers the position but not DA1 is not waited for much longer.
    if (positionAt_) until = std::min(until, PositionDeadline());
    const int left = MillisecondsBetween(Clock::now(), until);
    if (left <= 0) break;
    // Whether the wait was cut is known before its answer is taken, which it would measure.
    const bool read = link_.ReadAvailable(left + 1, 256);
    NoteInterruption(until);
    if (read) link_.TakeInputs();
  }
  // What came while the process could not read (a stop, a busy host) is there at once.
  while (awaitingAttributes_ && link_.ReadAvailable(0, 256)) link_.TakeInputs();
}

void TerminalProbe::BeginWaiting(bool positionWanted) {
  positionWanted_ = positionWanted;
  positionTaken_ = false;
  positionAt_.reset();
  interrupted_ = false;
  link_.ExpectCursorReport(true);
  awaitingAttributes_ = true;
}

std::optional<CursorReport> TerminalProbe::AwaitAnswer(std::string_view query, Wanted wanted) {
  const bool wasRaw = link_.Raw();
  link_.EnterRaw();
  // A query whose wait gave up with nothing of its answer come still owes its position and its
  // DA1, which come before this query's answers.
  if (awaitingAttributes_ && !positionAt_) ++owedAttributes_;
  BeginWaiting(wanted == Wanted::Position);
  link_.WriteAll(query);
  queriedAt_ = Clock::now();
  WaitForAttributes(queriedAt_ + std::chrono::milliseconds(answerWaitMs_));
  if (awaitingAttributes_) {
    // No answer yet. Only a wait that ran its course says the terminal does not answer; the
    // answer may still come, and is the next run's to take.
    capabilities_.answerMs = positionAt_
                                 ? std::max(1, MillisecondsBetween(queriedAt_, *positionAt_))
                             : interrupted_ ? 0
                                            : -1;
  }
  positionWanted_ = false;
  // While the answer may still come, input stays raw: in the shell's modes the terminal would
  // echo it on arrival.
  if (!wasRaw && !awaitingAttributes_) link_.LeaveRaw();
  if (!positionTaken_) return std::nullopt;
  return CursorReport{reportedRow_, reportedColumn_};
}

TerminalProbe::EarlierAnswer TerminalProbe::AwaitEarlierAnswer(std::int64_t sentAtMs,
                                                               std::int64_t untilMs) {
  const bool wasRaw = link_.Raw();
  link_.EnterRaw();
  BeginWaiting(true);
  const auto now = Clock::now();
  const std::int64_t nowMs = MonotonicMs();
  queriedAt_ = now - std::chrono::milliseconds(nowMs - sentAtMs);
  WaitForAttributes(now + std::chrono::milliseconds(std::max<std::int64_t>(0, untilMs - nowMs)));
  EarlierAnswer answer;
  answer.came = !awaitingAttributes_ || positionTaken_;
  if (positionTaken_) answer.position = CursorReport{reportedRow_, reportedColumn_};
  awaitingAttributes_ = false;
  positionWanted_ = false;
  link_.ExpectCursorReport(false);
  if (!wasRaw) link_.LeaveRaw();
  return answer;
}

void TerminalProbe::EndQueries() {
  if (!awaitingAttributes_) return;
  positionWanted_ = false;
  while (awaitingAttributes_ && link_.ReadAvailable(0, 1)) link_.TakeInputs();
}

std::int64_t TerminalProbe::PendingSinceMs() const {
  // A terminal that answered the position and not DA1 has nothing more to send.
  if (!awaitingAttributes_ || positionAt_) return 0;
  const auto ago = Clock::now() - queriedAt_;
  return MonotonicMs() - std::chrono::duration_cast<std::chrono::milliseconds>(ago).count();
}

std::int64_t MonotonicMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace vek
