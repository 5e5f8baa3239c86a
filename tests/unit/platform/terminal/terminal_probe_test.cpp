// The capability probe: the queries of one probe in one write, and the one place the picture
// protocol is decided.
#include "platform/terminal/terminal_probe.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "platform/terminal/terminal_machine.h"
#include "platform/terminal/terminal_record.h"
#include "pseudo_terminal.h"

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

// A run that ends before its answer comes leaves the query to the next run of the session: the
// late answer that arrived between them is taken as an answer (the key typed after it stays a
// key) and teaches the record that the terminal answers.
TEST(TerminalMachine, AnAnswerARunEndedWithoutIsTheNextRunsAndNoKeys) {
  const std::string path = ::testing::TempDir() + "vek-earlier-answer-" + std::to_string(getpid());
  std::remove(path.c_str());
  PseudoTerminal pty;
  TerminalOptions options;
  options.pollRatePerSecond = 0;
  options.handleSignals = false;
  options.answerTimeoutMs = 50;
  options.recordPath = path;
  options.session = 4242;
  const TerminalEndpoints on{pty.Slave(), pty.Slave(), pty.Slave(), pty.Slave()};
  {
    TerminalMachine machine(on, "", options);
    machine.Teletype('a');
  }
  const auto first = LoadTerminalRecord(path);
  ASSERT_TRUE(first);
  EXPECT_GT(first->pendingSinceMs, 0);
  EXPECT_NE(first->answerMs, -1) << "no answer yet is not none";
  pty.Written();
  pty.Type(
      "\x1b[1;2R\x1b[?62;22c"
      "k");
  {
    TerminalMachine machine(on, "", options);
    machine.Teletype('b');
    EXPECT_EQ(machine.ReadKey(KeyboardServices::Enhanced).character, 'k');
  }
  const auto second = LoadTerminalRecord(path);
  ASSERT_TRUE(second);
  EXPECT_GT(second->answerMs, 0);
  std::remove(path.c_str());
}

}  // namespace
}  // namespace vek
