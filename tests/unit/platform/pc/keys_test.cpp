// Key names and the codes the keyboard BIOS gives for them.
#include "platform/pc/keys.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "platform/pc/cp437.h"

namespace vek {
namespace {

// One row per key name, at file scope because both the lookup test and the listing test read it.
// The two codes differ only for the cursor keys: the character byte is 0 on the plain keyboard and
// 0xE0 on the enhanced one, with the same scan code.
struct Case {
  std::string_view name;
  KeyCode plain;     // on the 84-key keyboard
  KeyCode enhanced;  // on the enhanced keyboard
};

// Each code is the character byte, then the scan code. Names of several letters match in either
// case ("enter", "ALT-X"), but a single character stands for itself, so "a" and "A" share scan
// code 0x1E and differ in the character. Two hex pairs with a colon give the code directly:
// "e0:48" is character 0xE0, scan code 0x48. A new row that starts with a capital and has no colon
// must also be spelt as in KeyNames().
constexpr Case kCases[] = {
    {"Enter", {0x0D, 0x1C}, {0x0D, 0x1C}},
    {"Esc", {0x1B, 0x01}, {0x1B, 0x01}},
    {"Backspace", {0x08, 0x0E}, {0x08, 0x0E}},
    {"Tab", {0x09, 0x0F}, {0x09, 0x0F}},
    {"Space", {0x20, 0x39}, {0x20, 0x39}},
    {"Shift-Tab", {0, 0x0F}, {0, 0x0F}},
    {"F1", {0, 0x3B}, {0, 0x3B}},
    {"F10", {0, 0x44}, {0, 0x44}},
    {"F11", {0, 0x85}, {0, 0x85}},
    {"F12", {0, 0x86}, {0, 0x86}},
    {"Shift-F1", {0, 0x54}, {0, 0x54}},
    {"Shift-F10", {0, 0x5D}, {0, 0x5D}},
    {"Shift-F11", {0, 0x87}, {0, 0x87}},
    {"Shift-F12", {0, 0x88}, {0, 0x88}},
    {"Ctrl-F1", {0, 0x5E}, {0, 0x5E}},
    {"Ctrl-F12", {0, 0x8A}, {0, 0x8A}},
    {"Ctrl-F11", {0, 0x89}, {0, 0x89}},
    {"Alt-F1", {0, 0x68}, {0, 0x68}},
    {"Alt-F10", {0, 0x71}, {0, 0x71}},
    {"Alt-F11", {0, 0x8B}, {0, 0x8B}},
    {"Alt-F12", {0, 0x8C}, {0, 0x8C}},
    {"Up", {0, 0x48}, {0xE0, 0x48}},
    {"Down", {0, 0x50}, {0xE0, 0x50}},
    {"Left", {0, 0x4B}, {0xE0, 0x4B}},
    {"Right", {0, 0x4D}, {0xE0, 0x4D}},
    {"Home", {0, 0x47}, {0xE0, 0x47}},
    {"End", {0, 0x4F}, {0xE0, 0x4F}},
    {"PgUp", {0, 0x49}, {0xE0, 0x49}},
    {"PgDn", {0, 0x51}, {0xE0, 0x51}},
    {"Ins", {0, 0x52}, {0xE0, 0x52}},
    {"Del", {0, 0x53}, {0xE0, 0x53}},
    {"Ctrl-Left", {0, 0x73}, {0xE0, 0x73}},
    {"Ctrl-Right", {0, 0x74}, {0xE0, 0x74}},
    {"Ctrl-Home", {0, 0x77}, {0xE0, 0x77}},
    {"Ctrl-End", {0, 0x75}, {0xE0, 0x75}},
    {"Ctrl-PgUp", {0, 0x84}, {0xE0, 0x84}},
    {"Ctrl-PgDn", {0, 0x76}, {0xE0, 0x76}},
    {"Alt-A", {0, 0x1E}, {0, 0x1E}},
    {"Alt-Q", {0, 0x10}, {0, 0x10}},
    {"Alt-M", {0, 0x32}, {0, 0x32}},
    {"Alt-Z", {0, 0x2C}, {0, 0x2C}},
    {"Alt-1", {0, 0x78}, {0, 0x78}},
    {"Alt-9", {0, 0x80}, {0, 0x80}},
    {"Alt-0", {0, 0x81}, {0, 0x81}},
    {"Alt-Backspace", {0, 0x0E}, {0, 0x0E}},
    {"Ctrl-A", {0x01, 0x1E}, {0x01, 0x1E}},
    {"Ctrl-C", {0x03, 0x2E}, {0x03, 0x2E}},
    {"Ctrl-Z", {0x1A, 0x2C}, {0x1A, 0x2C}},
    {"Ctrl-Break", {0, 0}, {0, 0}},
    {"Center", {0, 0x4C}, {0, 0x4C}},
    {"a", {'a', 0x1E}, {'a', 0x1E}},
    {"A", {'A', 0x1E}, {'A', 0x1E}},
    {"!", {'!', 0x02}, {'!', 0x02}},
    {"0", {'0', 0x0B}, {'0', 0x0B}},
    {"~", {'~', 0x29}, {'~', 0x29}},
    {"?", {'?', 0x35}, {'?', 0x35}},
    {"\"", {'"', 0x28}, {'"', 0x28}},
    {"|", {'|', 0x2B}, {'|', 0x2B}},
    {"+", {'+', 0x0D}, {'+', 0x0D}},
    {"}", {'}', 0x1B}, {'}', 0x1B}},
    {" ", {' ', 0x39}, {' ', 0x39}},
    {"e0:48", {0xE0, 0x48}, {0xE0, 0x48}},
    {"00:8D", {0, 0x8D}, {0, 0x8D}},
    {"enter", {0x0D, 0x1C}, {0x0D, 0x1C}},
    {"ALT-X", {0, 0x2D}, {0, 0x2D}},
    {"ctrl-pgdn", {0, 0x76}, {0xE0, 0x76}},
};

TEST(KeyFromName, EveryNameGivesThePcCodes) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.name));
    // The result is an optional, and an empty one equals no code. That matters for Ctrl-Break,
    // whose code of two zeros is still a key.
    EXPECT_EQ(KeyFromName(c.name, KeyboardKind::Plain), c.plain);
    EXPECT_EQ(KeyFromName(c.name, KeyboardKind::Enhanced), c.enhanced);
  }
}

// These are near misses: numbers out of range, modifiers without a matching key, hex pairs with
// too few or too many digits, and a character followed by another one. A raw tab is refused here
// although "Tab" is a name.
TEST(KeyFromName, UnknownNamesAreRefused) {
  for (std::string_view name :
       {"", "F13", "F0", "Alt-", "Ctrl-1", "Shift-Up", "Return", "\t", "\x7F", "\xE9", "\xC3\xA9x",
        "\xC3", "ab", "0:48", "GG:00", "00:485", "Alt-AA"}) {
    SCOPED_TRACE(std::string(name));
    EXPECT_EQ(KeyFromName(name, KeyboardKind::Enhanced), std::nullopt);
  }
}

TEST(KeyFromName, OneCharacterOutsideAsciiIsItsKey) {
  struct CharacterCase {
    std::string_view name;
    KeyCode key;
  };
  // The second byte is 0 because no key of the keyboard types these characters. U+20AC has no
  // glyph in the PC's set, so it becomes the small square, 0xFE.
  for (const CharacterCase& c : {CharacterCase{"\xC3\xA9", {0x82, 0}},
                                 {"\xE2\x96\x91", {0xB0, 0}},
                                 {"\xE2\x82\xAC", {0xFE, 0}}}) {
    SCOPED_TRACE(std::string(c.name));
    EXPECT_EQ(KeyFromName(c.name, KeyboardKind::Plain), c.key);
  }
}

// Typed text takes the same conversion as the command line: each UTF-8 character its PC code, a
// byte that begins no character as it is.
TEST(KeyForText, TypesEachCharacterAsCp437FromUtf8ConvertsIt) {
  // Ten bytes that make seven keys: "a", a two-byte character, a three-byte character, the stray
  // 0xE9, then 0xE2 and 0x82 one by one because their sequence is cut off, and the line feed.
  const std::string text = "a\xC3\xA9\xE2\x82\xAC\xE9\xE2\x82\n";
  std::string codes;
  std::string scans;
  for (std::size_t i = 0; i < text.size();) {
    // KeyForText reports here how many bytes it used, and the loop moves on by that much. A key
    // returned with a length of 0 would keep the loop from ending.
    std::size_t length = 0;
    const auto key = KeyForText(std::string_view(text).substr(i), length);
    ASSERT_TRUE(key.has_value()) << i;
    codes += static_cast<char>(key->character);
    scans += static_cast<char>(key->scan);
    i += length;
  }
  // The line feed is left out of the conversion and added as 0x0D, since Cp437FromUtf8 keeps
  // control bytes while typing turns a line feed into Enter.
  EXPECT_EQ(codes, Cp437FromUtf8(text.substr(0, text.size() - 1)) + "\r");
  // The length is given because the literal contains zero bytes, at which the string would
  // otherwise end.
  EXPECT_EQ(scans, std::string("\x1E\0\0\0\0\0\x1C", 7));
  std::size_t length = 0;
  EXPECT_EQ(KeyForText("\x01", length), std::nullopt);
}

TEST(KeyNames, ListsEveryNamedKeyOnceAndEachResolves) {
  const auto names = KeyNames();
  std::set<std::string> unique(names.begin(), names.end());
  EXPECT_EQ(unique.size(), names.size());
  // 5 plain keys, 48 function keys, 16 cursor keys, 26 + 10 Alt keys, Alt-Backspace, 26 Ctrl
  // letters, Ctrl-Break, Shift-Tab, Center.
  EXPECT_EQ(names.size(), 5u + 48 + 16 + 36 + 1 + 26 + 3);
  // The 48 function keys are twelve keys in four forms (alone, Shift, Ctrl, Alt), and the 16
  // cursor keys are ten alone and six with Ctrl. A new named key changes the sum above.
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(KeyFromName(name, KeyboardKind::Plain).has_value());
  }
  // Only rows in the listed spelling are looked up, since the set compares case. Single
  // characters, hex pairs and lower-case names drop out by the conditions, and "ALT-X" has to be
  // excluded by name.
  for (const Case& c : kCases) {
    if (c.name.size() > 1 && c.name.find(':') == std::string_view::npos && c.name[0] >= 'A' &&
        c.name[0] <= 'Z' && c.name != "ALT-X") {
      EXPECT_EQ(unique.count(std::string(c.name)), 1u) << c.name;
    }
  }
}

TEST(KeyForCharacter, TypesTextAsTheKeyboardWould) {
  struct CharacterCase {
    char32_t character;
    std::optional<KeyCode> key;
  };
  // A control character and the glyph with the same code are different input: U+0001 has no key,
  // while the smiley U+263A gives character 0x01. The same holds for 0x7F and the house.
  const CharacterCase cases[] = {
      {U'q', KeyCode{'q', 0x10}},
      {U'Q', KeyCode{'Q', 0x10}},
      {U'@', KeyCode{'@', 0x03}},
      {U'\n', KeyCode{0x0D, 0x1C}},
      {U'\r', KeyCode{0x0D, 0x1C}},
      {U'\t', KeyCode{0x09, 0x0F}},
      {U'\x1B', KeyCode{0x1B, 0x01}},
      {U'\u00E9', KeyCode{0x82, 0}},
      {U'\u2591', KeyCode{0xB0, 0}},
      {U'\u00A0', KeyCode{0xFF, 0}},
      {U'\x01', std::nullopt},
      {U'\x7F', std::nullopt},
      // Outside ASCII every character is the PC's code of its glyph, or the small square.
      {U'\u263A', KeyCode{0x01, 0}},
      {U'\u2302', KeyCode{0x7F, 0}},
      {U'\u20AC', KeyCode{0xFE, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<unsigned>(c.character));
    EXPECT_EQ(KeyForCharacter(c.character), c.key);
  }
}

}  // namespace
}  // namespace vek
