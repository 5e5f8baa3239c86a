// Which colours the symbols of a picture use, from what the environment says of the terminal.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "platform/host/platform_settings.h"

namespace vek {
namespace {

// Each row changes one field of an otherwise plain xterm-256color identity, so the expected answer
// depends on that field alone. The first row sets nothing and expects false: that TERM by itself
// is no sign of 24-bit colour.
TEST(HasTrueColour, WhereTheTerminalOrTmuxHasIt) {
  struct Case {
    const char* name;
    // A pointer to member, so that a row can pick which optional string it fills; a field of
    // another type would not fit the table.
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
    identity.term = "xterm-256color";
    // A null value leaves the field as it was, since a std::string cannot be built from null. The
    // empty TMUX is still assigned: the optional then holds "", which must count as not being
    // inside tmux.
    if (c.value != nullptr) identity.*c.field = std::string(c.value);
    EXPECT_EQ(HasTrueColour(identity), c.expected);
  }
  // tmux under GNU screen's TERM still converts for its own client.
  TerminalIdentity tmuxScreen;
  // The table expects false for this TERM alone, so here TMUX has to outweigh it.
  tmuxScreen.term = "screen-256color";
  tmuxScreen.tmux = "/tmp/tmux-0/default,1,0";
  EXPECT_TRUE(HasTrueColour(tmuxScreen));
}

TEST(HasTrueColour, ReadWithTheOtherSettings) {
  const std::map<std::string, std::string> environment = {{"TERM", "tmux-256color"},
                                                          {"TMUX", "/tmp/tmux-0/default,1,0"}};
  // The lookup answers as getenv does, with null for a name that is absent. The pointers it
  // returns point into the map's strings, so the map must outlive the call.
  const PlatformSettings settings = ReadPlatformSettings([&](const char* name) -> const char* {
    const auto found = environment.find(name);
    return found == environment.end() ? nullptr : found->second.c_str();
  });
  EXPECT_TRUE(settings.trueColour);
  EXPECT_TRUE(settings.insideTmux);
  // With every variable unset, both settings must come out false.
  const PlatformSettings unset =
      ReadPlatformSettings([](const char*) -> const char* { return nullptr; });
  EXPECT_FALSE(unset.trueColour);
  EXPECT_FALSE(unset.insideTmux);
}

}  // namespace
}  // namespace vek
