// The capability probe: the queries of one probe in one write, and the one place the picture
// protocol is decided.
#include "platform/terminal/terminal_probe.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <string>
#include <string_view>
#include <thread>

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

TEST(TrustRecordedPictures, OnlyARecordThisRunsAnswerAgreesWith) {
  TerminalCapabilities recorded;
  recorded.sixel = true;
  recorded.sixelMaxWidth = 1000;
  recorded.picturesAsked = true;
  TerminalCapabilities now;
  now.answerMs = 3;
  now.sixel = true;
  struct Case {
    std::string_view name;
    bool picturesAsked;
    Multiplexer recordedFrom;
    int answerMs;  // of this run's cursor query
    bool sixel;    // in this run's DA1
    bool sameSize;
    bool trusted;
  };
  const Case cases[] = {
      {"all agree", true, Multiplexer::None, 3, true, true, true},
      {"the pictures never asked", false, Multiplexer::None, 3, true, true, false},
      {"asked from inside tmux", true, Multiplexer::Tmux, 3, true, true, false},
      {"no answer this run", true, Multiplexer::None, -1, true, true, false},
      {"answer time not known", true, Multiplexer::None, 0, true, true, false},
      {"this run's DA1 without sixel", true, Multiplexer::None, 3, false, true, false},
      {"another size", true, Multiplexer::None, 3, true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name));
    TerminalCapabilities r = recorded;
    r.picturesAsked = c.picturesAsked;
    r.multiplexer = c.recordedFrom;
    TerminalCapabilities n = now;
    n.answerMs = c.answerMs;
    n.sixel = c.sixel;
    EXPECT_EQ(TrustRecordedPictures(r, n, Multiplexer::None, c.sameSize), c.trusted);
  }
}

// The terminal's side of a pty while a run goes on: it answers the cursor query and the
// pictures' queries as it sees them, and keeps what the run wrote.
class AnsweringTerminal {
 public:
  AnsweringTerminal(PseudoTerminal& pty, std::string cursorAnswer, std::string pictureAnswer)
      : thread_([this, &pty, cursorAnswer, pictureAnswer] {
          std::size_t looked = 0;
          while (!done_) {
            written_ += pty.Written(1);
            for (std::size_t at; (at = NextQuery(looked)) != std::string::npos;) {
              const bool picture = written_.compare(at, 4, "\x1b[>0") == 0;
              pty.Type(picture ? pictureAnswer : cursorAnswer);
              looked = at + 1;
            }
          }
          written_ += pty.Written();
        }) {}
  ~AnsweringTerminal() { Written(); }
  // What the run wrote, once it has ended.
  std::string Written() {
    done_ = true;
    if (thread_.joinable()) thread_.join();
    return written_;
  }

 private:
  std::size_t NextQuery(std::size_t from) const {
    const std::size_t cursor = written_.find("\x1b[6n", from);
    const std::size_t picture = written_.find("\x1b[>0q", from);
    return std::min(cursor, picture);
  }
  std::atomic<bool> done_{false};
  std::string written_;
  std::thread thread_;
};

// The options of a run of session 4242 that keeps its record at `path`.
TerminalOptions SessionOptions(const std::string& path) {
  TerminalOptions options;
  options.pollRatePerSecond = 0;
  options.handleSignals = false;
  options.recordPath = path;
  options.session = 4242;
  return options;
}

// One session's runs through a pty: a text run makes the record; the first picture run asks the
// pictures' queries and, ending in the picture, leaves what they found in the record; the next
// picture run takes it from there and sends only the cursor query, unless its own answer
// disagrees (no sixel in its DA1) or VEK_GRAPHICS names the protocol.
TEST(TerminalMachine, APictureRunAsksOnlyTheCursorWhereTheRecordIsTrusted) {
  const std::string path =
      ::testing::TempDir() + "vek-recorded-pictures-" + std::to_string(getpid());
  std::remove(path.c_str());
  PseudoTerminal pty;
  TerminalOptions options = SessionOptions(path);
  options.answerTimeoutMs = 2000;
  const TerminalEndpoints on{pty.Slave(), pty.Slave(), pty.Slave(), pty.Slave()};
  const std::string sixelCursor = "\x1b[1;1R\x1b[?62;4c";
  const std::string pictures = "\x1bP>|XTerm(379)\x1b\\\x1b[?2;0;800;600S\x1b[?62;4c";
  // What a picture run sent to a terminal that answers so.
  const auto picture = [&](const std::string& cursorAnswer, const TerminalOptions& with) {
    AnsweringTerminal terminal(pty, cursorAnswer, pictures);
    {
      TerminalMachine machine(on, " PIC X", with);
      machine.GetCursor(0);  // as a run's start-up reads it
      machine.SetMode(0x13);
      machine.KeyWaiting(KeyboardServices::Enhanced);
    }
    return terminal.Written();
  };
  {
    AnsweringTerminal terminal(pty, sixelCursor, pictures);
    TerminalMachine machine(on, "", options);
    machine.Teletype('a');
  }
  const std::string versionQuery = "\x1b[>0q";
  const std::string first = picture(sixelCursor, options);
  EXPECT_NE(first.find(versionQuery), std::string::npos) << "the first picture run asks";
  const auto kept = LoadTerminalRecord(path);
  ASSERT_TRUE(kept);
  EXPECT_TRUE(kept->capabilities.picturesAsked);
  EXPECT_EQ(kept->capabilities.versionName, "XTerm(379)");
  EXPECT_EQ(kept->capabilities.sixelMaxWidth, 800);

  const std::string trusted = picture(sixelCursor, options);
  EXPECT_NE(trusted.find("\x1b[6n"), std::string::npos);
  EXPECT_EQ(trusted.find(versionQuery), std::string::npos) << "the record is trusted";
  EXPECT_EQ(trusted.find("\x1b_Gi=31"), std::string::npos);
  EXPECT_NE(trusted.find("\x1bP"), std::string::npos) << "a sixel as the record says";

  const std::string disagrees = picture("\x1b[1;1R\x1b[?62;22c", options);
  EXPECT_NE(disagrees.find(versionQuery), std::string::npos) << "this run's DA1 has no sixel";

  TerminalOptions setting = options;
  setting.graphics = GraphicsProtocol::Kitty;
  const std::string named = picture(sixelCursor, setting);
  EXPECT_EQ(named.find(versionQuery), std::string::npos);
  EXPECT_NE(named.find("\x1b_Ga=T"), std::string::npos) << "VEK_GRAPHICS still decides";
  std::remove(path.c_str());
}

// The name a terminal gives for its version to the pictures' probe chooses how its OSCs end for
// the rest of the run: rxvt's BEL after a picture, where TERM says xterm.
TEST(TerminalMachine, TheVersionNameTheProbeFindsEndsTheOscsAfterIt) {
  PseudoTerminal pty;
  TerminalOptions options;
  options.pollRatePerSecond = 0;
  options.handleSignals = false;
  options.term = "xterm-256color";
  std::string written;
  {
    AnsweringTerminal terminal(pty, "\x1b[1;1R\x1b[?62;22c",
                               "\x1bP>|urxvt(9.31)\x1b\\\x1b[?62;22c");
    TerminalMachine machine({pty.Slave(), pty.Slave(), pty.Slave(), pty.Slave()}, " PIC X",
                            options);
    machine.GetCursor(0);
    machine.SetMode(0x13);
    machine.KeyWaiting(KeyboardServices::Enhanced);
    machine.SetMode(0x03);
    machine.OutByte(0x3C8, 7);
    for (int k = 0; k < 3; ++k) machine.OutByte(0x3C9, 63);
    machine.Finish();
    written = terminal.Written();
  }
  EXPECT_NE(written.find("\x1b]4;7;rgb:ff/ff/ff\a"), std::string::npos) << written.size();
}

// A picture run that never asked the cursor still took every earlier answer before its probe's
// DA1: the record it keeps says none is on its way (else the next run would wait for one, find
// none, and take the terminal for one that never answers).
TEST(TerminalMachine, APictureRunKeepsNoQueryOnItsWay) {
  const std::string path = ::testing::TempDir() + "vek-picture-pending-" + std::to_string(getpid());
  TerminalRecord last;
  last.terminalRows = 25;
  last.terminalColumns = 80;
  last.session = 4242;
  last.pendingSinceMs = MonotonicMs() - 60000;
  last.pendingRow = 3;
  last.pendingColumn = 1;
  ASSERT_TRUE(SaveTerminalRecord(path, last));
  PseudoTerminal pty;
  TerminalOptions options = SessionOptions(path);
  {
    AnsweringTerminal terminal(pty, "\x1b[1;1R\x1b[?62;4c", "\x1b[?62;4c");
    TerminalMachine machine({pty.Slave(), pty.Slave(), pty.Slave(), pty.Slave()}, " PIC X",
                            options);
    machine.SetMode(0x13);
    machine.KeyWaiting(KeyboardServices::Enhanced);
  }
  const auto kept = LoadTerminalRecord(path);
  ASSERT_TRUE(kept);
  EXPECT_TRUE(kept->capabilities.picturesAsked);
  EXPECT_EQ(kept->pendingSinceMs, 0);
  std::remove(path.c_str());
}

// A cursor answer so late that its wait gave up comes in after the pictures' queries went out:
// its DA1 is that query's, owed since, and does not end the pictures' wait, whose answers (the
// largest sixel, the version) come after it.
TEST(TerminalMachine, AnOwedDa1DoesNotEndTheNextQuerysWait) {
  const std::string path = ::testing::TempDir() + "vek-owed-da1-" + std::to_string(getpid());
  std::remove(path.c_str());
  PseudoTerminal pty;
  TerminalOptions options = SessionOptions(path);
  options.answerTimeoutMs = 100;
  const TerminalEndpoints on{pty.Slave(), pty.Slave(), pty.Slave(), pty.Slave()};
  {
    AnsweringTerminal answering(pty, "\x1b[1;1R\x1b[?62;4c", "\x1b[?62;4c");
    TerminalMachine machine(on, "", options);
    machine.Teletype('a');
  }
  std::atomic<bool> done{false};
  std::thread terminal([&] {
    std::string written;
    while (!done && written.find("\x1b[>0q") == std::string::npos) written += pty.Written(1);
    if (done) return;
    pty.Type("\x1b[1;1R\x1b[?62;4c");  // the cursor query's, late
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    pty.Type("\x1bP>|XTerm(379)\x1b\\\x1b[?2;0;800;600S\x1b[?62;4c");
    while (!done) pty.Written(1);
  });
  {
    TerminalMachine machine(on, " PIC X", options);
    machine.GetCursor(0);
    machine.SetMode(0x13);
    machine.KeyWaiting(KeyboardServices::Enhanced);
  }
  done = true;
  terminal.join();
  const auto kept = LoadTerminalRecord(path);
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->capabilities.sixelMaxWidth, 800);
  EXPECT_EQ(kept->capabilities.versionName, "XTerm(379)");
  std::remove(path.c_str());
}

// A run that ends before its answer comes leaves the query to the next run of the session: the
// late answer that arrived between them is taken as an answer (the key typed after it stays a
// key) and teaches the record that the terminal answers.
TEST(TerminalMachine, AnAnswerARunEndedWithoutIsTheNextRunsAndNoKeys) {
  const std::string path = ::testing::TempDir() + "vek-earlier-answer-" + std::to_string(getpid());
  std::remove(path.c_str());
  PseudoTerminal pty;
  TerminalOptions options = SessionOptions(path);
  options.answerTimeoutMs = 50;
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
