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
};

// The queries before the DA1 that ends every probe.
constexpr ProbeQuery kProbeQueries[] = {
    {Seq::CursorQuery, ProbeFor::Cursor, true},
    {Seq::KittyQuery, ProbeFor::Picture, false},
};

}  // namespace

std::string ProbeQueries(ProbeFor what, Multiplexer multiplexer) {
  std::string queries;
  for (const ProbeQuery& row : kProbeQueries) {
    if (row.sentFor != what) continue;
    if (multiplexer != Multiplexer::None && !row.insideMultiplexer) continue;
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

std::int64_t MonotonicMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace vek
