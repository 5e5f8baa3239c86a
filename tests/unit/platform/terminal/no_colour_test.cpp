// NO_COLOR on the terminal: text without colour sequences, the PC's bright colours as bold and
// blink as blink, and the colour table left to the terminal.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/terminal/terminal_machine.h"
#include "platform/terminal/terminal_output.h"
#include "pseudo_terminal.h"

namespace vek {
namespace {

// The SGR that takes the pen from `before` (none: unknown) to `after`.
std::string SgrBetween(std::optional<std::uint8_t> before, std::uint8_t after, bool noColour) {
  TerminalOutput out;
  out.SetNoColour(noColour);
  if (before) out.SetAttribute(*before);
  out.Buffer().clear();
  out.SetAttribute(after);
  return out.Buffer();
}

TEST(TerminalOutput, WithoutColoursBrightIsBoldAndBlinkBlinks) {
  struct Case {
    const char* what;
    std::optional<std::uint8_t> before;
    std::uint8_t after;
    std::string_view sgr;
  };
  const Case cases[] = {
      {"the normal attribute", std::nullopt, 0x07, "\x1b[0m"},
      {"red on black", std::nullopt, 0x04, "\x1b[0m"},
      {"white on blue", std::nullopt, 0x17, "\x1b[0m"},
      {"bright yellow on blue is bold", std::nullopt, 0x1E, "\x1b[0;1m"},
      {"blinking red", std::nullopt, 0x84, "\x1b[0;5m"},
      {"bright and blinking", std::nullopt, 0xCF, "\x1b[0;1;5m"},
      {"from bright to dim: bold off", 0x0E, 0x02, "\x1b[22m"},
      {"from blink to none", 0x84, 0x04, "\x1b[25m"},
      {"another colour that looks the same: nothing", 0x02, 0x14, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(SgrBetween(c.before, c.after, true), c.sgr);
  }
  // With colours, the same attributes are colours (the check above can tell them apart).
  EXPECT_EQ(SgrBetween(std::nullopt, 0x1E, false), "\x1b[0;93;44m");
  EXPECT_EQ(SgrBetween(std::nullopt, 0x04, false), "\x1b[0;31;40m");
}

// The parameters of every SGR in `bytes` that set a colour (30 to 49, 90 to 107).
std::vector<int> ColourParameters(const std::string& bytes) {
  std::vector<int> colours;
  for (std::size_t at = bytes.find("\x1b["); at != std::string::npos;
       at = bytes.find("\x1b[", at + 1)) {
    const std::size_t end = bytes.find_first_not_of("0123456789;", at + 2);
    if (end == std::string::npos || bytes[end] != 'm') continue;
    int value = 0;
    for (std::size_t i = at + 2; i <= end; ++i) {
      if (i == end || bytes[i] == ';') {
        if ((value >= 30 && value <= 49) || (value >= 90 && value <= 107)) colours.push_back(value);
        value = 0;
      } else {
        value = value * 10 + (bytes[i] - '0');
      }
    }
  }
  return colours;
}

// PAL on a text colour and on colour 7 changes no colour of the terminal without colours: the
// terminal keeps its own table (no OSC 4, 10 or 11).
TEST(TerminalMachine, WithoutColoursTheColourTableIsNotTold) {
  for (const bool noColour : {false, true}) {
    SCOPED_TRACE(noColour ? "NO_COLOR" : "colours");
    PseudoTerminal pty;
    pty.Type("\x1b[1;1R\x1b[?62;22c");
    {
      TerminalOptions options;
      options.pollRatePerSecond = 0;
      options.handleSignals = false;
      options.noColour = noColour;
      TerminalMachine machine({pty.Slave(), pty.Slave(), pty.Slave(), pty.Slave()}, "", options);
      for (const std::uint8_t entry : {std::uint8_t{1}, std::uint8_t{7}}) {
        machine.OutByte(0x3C8, entry);
        for (int k = 0; k < 3; ++k) machine.OutByte(0x3C9, 40);
      }
      const std::uint8_t cells[] = {'R', 0x0C, 'G', 0x0A};
      machine.StoreCells(0, cells);
    }
    const std::string written = pty.Written();
    EXPECT_EQ(written.find("\x1b]4;") == std::string::npos, noColour);
    EXPECT_EQ(written.find("\x1b]10;") == std::string::npos, noColour);
    EXPECT_EQ(ColourParameters(written).empty(), noColour) << written;
    if (noColour) {
      EXPECT_NE(written.find("\x1b[0;1m"), std::string::npos) << "bright as bold";
    }
  }
}

}  // namespace
}  // namespace vek
