// Which colours the symbols of a picture use, from what the environment says of the terminal.
#include "platform/terminal/colour_depth.h"

#include <gtest/gtest.h>

namespace vek {
namespace {

TEST(SymbolColourDepth, TrueColourWhereTheTerminalOrTmuxHasIt) {
  struct Case {
    const char* name;
    TerminalIdentity identity;
    SymbolColours expected;
  };
  const auto with = [](auto field, const char* value) {
    TerminalIdentity identity;
    identity.term = "xterm-256color";
    identity.*field = value;
    return identity;
  };
  const Case cases[] = {
      {"nothing said", with(&TerminalIdentity::colorTerm, nullptr), SymbolColours::Indexed256},
      {"COLORTERM=truecolor", with(&TerminalIdentity::colorTerm, "truecolor"),
       SymbolColours::TrueColour},
      {"COLORTERM=24bit", with(&TerminalIdentity::colorTerm, "24bit"), SymbolColours::TrueColour},
      {"COLORTERM=yes", with(&TerminalIdentity::colorTerm, "yes"), SymbolColours::Indexed256},
      {"TERM=xterm-direct", with(&TerminalIdentity::term, "xterm-direct"),
       SymbolColours::TrueColour},
      {"inside tmux", with(&TerminalIdentity::tmux, "/tmp/tmux-0/default,1,0"),
       SymbolColours::TrueColour},
      {"GNU screen", with(&TerminalIdentity::term, "screen-256color"), SymbolColours::Indexed256},
      {"xterm", with(&TerminalIdentity::xtermVersion, "XTerm(379)"), SymbolColours::TrueColour},
      {"mlterm", with(&TerminalIdentity::mlterm, "3.9.3"), SymbolColours::TrueColour},
      {"kitty", with(&TerminalIdentity::kittyWindow, "1"), SymbolColours::TrueColour},
      {"WezTerm", with(&TerminalIdentity::termProgram, "WezTerm"), SymbolColours::TrueColour},
      {"Apple's Terminal", with(&TerminalIdentity::termProgram, "Apple_Terminal"),
       SymbolColours::Indexed256},
      {"an empty TMUX", with(&TerminalIdentity::tmux, ""), SymbolColours::Indexed256},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SymbolColourDepth(c.identity), c.expected);
  }
  // tmux inside GNU screen's TERM still converts for its own client.
  TerminalIdentity tmuxScreen;
  tmuxScreen.term = "screen-256color";
  tmuxScreen.tmux = "/tmp/tmux-0/default,1,0";
  EXPECT_EQ(SymbolColourDepth(tmuxScreen), SymbolColours::TrueColour);
}

}  // namespace
}  // namespace vek
