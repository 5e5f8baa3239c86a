#include "platform/terminal/terminal_probe.h"

#include <chrono>
#include <iterator>

#include "platform/sequences/sequences.h"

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

std::int64_t MonotonicMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace vek
