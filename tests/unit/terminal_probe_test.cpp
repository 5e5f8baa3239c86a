// The capability probe: the queries of one probe in one write, and the one place the picture
// protocol is decided.
#include "platform/terminal/terminal_probe.h"

#include <gtest/gtest.h>

#include <string>

namespace vek {
namespace {

TEST(ProbeQueries, OneWriteEndingInDa1WithOnlyWhatAMultiplexerPassesOn) {
  EXPECT_EQ(ProbeQueries(ProbeFor::Cursor, Multiplexer::None), "\x1b[6n\x1b[c");
  EXPECT_EQ(ProbeQueries(ProbeFor::Cursor, Multiplexer::Tmux), "\x1b[6n\x1b[c");
  // For a picture: kitty, XTVERSION, the largest sixel, and the sizes in pixels only where the
  // pty does not carry them.
  EXPECT_EQ(ProbeQueries(ProbeFor::Picture, Multiplexer::None),
            "\x1b_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\\x1b[>0q\x1b[?2;1;0S\x1b[c");
  EXPECT_EQ(ProbeQueries(ProbeFor::Picture, Multiplexer::None, PtyPixels::Unknown),
            "\x1b_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\\x1b[>0q\x1b[?2;1;0S\x1b[16t\x1b[14t"
            "\x1b[c");
  // tmux and GNU screen would take the kitty query's APC for a title.
  EXPECT_EQ(ProbeQueries(ProbeFor::Picture, Multiplexer::Tmux), "\x1b[c");
}

TEST(GraphicsFor, TheSettingElseKittyElseSixelElseSymbols) {
  TerminalCapabilities none;
  TerminalCapabilities sixel;
  sixel.sixel = true;
  TerminalCapabilities both = sixel;
  both.kitty = true;
  EXPECT_EQ(GraphicsFor(none, std::nullopt), GraphicsProtocol::Symbols);
  EXPECT_EQ(GraphicsFor(sixel, std::nullopt), GraphicsProtocol::Sixel);
  EXPECT_EQ(GraphicsFor(both, std::nullopt), GraphicsProtocol::Kitty);
  EXPECT_EQ(GraphicsFor(both, GraphicsProtocol::Symbols), GraphicsProtocol::Symbols);
  EXPECT_EQ(GraphicsFor(none, GraphicsProtocol::Sixel), GraphicsProtocol::Sixel);
}

}  // namespace
}  // namespace vek
