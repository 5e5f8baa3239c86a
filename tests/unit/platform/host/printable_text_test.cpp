// Text made safe for a one-line message: nothing from a path or an argument reaches a terminal
// as a control sequence.
#include <gtest/gtest.h>

#include <string_view>

#include "platform/host/host_error.h"

namespace vek {
namespace {

TEST(PrintableText, ControlCharactersNeverPassThrough) {
  EXPECT_EQ(PrintableText("a\x1B[2Jb"), "a?[2Jb");
  EXPECT_EQ(PrintableText("caf\xC3\xA9"), "caf\xC3\xA9");
  EXPECT_EQ(PrintableText("\xC2\x9B"
                          "31m"),
            "??31m");  // C1 CSI in UTF-8
  EXPECT_EQ(PrintableText("\xFF\n"), "??");
}

// Only the shortest form of a character that may be shown passes, whatever its length.
TEST(PrintableText, OnlyShortestFormsOfShowableCharactersPass) {
  struct Case {
    const char* what;
    std::string_view text;
    std::string_view shown;
  };
  const Case cases[] = {
      {"two bytes", "\xC3\xA9", "\xC3\xA9"},
      {"three bytes", "\xE2\x94\x80", "\xE2\x94\x80"},
      {"four bytes", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"the last code point", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
      {"C1 CSI in three bytes", "\xE0\x82\x9B", "???"},
      {"C1 CSI in four bytes", "\xF0\x80\x82\x9B", "????"},
      {"overlong slash", "\xC0\xAF", "??"},
      {"overlong in three bytes", "\xE0\x80\xAF", "???"},
      {"surrogate", "\xED\xA0\x80", "???"},
      {"above U+10FFFF", "\xF4\x90\x80\x80", "????"},
      {"cut short", "a\xE2\x94", "a??"},
      {"lone continuation", "\x9B[2J", "?[2J"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(PrintableText(c.text), c.shown);
  }
}

}  // namespace
}  // namespace vek
