// The tools' command line, read with getopt's conventions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/tool_main.h"

namespace vek::tools {
namespace {

// Command lines are parsed against one small option table, and each result is flattened into a
// single text, so a lost operand, a changed order or an extra option shows up in one comparison.
// Lines that must be refused have to raise a ToolError carrying Exit::Usage. Two further tests
// query a parsed line directly, for the value of a repeated option and for options the chosen
// command does not accept.
constexpr OptionSpec kSpecs[] = {{"display", 0, true},
                                 {"dos", 0, true},
                                 {"dither", 0, false},
                                 {"force", 'f', false},
                                 {"scale", 's', true}};

// Only the first operand selects text treatment: "echo -x" keeps "-x" as an operand, while "show
// echo -x" still reads it as an option and fails.
constexpr std::string_view kTextCommands[] = {"echo", "type"};

// A parse shown as one text: the operands, then each option as name=value.
std::string Parsed(const std::vector<std::string>& words) {
  bool help = false, version = false;
  // A ToolError passes straight through to the caller, so a refused line yields no text at all.
  const CommandLine line = ParseCommandLine(words, kSpecs, help, version, kTextCommands);
  std::string out;
  for (const std::string& operand : line.operands) out += "[" + operand + "]";
  // Options keep their given order and repeats stay separate. A flag has an empty value, so "-fh
  // x" shows as "[x] force= HELP".
  for (const CommandLine::Option& option : line.options)
    out += " " + std::string(option.name) + "=" + option.value;
  if (help) out += " HELP";
  if (version) out += " VERSION";
  return out;
}

struct Case {
  const char* label;
  std::vector<std::string> words;
  const char* parsed;  // nullptr: a usage error
};

// Three long names begin with "d", which makes "--d" ambiguous while "--disp" fits only "display".
// In "-fs 3 x" the flag f is taken first, then s finds its word used up and takes "3" from the
// next, leaving "x" as the operand.
const Case kCases[] = {
    {"operands only", {"show"}, "[show]"},
    {"option before the command", {"--display", "m", "show"}, "[show] display=m"},
    {"option after the command", {"show", "--display", "m"}, "[show] display=m"},
    {"value after an equals sign", {"png", "--scale=2", "a.png"}, "[png][a.png] scale=2"},
    {"empty value after an equals sign", {"--display=", "show"}, "[show] display="},
    {"a unique prefix", {"--disp", "m", "show"}, "[show] display=m"},
    {"an exact name beats a longer one", {"--dos=5.0"}, " dos=5.0"},
    {"an ambiguous prefix", {"--d", "m"}, nullptr},
    {"an unknown option", {"show", "--bogus"}, nullptr},
    {"a missing value", {"png", "a.png", "--scale"}, nullptr},
    {"a value for a flag", {"--force=yes"}, nullptr},
    {"-- ends the options", {"echo", "--", "-x", "--force"}, "[echo][-x][--force]"},
    {"only the first -- is taken", {"echo", "--", "--"}, "[echo][--]"},
    {"a lone dash is an operand", {"type", "-"}, "[type][-]"},
    {"a text command's words are text",
     {"echo", "-", "item", "-x", "--force", "-h"},
     "[echo][-][item][-x][--force][-h]"},
    {"a text command's first -- is still taken",
     {"echo", "a", "--", "--", "-b"},
     "[echo][a][--][-b]"},
    {"options before a text command",
     {"--display", "m", "type", "--display", "n"},
     "[type][--display][n] display=m"},
    {"a text command's word later is no command", {"show", "echo", "-x"}, nullptr},
    {"letters grouped", {"-fh", "x"}, "[x] force= HELP"},
    {"a letter's value in the same word", {"-s2", "x"}, "[x] scale=2"},
    {"a letter's value in the next word", {"-fs", "3", "x"}, "[x] force= scale=3"},
    {"an unknown letter", {"-x"}, nullptr},
    {"a letter without its value", {"x", "-s"}, nullptr},
    {"help anywhere", {"init", "--help"}, "[init] HELP"},
    {"-h", {"-h"}, " HELP"},
    {"version", {"--version"}, " VERSION"},
    {"a prefix of version", {"--vers"}, " VERSION"},
    {"an option repeated keeps each", {"--scale", "1", "--scale", "2"}, " scale=1 scale=2"},
};

TEST(ToolCommandLine, GetoptConventions) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.label);
    // The null case must branch off first, because a null pointer cannot be compared with a
    // std::string.
    if (c.parsed == nullptr) {
      try {
        Parsed(c.words);
        // Reached only when nothing was thrown; without it a wrongly accepted line would pass
        // unnoticed.
        ADD_FAILURE() << "accepted";
      } catch (const ToolError& error) {
        EXPECT_EQ(error.exit(), Exit::Usage) << error.what();
      }
    } else {
      EXPECT_EQ(Parsed(c.words), c.parsed);
    }
  }
}

TEST(ToolCommandLine, ValueIsTheLastGiven) {
  bool help = false, version = false;
  const CommandLine line =
      ParseCommandLine({{"--scale", "1", "x", "--scale=4"}}, kSpecs, help, version);
  EXPECT_EQ(line.Value("scale"), "4");
  // An option that was not given yields no value, which differs from an empty one.
  EXPECT_FALSE(line.Value("display").has_value());
  EXPECT_TRUE(line.Has("scale"));
  EXPECT_FALSE(line.Has("force"));
}

TEST(ToolCommandLine, OptionsOfAnotherCommandAreUsageErrors) {
  bool help = false, version = false;
  const CommandLine line = ParseCommandLine({{"topng", "--dither"}}, kSpecs, help, version);
  // The list states what is permitted, not what is required: "force" is absent from the line and
  // nothing is thrown.
  EXPECT_NO_THROW(ExpectOnlyOptions(line, "frompng", {"dither", "force"}));
  try {
    ExpectOnlyOptions(line, "topng", {"force"});
    ADD_FAILURE() << "accepted";
  } catch (const ToolError& error) {
    EXPECT_EQ(error.exit(), Exit::Usage);
    EXPECT_STREQ(error.what(), "topng takes no option '--dither'");
  }
}

}  // namespace
}  // namespace vek::tools
