// The platform settings, read once from the environment into one value.
#include "platform/host/platform_settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <string>

#include "platform/host/display_choice.h"
#include "temporary_directory.h"

namespace vek {
namespace {

// Turns a map of variables into settings through a lookup that answers as getenv does, with a null
// pointer for a name that is not there, so a test depends on none of the variables of the shell it
// runs in. The tests check the settings themselves, then hand them to RequestedDisplay and
// ChosenMachineFile to see which display and which machine file follow. The pointers lead into the
// map, mostly a temporary that ends with the statement, so text looked at later has to be the
// settings' own copy.
PlatformSettings Read(const std::map<std::string, std::string>& environment) {
  return ReadPlatformSettings([&](const char* name) -> const char* {
    const auto it = environment.find(name);
    return it == environment.end() ? nullptr : it->second.c_str();
  });
}

TEST(PlatformSettings, UnsetMeansTheDefaults) {
  const PlatformSettings settings = Read({});
  // An empty optional keeps "not given" apart from any value that could be given; the poll rate
  // and the output text have a plain default instead.
  EXPECT_EQ(settings.display, std::nullopt);
  EXPECT_EQ(settings.pollRatePerSecond, 50000u);
  EXPECT_EQ(settings.graphics, std::nullopt);
  EXPECT_EQ(settings.outputText, OutputText::DosBytes);
  EXPECT_FALSE(settings.trueColour);
  EXPECT_EQ(settings.runtimeDirectory, std::nullopt);
  EXPECT_EQ(settings.term, std::nullopt);
}

TEST(PlatformSettings, EachVariableIsTaken) {
  const PlatformSettings settings = Read({{"VEK_DISPLAY", "/tmp/m"},
                                          {"VEK_POLL_RATE", "0"},
                                          {"VEK_GRAPHICS", "kitty"},
                                          {"COLORTERM", "24bit"},
                                          {"XDG_RUNTIME_DIR", "/run/user/7"},
                                          {"TERM", "xterm"}});
  EXPECT_EQ(settings.display, "/tmp/m");
  // Zero is a rate of its own, not a sign for unset, which would give 50000.
  EXPECT_EQ(settings.pollRatePerSecond, 0u);
  EXPECT_EQ(settings.graphics, GraphicsProtocol::Kitty);
  EXPECT_TRUE(settings.trueColour);
  EXPECT_EQ(settings.runtimeDirectory, "/run/user/7");
  EXPECT_EQ(settings.term, "xterm");
  EXPECT_EQ(Read({{"VEK_DISPLAY", ""}}).display, std::nullopt) << "empty counts as unset";
  EXPECT_TRUE(Read({{"COLORTERM", "truecolor"}}).trueColour);
  // The value counts here, not merely that the variable is set: 24bit and truecolor are taken,
  // another word is passed over without an error.
  EXPECT_FALSE(Read({{"COLORTERM", "yes"}}).trueColour);
  EXPECT_EQ(Read({{"VEK_GRAPHICS", "symbols"}}).graphics, GraphicsProtocol::Symbols);
  EXPECT_EQ(Read({{"VEK_OUTPUT", "utf8"}}).outputText, OutputText::Utf8);
  EXPECT_EQ(Read({{"VEK_OUTPUT", "dos"}}).outputText, OutputText::DosBytes);
  EXPECT_EQ(Read({}).answerWaitMs, std::nullopt);
  EXPECT_EQ(Read({{"VEK_ANSWER_WAIT", "3000"}}).answerWaitMs, 3000);
  // kitty itself, told by the variable it sets; inside tmux no kitty picture is sent anyway.
  EXPECT_FALSE(Read({}).inKitty);
  EXPECT_TRUE(Read({{"KITTY_WINDOW_ID", "3"}}).inKitty);
  EXPECT_FALSE(Read({{"KITTY_WINDOW_ID", ""}}).inKitty);
  EXPECT_FALSE(Read({{"KITTY_WINDOW_ID", "3"}, {"TMUX", "/tmp/tmux-0/default,1,0"}}).inKitty);
  // GNU screen, told by the session name it sets.
  EXPECT_FALSE(Read({}).insideScreen);
  EXPECT_TRUE(Read({{"STY", "8529.pts-0.host"}}).insideScreen);
  EXPECT_FALSE(Read({{"STY", ""}}).insideScreen);
}

// The environment itself, looked through once by the first letters of the names.
TEST(PlatformSettings, TheProcessEnvironmentIsReadAsTheSameValues) {
  const char* term = getenv("TERM");
  // Copied before the first setenv, which may move or overwrite the text that getenv pointed to.
  // Afterwards the old pointer is only compared with null.
  const std::string termBefore = term != nullptr ? term : "";
  ASSERT_EQ(setenv("STY", "8529.pts-0.host", 1), 0);
  ASSERT_EQ(setenv("TERM", "screen", 1), 0);
  // Read while both variables are in place; the values are checked after TERM is put back, so the
  // checks rest on the settings alone.
  const PlatformSettings settings = ReadPlatformSettings();
  unsetenv("STY");
  // A TERM that was unset is unset again rather than set to an empty text, since a lookup tells
  // the two apart.
  if (term != nullptr) {
    setenv("TERM", termBefore.c_str(), 1);
  } else {
    unsetenv("TERM");
  }
  EXPECT_TRUE(settings.insideScreen);
  EXPECT_TRUE(settings.eightColours);
  EXPECT_EQ(settings.term, "screen");
}

TEST(PlatformSettings, ABadValueIsOneLineNamingTheVariable) {
  struct Case {
    const char* variable;
    const char* value;
    const char* message;
  };
  // Each row sets one variable and leaves the others unset, so the error can come only from that
  // one. An empty VEK_GRAPHICS or VEK_OUTPUT is refused, unlike an empty VEK_DISPLAY. The escape
  // byte comes back as a question mark, so the message cannot clear the screen it is printed on.
  // For the wait, 0 and 60001 lie just outside the range at either end.
  for (const Case& c : {
           Case{"VEK_POLL_RATE", "abc",
                "VEK_POLL_RATE: \"abc\" is not a number of keyboard requests per second"},
           Case{"VEK_POLL_RATE", "-5",
                "VEK_POLL_RATE: \"-5\" is not a number of keyboard requests per second"},
           Case{"VEK_GRAPHICS", "bogus", "VEK_GRAPHICS: \"bogus\" is not sixel, kitty or symbols"},
           Case{"VEK_GRAPHICS", "", "VEK_GRAPHICS: \"\" is not sixel, kitty or symbols"},
           Case{"VEK_GRAPHICS", "\x1b[2J", "VEK_GRAPHICS: \"?[2J\" is not sixel, kitty or symbols"},
           Case{"VEK_OUTPUT", "UTF-8",
                "VEK_OUTPUT: \"UTF-8\" is not dos or utf8; set utf8 for redirected text as UTF-8 "
                "with line feeds, or unset it"},
           Case{"VEK_OUTPUT", "",
                "VEK_OUTPUT: \"\" is not dos or utf8; set utf8 for redirected text as UTF-8 "
                "with line feeds, or unset it"},
           Case{"VEK_ANSWER_WAIT", "0",
                "VEK_ANSWER_WAIT: \"0\" is not a number of milliseconds from 1 to 60000"},
           Case{"VEK_ANSWER_WAIT", "2s",
                "VEK_ANSWER_WAIT: \"2s\" is not a number of milliseconds from 1 to 60000"},
           Case{"VEK_ANSWER_WAIT", "60001",
                "VEK_ANSWER_WAIT: \"60001\" is not a number of milliseconds from 1 to 60000"},
       }) {
    SCOPED_TRACE(std::string(c.variable) + "=" + c.value);
    try {
      // The settings are dropped, as only the throw matters; getting past this line is the
      // failure.
      Read({{c.variable, c.value}});
      ADD_FAILURE() << "taken";
    } catch (const HostError& error) {
      EXPECT_STREQ(error.what(), c.message);
    }
  }
}

TEST(PlatformSettings, PollRate) {
  // Null stands for an unset variable and gives the default, while the empty text below is an
  // error.
  EXPECT_EQ(PollRateFromSetting(nullptr), 50000u);
  EXPECT_EQ(PollRateFromSetting("0"), 0u);
  EXPECT_EQ(PollRateFromSetting("1200"), 1200u);
  // The whole text has to be digits: a sign, a leading blank or a trailing letter is refused,
  // though strtoul would let each of them by. The last one is all digits but exceeds 4294967295,
  // the most that 32 bits hold.
  for (const char* bad : {"", "fast", "-5", "12x", " 7", "99999999999"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(PollRateFromSetting(bad), HostError);
  }
}

// The plain presentation: asked for by VEK_DISPLAY=plain, or by ACCESSIBLE where VEK_DISPLAY is
// not given; NO_COLOR counts when set and not empty, whatever its value.
TEST(PlatformSettings, PlainAccessibleAndNoColour) {
  using Env = std::map<std::string, std::string>;
  struct Case {
    const char* what;
    Env environment;
    DisplayRequest request;
  };
  // VEK_DISPLAY is looked at first, and ACCESSIBLE decides only where it is unset or empty.
  // ACCESSIBLE set to 0, false or nothing does not ask for the plain presentation, so the request
  // falls back to the terminal or the default file.
  const Case cases[] = {
      {"VEK_DISPLAY=plain", {{"VEK_DISPLAY", "plain"}}, DisplayRequest::Plain},
      {"ACCESSIBLE=1", {{"ACCESSIBLE", "1"}}, DisplayRequest::Plain},
      {"ACCESSIBLE=yes", {{"ACCESSIBLE", "yes"}}, DisplayRequest::Plain},
      {"ACCESSIBLE=0", {{"ACCESSIBLE", "0"}}, DisplayRequest::TerminalOrDefaultFile},
      {"ACCESSIBLE=false", {{"ACCESSIBLE", "false"}}, DisplayRequest::TerminalOrDefaultFile},
      {"ACCESSIBLE empty", {{"ACCESSIBLE", ""}}, DisplayRequest::TerminalOrDefaultFile},
      {"VEK_DISPLAY=tty wins over ACCESSIBLE",
       {{"VEK_DISPLAY", "tty"}, {"ACCESSIBLE", "1"}},
       DisplayRequest::Terminal},
      {"a machine file wins over ACCESSIBLE",
       {{"VEK_DISPLAY", "/m"}, {"ACCESSIBLE", "1"}},
       DisplayRequest::MachineFile},
      {"an empty VEK_DISPLAY is not given",
       {{"VEK_DISPLAY", ""}, {"ACCESSIBLE", "1"}},
       DisplayRequest::Plain},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(RequestedDisplay(Read(c.environment)), c.request);
  }
  // VEK_PLAIN_MACHINE names the file whichever of the two variables asked for the plain
  // presentation.
  EXPECT_EQ(ChosenMachineFile(Read({{"VEK_DISPLAY", "plain"}, {"VEK_PLAIN_MACHINE", "/p/m"}})),
            "/p/m");
  EXPECT_EQ(ChosenMachineFile(Read({{"ACCESSIBLE", "1"}, {"VEK_PLAIN_MACHINE", "/p/m"}})), "/p/m");
  EXPECT_TRUE(Read({{"NO_COLOR", "1"}}).noColour);
  // Unlike ACCESSIBLE, where 0 means no.
  EXPECT_TRUE(Read({{"NO_COLOR", "0"}}).noColour) << "any value that is not empty";
  EXPECT_FALSE(Read({{"NO_COLOR", ""}}).noColour);
  EXPECT_FALSE(Read({}).noColour);
}

using DisplayChoiceTest = TemporaryDirectoryTest;

TEST_F(DisplayChoiceTest, DisplayChoiceAndTheDefaultDirectory) {
  const PlatformSettings file = Read({{"VEK_DISPLAY", "/some/machine"}});
  EXPECT_EQ(RequestedDisplay(file), DisplayRequest::MachineFile);
  // A path given in VEK_DISPLAY comes back unchanged, with no runtime directory needed.
  EXPECT_EQ(ChosenMachineFile(file), "/some/machine");
  EXPECT_EQ(RequestedDisplay(Read({{"VEK_DISPLAY", "tty"}})), DisplayRequest::Terminal);
  EXPECT_EQ(RequestedDisplay(Read({})), DisplayRequest::TerminalOrDefaultFile);
  EXPECT_EQ(RequestedDisplay(Read({{"VEK_DISPLAY", ""}})), DisplayRequest::TerminalOrDefaultFile);
  const std::string expected = directory_ + "/vek/machine";
  // The first call to need the default path also makes the vek directory, which the test itself
  // never does before the lstat below. The two calls after it find the directory there and accept
  // it, as its mode is still 0700.
  EXPECT_EQ(ChosenMachineFile(Read({{"XDG_RUNTIME_DIR", directory_}})), expected);
  EXPECT_EQ(ChosenMachineFile(Read({{"XDG_RUNTIME_DIR", directory_}, {"VEK_DISPLAY", ""}})),
            expected);
  EXPECT_EQ(ChosenMachineFile(Read({{"XDG_RUNTIME_DIR", directory_}, {"VEK_DISPLAY", "plain"}})),
            expected)
      << "the plain presentation's machine is the default one unless VEK_PLAIN_MACHINE names one";
  struct stat status {};
  // lstat looks at the name itself, so a symbolic link would not pass for the directory it leads
  // to.
  ASSERT_EQ(lstat((directory_ + "/vek").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0700u);
  // A directory others can enter is refused, as is a symbolic link in its place.
  ASSERT_EQ(chmod((directory_ + "/vek").c_str(), 0755), 0);
  // 0755 lets group and others read and enter. The existing directory is refused with an error,
  // not quietly put back to 0700.
  EXPECT_THROW(DefaultMachineFilePath(directory_), HostError);
  // rmdir takes only an empty directory, so this also shows that asking for the path has made no
  // machine file in it.
  ASSERT_EQ(rmdir((directory_ + "/vek").c_str()), 0);
  // The link's target is the user's own and has mode 0700, which would pass as a directory, so the
  // refusal below can only be due to the link.
  ASSERT_EQ(mkdir((directory_ + "/elsewhere").c_str(), 0700), 0);
  ASSERT_EQ(symlink((directory_ + "/elsewhere").c_str(), (directory_ + "/vek").c_str()), 0);
  EXPECT_THROW(DefaultMachineFilePath(directory_), HostError);
}

}  // namespace
}  // namespace vek
