// Which colours the symbols of a picture use, from what the environment says of the terminal.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "platform/host/platform_settings.h"

namespace vek {
namespace {

TEST(HasTrueColour, WhereTheTerminalOrTmuxHasIt) {
  struct Case {
    const char* name;
    // A pointer to member, so each row names the one field it sets and a single loop can fill any
    // of them.
    std::optional<std::string> TerminalIdentity::*field;
    const char* value;
    bool expected;
  };
  using T = TerminalIdentity;
  const Case cases[] = {
      {"nothing said", &T::colorTerm, nullptr, false},
      {"COLORTERM=truecolor", &T::colorTerm, "truecolor", true},
      {"COLORTERM=24bit", &T::colorTerm, "24bit", true},
      {"COLORTERM=yes", &T::colorTerm, "yes", false},
      {"TERM=xterm-direct", &T::term, "xterm-direct", true},
      {"inside tmux", &T::tmux, "/tmp/tmux-0/default,1,0", true},
      {"an empty TMUX", &T::tmux, "", false},
      {"GNU screen", &T::term, "screen-256color", false},
      {"xterm", &T::xtermVersion, "XTerm(379)", true},
      {"mlterm", &T::mlterm, "3.9.3", true},
      {"kitty", &T::kittyWindow, "1", true},
      {"WezTerm", &T::termProgram, "WezTerm", true},
      {"Apple's Terminal", &T::termProgram, "Apple_Terminal", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TerminalIdentity identity;
    // Every row starts from this TERM, which the "nothing said" row shows is not enough by itself,
    // so a true result comes from the row's own field. Rows that name `term` replace it.
    identity.term = "xterm-256color";
    // A null value leaves the field as it was, since a std::string must not be built from a null
    // pointer. An empty string is still stored, so the "an empty TMUX" row tests a variable that
    // is set but empty.
    if (c.value != nullptr) identity.*c.field = std::string(c.value);
    EXPECT_EQ(HasTrueColour(identity), c.expected);
  }
  // tmux under GNU screen's TERM still converts for its own client.
  TerminalIdentity tmuxScreen;
  // The table's "GNU screen" row expects false for this same TERM, so TMUX alone turns the answer
  // to true.
  tmuxScreen.term = "screen-256color";
  tmuxScreen.tmux = "/tmp/tmux-0/default,1,0";
  EXPECT_TRUE(HasTrueColour(tmuxScreen));
}

// GNU screen with TERM=screen turns every colour into one of 8 by a rule of its own (yellow
// comes out red), so the symbols choose among those 8 themselves; screen-256color passes 256.
TEST(HasOnlyEightColours, GnuScreenWithoutItsTermOf256Colours) {
  struct Case {
    const char* term;
    const char* tmux;
    const char* colorTerm;
    bool expected;
  };
  // The rows with plain "screen" differ only in TMUX and COLORTERM: either one is enough to turn
  // the answer from true to false.
  const Case cases[] = {
      {"screen", nullptr, nullptr, true},
      {"screen.xterm", nullptr, nullptr, true},
      {"screen-256color", nullptr, nullptr, false},
      {"screen.xterm-256color", nullptr, nullptr, false},
      {"screen", "/tmp/tmux-0/default,1,0", nullptr, false},  // tmux's own TERM
      {"screen", nullptr, "truecolor", false},
      {"xterm", nullptr, nullptr, false},
      {nullptr, nullptr, nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.term == nullptr ? "no TERM" : c.term);
    TerminalIdentity identity;
    // Fields whose column is null stay without a value, as for a variable that is not set.
    if (c.term != nullptr) identity.term = c.term;
    if (c.tmux != nullptr) identity.tmux = c.tmux;
    if (c.colorTerm != nullptr) identity.colorTerm = c.colorTerm;
    EXPECT_EQ(HasOnlyEightColours(identity), c.expected);
  }
  // The same rule through the settings reader, with TERM as the one variable set. The name is
  // wrapped in a string_view because == on two char pointers would compare addresses, not text.
  const PlatformSettings settings = ReadPlatformSettings([](const char* name) -> const char* {
    return std::string_view(name) == "TERM" ? "screen" : nullptr;
  });
  EXPECT_TRUE(settings.eightColours);
  EXPECT_FALSE(settings.trueColour);
}

TEST(HasTrueColour, ReadWithTheOtherSettings) {
  // The lookup below hands out pointers into this map's strings, so the map has to outlive the
  // call that reads them.
  const std::map<std::string, std::string> environment = {{"TERM", "tmux-256color"},
                                                          {"TMUX", "/tmp/tmux-0/default,1,0"}};
  const PlatformSettings settings = ReadPlatformSettings([&](const char* name) -> const char* {
    const auto found = environment.find(name);
    return found == environment.end() ? nullptr : found->second.c_str();
  });
  EXPECT_TRUE(settings.trueColour);
  EXPECT_TRUE(settings.insideTmux);
  // A lookup that returns null for every name stands for an empty environment.
  const PlatformSettings unset =
      ReadPlatformSettings([](const char*) -> const char* { return nullptr; });
  EXPECT_FALSE(unset.trueColour);
  EXPECT_FALSE(unset.insideTmux);
}

}  // namespace
}  // namespace vek
