// The PC character set on a UTF-8 host: each glyph's Unicode character and UTF-8 text as the PC's
// bytes.
#include "platform/pc/cp437.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "test_helpers.h"

namespace vek {
namespace {

TEST(CodePage437, EveryGlyphComesBackToItsCode) {
  for (int code = 0x80; code <= 0xFF; ++code) {
    SCOPED_TRACE(code);
    EXPECT_EQ(Cp437FromUnicode(Cp437ToUnicode(static_cast<std::uint8_t>(code))), code);
  }
  for (int code = 0x01; code < 0x20; ++code) {
    SCOPED_TRACE(code);
    EXPECT_EQ(Cp437FromUnicode(Cp437ToUnicode(static_cast<std::uint8_t>(code))), code);
  }
  EXPECT_EQ(Cp437FromUnicode(U'\u2302'), 0x7F);  // the house
  EXPECT_FALSE(Cp437FromUnicode(U'A'));          // ASCII is its own code
  EXPECT_FALSE(Cp437FromUnicode(U'\u20AC'));     // the euro sign is not in the set
}

TEST(CodePage437, Utf8TextAsPcBytes) {
  struct Case {
    std::string_view utf8;
    std::string_view pc;
  };
  const Case cases[] = {
      {"caf\xc3\xa9", "caf\x82"},
      {"na\xc3\xafve \xe2\x82\xac"
       "5",
       "na\x8bve \xfe"
       "5"},                                                     // € is missing: the square
      {"\xe2\x95\x94\xe2\x95\x90\xe2\x95\x97", "\xc9\xcd\xbb"},  // ╔═╗
      {"\xe2\x98\xba", "\x01"},                                  // ☺
      {"\xc2\xa0", "\xff"},                                      // no-break space
      {"\xf0\x9f\x98\x80!", "\xfe!"},                            // an emoji is one square
      // Bytes that are not UTF-8 stay as they are.
      {"caf\xe9", "caf\xe9"},  // Latin-1
      {"\xc3", "\xc3"},        // cut off at the end
      {"\xe2\x82"
       "x",
       "\xe2\x82"
       "x"},                                     // cut off in the middle
      {"\xc0\xaf", "\xc0\xaf"},                  // overlong
      {"\xed\xb0\x80", "\xed\xb0\x80"},          // a surrogate
      {"\xf4\x90\x80\x80", "\xf4\x90\x80\x80"},  // beyond U+10FFFF
      {"\x80\xbf", "\x80\xbf"},                  // continuation bytes alone
      {"\t\x1b"
       "A",
       "\t\x1b"
       "A"},  // control bytes too
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Hex(c.utf8));
    EXPECT_EQ(Hex(Cp437FromUtf8(c.utf8)), Hex(c.pc));
  }
}
}  // namespace
}  // namespace vek
