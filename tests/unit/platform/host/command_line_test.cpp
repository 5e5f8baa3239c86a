// The command line's words taken into the PC's character set, code page 437, and cut to what DOS
// keeps.
#include "platform/host/command_line.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/pc/cp437.h"
#include "test_helpers.h"

namespace vek {
namespace {

TEST(CommandLine, WordsInCodePage437AndCutAfterTheConversion) {
  const char* argv[] = {"vek", "MSG", "caf\xc3\xa9", nullptr};
  EXPECT_EQ(Hex(JoinCommandLine(3, argv)), Hex(" MSG caf\x82"));
  // 126 PC characters fit, though their UTF-8 takes twice as many bytes.
  const std::string accents = [] {
    std::string text;
    for (int i = 0; i < 130; ++i) text += "\xc3\xa9";
    return text;
  }();
  const char* longer[] = {"vek", accents.c_str(), nullptr};
  EXPECT_EQ(Hex(JoinCommandLine(2, longer)), Hex(" " + std::string(125, '\x82')));
}

// The words are converted only as far as the cut; what is kept is what converting the whole
// joined text and cutting it afterwards gives.
TEST(CommandLine, ConvertingUpToTheCutKeepsWhatConvertingAllWouldKeep) {
  const auto reference = [](const std::vector<std::string>& words) {
    std::string joined;
    for (const std::string& word : words) joined += " " + word;
    std::string text = Cp437FromUtf8(joined);
    text.resize(std::min(text.find_first_of(std::string_view("\r\0", 2)), text.size()));
    return text.substr(0, 126);
  };
  const auto repeat = [](std::string_view piece, int times) {
    std::string text;
    for (int i = 0; i < times; ++i) text += piece;
    return text;
  };
  const std::vector<std::vector<std::string>> cases = {
      {"MSG", "caf\xc3\xa9"},
      {"CEN", repeat("x", 100000)},                    // a long argument
      {"CEN", repeat("\xf0\x9f\x98\x80", 40000)},      // 4-byte characters
      {repeat("\xc3\xa9", 62), "\xe2\x82\xac", "b"},   // the cut inside a word
      {repeat("a", 124), "\xe2\x82\xac\xe2\x82\xac"},  // the cut after a 3-byte one
      {"A", "\xc3", "\xa9", "\xc3"},                   // a character cut by a blank
      {repeat("\xc3", 200)},                           // lead bytes with no follower
      {"ab\xc3\xa9" + repeat("x", 300)},               // ASCII, then UTF-8, then ASCII
      {repeat("a", 124) + "\xc3\xa9\xc3\xa9"},         // the ASCII run ends just before the cut
      {repeat("a", 130) + "\xc3\xa9"},                 // and after it
      {repeat("\x80", 30) + "\xe2\x82", "z"},          // a character cut at a word end
      {"MSG", "a\rb"},                                 // a carriage return ends it
      {repeat("w", 125), "x"},                         // the blank is the 126th byte
      {repeat("w", 126), "x"},
  };
  for (const auto& words : cases) {
    std::vector<const char*> argv = {"vek"};
    for (const std::string& word : words) argv.push_back(word.c_str());
    argv.push_back(nullptr);
    SCOPED_TRACE(Hex(reference(words)).substr(0, 60));
    EXPECT_EQ(Hex(JoinCommandLine(static_cast<int>(words.size() + 1), argv.data())),
              Hex(reference(words)));
  }
}

}  // namespace
}  // namespace vek
