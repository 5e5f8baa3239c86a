// The terminal input decoder: terminal byte sequences to the PC's character and scan codes.
#include "platform/terminal/terminal_input.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "platform/pc/keys.h"
#include "test_helpers.h"

namespace vek {
namespace {

std::span<const std::uint8_t> Bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Everything the decoder yields for `bytes`, with the Esc wait run out at the end.
std::vector<TerminalInput> DecodeAll(std::string_view bytes, bool expectReport = false) {
  TerminalInputDecoder decoder;
  decoder.SetExpectingCursorReport(expectReport);
  decoder.Feed(Bytes(bytes));
  std::vector<TerminalInput> items;
  while (auto item = decoder.Next()) items.push_back(*item);
  decoder.Expire();
  while (auto item = decoder.Next()) items.push_back(*item);
  return items;
}

std::vector<KeyCode> KeysOf(std::string_view bytes) {
  std::vector<KeyCode> keys;
  for (const auto& item : DecodeAll(bytes)) {
    if (item.kind == TerminalInput::Kind::Key) keys.push_back(item.key);
  }
  return keys;
}

// What xterm (and tmux) send for every key that vekscreen can name, in xterm's default modes
// (normal cursor keys, modifiers as 1 + shift + 2 alt + 4 ctrl, Alt as an Esc prefix).
std::map<std::string, std::string> XtermSequences() {
  std::map<std::string, std::string> table = {
      {"Enter", "\r"},
      {"Esc", "\x1b"},
      {"Backspace", "\x7f"},
      {"Tab", "\t"},
      {"Space", " "},
      {"Shift-Tab", "\x1b[Z"},
      {"Up", "\x1b[A"},
      {"Down", "\x1b[B"},
      {"Right", "\x1b[C"},
      {"Left", "\x1b[D"},
      {"Home", "\x1b[H"},
      {"End", "\x1b[F"},
      {"PgUp", "\x1b[5~"},
      {"PgDn", "\x1b[6~"},
      {"Ins", "\x1b[2~"},
      {"Del", "\x1b[3~"},
      {"Ctrl-Left", "\x1b[1;5D"},
      {"Ctrl-Right", "\x1b[1;5C"},
      {"Ctrl-Home", "\x1b[1;5H"},
      {"Ctrl-End", "\x1b[1;5F"},
      {"Ctrl-PgUp", "\x1b[5;5~"},
      {"Ctrl-PgDn", "\x1b[6;5~"},
      {"Alt-Backspace", "\x1b\x7f"},
      {"Center", "\x1b[E"},
  };
  // F1 to F4 are SS3 P to S alone and CSI 1 ; m P to S with modifiers; F5 on are CSI n ~.
  const std::string fNumbers[] = {"", "", "", "", "15", "17", "18", "19", "20", "21", "23", "24"};
  const std::pair<std::string, int> modifiers[] = {
      {"", 1}, {"Shift-", 2}, {"Alt-", 3}, {"Ctrl-", 5}};
  for (int f = 1; f <= 12; ++f) {
    for (const auto& [prefix, m] : modifiers) {
      std::string sequence;
      if (f <= 4) {
        const char final = static_cast<char>('P' + f - 1);
        sequence = m == 1 ? std::string("\x1bO") + final : "\x1b[1;" + std::to_string(m) + final;
      } else {
        sequence = "\x1b[" + fNumbers[f - 1] + (m == 1 ? "" : ";" + std::to_string(m)) + "~";
      }
      table[prefix + "F" + std::to_string(f)] = sequence;
    }
  }
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    table[std::string("Alt-") + letter] = std::string("\x1b") + static_cast<char>(letter | 0x20);
    table[std::string("Ctrl-") + letter] = std::string(1, static_cast<char>(letter - 'A' + 1));
  }
  for (char digit = '0'; digit <= '9'; ++digit) {
    table[std::string("Alt-") + digit] = std::string("\x1b") + digit;
  }
  return table;
}

TEST(TerminalInput, EveryKeyNameFromItsXtermSequence) {
  const auto sequences = XtermSequences();
  // Keys whose bytes a terminal shares with another key: the decoder gives the other one.
  const std::map<std::string, std::string> sameBytesAs = {{"Ctrl-I", "Tab"}, {"Ctrl-M", "Enter"}};
  for (const std::string& name : KeyNames()) {
    SCOPED_TRACE(name);
    if (name == "Ctrl-Break") continue;  // no terminal sends it
    const auto sequence = sequences.find(name);
    ASSERT_NE(sequence, sequences.end()) << "no xterm sequence in the table for " << name;
    const auto alias = sameBytesAs.find(name);
    const auto expected =
        KeyFromName(alias != sameBytesAs.end() ? alias->second : name, KeyboardKind::Enhanced);
    ASSERT_TRUE(expected.has_value());
    const auto keys = KeysOf(sequence->second);
    ASSERT_EQ(keys.size(), 1u) << Hex(sequence->second);
    EXPECT_EQ(keys[0].character, expected->character) << Hex(sequence->second);
    EXPECT_EQ(keys[0].scan, expected->scan) << Hex(sequence->second);
  }
}

TEST(TerminalInput, PrintableCharactersWithTheirKeys) {
  for (int c = 0x20; c < 0x7F; ++c) {
    SCOPED_TRACE(c);
    const std::string text(1, static_cast<char>(c));
    const auto keys = KeysOf(text);
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys[0], *KeyFromName(text, KeyboardKind::Enhanced));
  }
}

// The same keys in the forms of other terminals and modes.
TEST(TerminalInput, OtherTerminalsForms) {
  struct Case {
    std::string_view bytes;
    std::string_view key;
    std::string_view form;
  };
  const Case cases[] = {
      {"\x1bOA", "Up", "SS3 in application cursor mode"},
      {"\x1bOD", "Left", "SS3 in application cursor mode"},
      {"\x1bOH", "Home", "SS3 Home"},
      {"\x1bOF", "End", "SS3 End"},
      {"\x1bOE", "Center", "SS3 keypad 5"},
      {"\x1b[G", "Center", "Linux console keypad 5"},
      {"\x1b[1~", "Home", "VT220 Find/Home"},
      {"\x1b[4~", "End", "VT220 Select/End"},
      {"\x1b[7~", "Home", "rxvt Home"},
      {"\x1b[8~", "End", "rxvt End"},
      {"\x1b[11~", "F1", "VT220 F1"},
      {"\x1b[14~", "F4", "VT220 F4"},
      {"\x1b[[A", "F1", "Linux console F1"},
      {"\x1b[[E", "F5", "Linux console F5"},
      {"\x1b[25~", "Shift-F3", "rxvt Shift-F3"},
      {"\x1b[34~", "Shift-F10", "rxvt Shift-F10"},
      {"\x1b[11^", "Ctrl-F1", "rxvt Ctrl-F1"},
      {"\x1b[2$", "Ins", "rxvt Shift-Ins"},
      {"\x1b\x1b[A", "Alt-Up", "Esc prefix before a sequence"},
      {"\x1b[1;3A", "Alt-Up", "xterm Alt"},
      {"\x1b[1;7P", "Alt-F1", "Ctrl-Alt: Alt wins, as on the PC"},
      {"\x1b[1;6P", "Ctrl-F1", "Ctrl-Shift: Ctrl wins"},
      {"\x1b[1;2A", "Up", "Shift with a cursor key"},
      {"\x1b[27;5;97~", "Ctrl-A", "modifyOtherKeys"},
      {"\x1b[97;3u", "Alt-A", "kitty keyboard protocol"},
      {"\x1bOM", "Enter", "keypad Enter"},
      {"\x1b"
       "A",
       "Alt-A", "Alt with Shift"},
      {"\x1b\x08", "Alt-Backspace", "Alt with a Backspace that sends Ctrl-H"},
      {"\x1b\x0d", "00:1C", "Alt-Enter"},
      {"\x1b-", "00:82", "Alt-minus"},
      {"\x1b=", "00:83", "Alt-equals"},
      {"\x1b!", "Alt-1", "Alt with a shifted digit"},
      {"\x08", "Ctrl-H", "Ctrl-H (not the Backspace key)"},
      {"\x0a", "Ctrl-J", "Ctrl-J"},
      {"\x1c", "1C:2B", "Ctrl-Backslash"},
      {"\x00", "00:03", "Ctrl-@"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.form));
    const std::string bytes(c.bytes.data(), c.bytes.size() == 0 ? 1 : c.bytes.size());
    const auto keys = KeysOf(bytes);
    ASSERT_EQ(keys.size(), 1u) << Hex(bytes);
    const std::string name(c.key);
    const auto expected = KeyFromName(name == "Alt-Up" ? "00:98" : name, KeyboardKind::Enhanced);
    ASSERT_TRUE(expected.has_value()) << name;
    EXPECT_EQ(keys[0], *expected) << Hex(bytes);
  }
}

TEST(TerminalInput, LoneEscWaitsForTheTimeout) {
  TerminalInputDecoder decoder;
  decoder.Feed(Bytes("\x1b"));
  EXPECT_FALSE(decoder.Next().has_value());
  EXPECT_TRUE(decoder.Incomplete());
  decoder.Expire();
  const auto item = decoder.Next();
  ASSERT_TRUE(item.has_value());
  EXPECT_EQ(item->key, (KeyCode{0x1B, 0x01}));
  EXPECT_FALSE(decoder.Incomplete());
}

TEST(TerminalInput, EscFollowedLaterByAKeyGivesTwoKeys) {
  TerminalInputDecoder decoder;
  decoder.Feed(Bytes("\x1b"));
  decoder.Expire();
  const auto esc = decoder.Next();
  decoder.Feed(Bytes("a"));
  const auto a = decoder.Next();
  ASSERT_TRUE(esc && a);
  EXPECT_EQ(esc->key, (KeyCode{0x1B, 0x01}));
  EXPECT_EQ(a->key, (KeyCode{'a', 0x1E}));
}

TEST(TerminalInput, UnfinishedIntroducerAfterTheTimeoutIsAltWithThatKey) {
  EXPECT_EQ(KeysOf("\x1b["), (std::vector<KeyCode>{{0x00, 0x1A}}));  // Alt-[
  EXPECT_EQ(KeysOf("\x1bO"), (std::vector<KeyCode>{{0x00, 0x18}}));  // Alt-O
  EXPECT_EQ(KeysOf("\x1b\x1b"), (std::vector<KeyCode>{{0x1B, 0x01}, {0x1B, 0x01}}));
  EXPECT_TRUE(KeysOf("\x1b[1;5").empty());  // a sequence cut short is dropped
}

TEST(TerminalInput, SequenceSplitAcrossReadsIsOneKey) {
  const std::string bytes = "\x1b[1;5D";
  TerminalInputDecoder decoder;
  for (std::size_t i = 0; i + 1 < bytes.size(); ++i) {
    decoder.Feed(static_cast<std::uint8_t>(bytes[i]));
    EXPECT_FALSE(decoder.Next().has_value()) << "after byte " << i;
  }
  decoder.Feed(static_cast<std::uint8_t>(bytes.back()));
  const auto item = decoder.Next();
  ASSERT_TRUE(item.has_value());
  EXPECT_EQ(item->key, *KeyFromName("Ctrl-Left", KeyboardKind::Enhanced));
}

TEST(TerminalInput, KeysInARowKeepTheirOrder) {
  const auto keys = KeysOf("a\x1bOP\x1b[Ab\x1b\x7f\r");
  const std::vector<KeyCode> expected = {{'a', 0x1E}, {0x00, 0x3B}, {0xE0, 0x48},
                                         {'b', 0x30}, {0x00, 0x0E}, {0x0D, 0x1C}};
  EXPECT_EQ(keys, expected);
}

TEST(TerminalInput, CursorReportOnlyWhileExpected) {
  const auto report = DecodeAll("\x1b[12;40R", true);
  ASSERT_EQ(report.size(), 1u);
  EXPECT_EQ(report[0].kind, TerminalInput::Kind::CursorPosition);
  EXPECT_EQ(report[0].row, 12);
  EXPECT_EQ(report[0].column, 40);
  // Not expected, the same form is xterm's F3 with modifiers.
  EXPECT_EQ(KeysOf("\x1b[1;2R"),
            (std::vector<KeyCode>{*KeyFromName("Shift-F3", KeyboardKind::Enhanced)}));
}

TEST(TerminalInput, AnswersToQueries) {
  const auto sixel = DecodeAll("\x1b[?62;4;6;22c");
  ASSERT_EQ(sixel.size(), 1u);
  EXPECT_EQ(sixel[0].kind, TerminalInput::Kind::DeviceAttributes);
  EXPECT_TRUE(sixel[0].sixel);
  const auto plain = DecodeAll("\x1b[?1;2c");
  ASSERT_EQ(plain.size(), 1u);
  EXPECT_FALSE(plain[0].sixel);
  const auto kitty = DecodeAll("\x1b_Gi=31;OK\x1b\\");
  ASSERT_EQ(kitty.size(), 1u);
  EXPECT_EQ(kitty[0].kind, TerminalInput::Kind::KittyGraphicsReply);
  EXPECT_TRUE(kitty[0].kittyOk);
  const auto refused = DecodeAll("\x1b_Gi=31;ENOTSUPPORTED:no\x1b\\");
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_FALSE(refused[0].kittyOk);
  // XTVERSION's answer, a DCS; the same introducer typed with Alt stays Alt-P.
  const auto version = DecodeAll("\x1bP>|XTerm(379)\x1b\\");
  ASSERT_EQ(version.size(), 1u);
  EXPECT_EQ(version[0].kind, TerminalInput::Kind::TerminalVersion);
  EXPECT_EQ(version[0].text, "XTerm(379)");
  EXPECT_EQ(KeysOf("\x1bPx"),
            (std::vector<KeyCode>{*KeyFromName("Alt-P", KeyboardKind::Enhanced), {'x', 0x2D}}));
}

// The sizes in pixels a picture is scaled by: XTSMGRAPHICS's sixel geometry (xterm's answer
// to CSI ? 2 ; 1 ; 0 S), the text area (CSI 14 t) and the cell (CSI 16 t), height first in both.
TEST(TerminalInput, AnswersThatTellASizeInPixels) {
  using K = TerminalInput::Kind;
  struct Case {
    std::string_view answer;
    std::optional<K> kind;  // empty: no answer, nor a key
    int width;
    int height;
  };
  const Case cases[] = {
      {"\x1b[?2;0;1000;1000S", K::SixelGeometry, 1000, 1000},
      {"\x1b[?2;0;960;600S", K::SixelGeometry, 960, 600},
      {"\x1b[4;625;1000t", K::TextAreaPixels, 1000, 625},
      {"\x1b[6;25;10t", K::CellSize, 10, 25},
      {"\x1b[?2;3;0;0S", std::nullopt, 0, 0},  // status 3: the geometry could not be read
      {"\x1b[?1;0;256S", std::nullopt, 0, 0},  // the number of colour registers
      {"\x1b[4;0;0t", std::nullopt, 0, 0},     // nothing told
      {"\x1b[8;25;80t", std::nullopt, 0, 0},   // the size in cells
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Hex(c.answer));
    const auto items = DecodeAll(c.answer);
    if (!c.kind) {
      EXPECT_TRUE(items.empty());
      continue;
    }
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].kind, *c.kind);
    EXPECT_EQ(items[0].width, c.width);
    EXPECT_EQ(items[0].height, c.height);
  }
}

TEST(TerminalInput, TypeAheadAroundAnAnswerStaysKeys) {
  const auto items = DecodeAll("x\x1b[5;1Ry\x1b[?1;2cz", true);
  std::vector<TerminalInput::Kind> kinds;
  for (const auto& item : items) kinds.push_back(item.kind);
  using K = TerminalInput::Kind;
  EXPECT_EQ(kinds,
            (std::vector<K>{K::Key, K::CursorPosition, K::Key, K::DeviceAttributes, K::Key}));
}

TEST(TerminalInput, Utf8CharactersAsTheirCodePage437Codes) {
  struct Case {
    std::string_view typed;
    std::vector<KeyCode> keys;
  };
  const Case cases[] = {
      {"\xc3\xa9", {{0x82, 0x00}}},          // é
      {"\xe2\x96\x91", {{0xB0, 0x00}}},      // ░
      {"\xe2\x82\xac", {{0xFE, 0x00}}},      // € is not in code page 437: the square
      {"\xf0\x9f\x98\x80", {{0xFE, 0x00}}},  // an emoji neither
      // A byte that is not UTF-8 is typed as it is, and the next key survives.
      {"\xc3q", {{0xC3, 0x00}, {'q', 0x10}}},
      {"\xff"
       "a",
       {{0xFF, 0x00}, {'a', 0x1E}}},
      {"\xe9t\xe9", {{0xE9, 0x00}, {'t', 0x14}, {0xE9, 0x00}}},  // Latin-1 "été"
      // An overlong form and a surrogate are bytes, not characters.
      {"\xe0\x81\x81", {{0xE0, 0x00}, {0x81, 0x00}, {0x81, 0x00}}},
      {"\xed\xa0\x80", {{0xED, 0x00}, {0xA0, 0x00}, {0x80, 0x00}}},
      // A character cut off by the wait: its bytes as they are.
      {"\xe2\x82", {{0xE2, 0x00}, {0x82, 0x00}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Hex(c.typed));
    EXPECT_EQ(KeysOf(c.typed), c.keys);
  }
}

TEST(TerminalInput, Utf8CharacterSplitAcrossReadsIsOneKey) {
  TerminalInputDecoder decoder;
  decoder.Feed(Bytes("\xe2\x96"));
  EXPECT_FALSE(decoder.Next());
  EXPECT_TRUE(decoder.Incomplete());
  decoder.Feed(Bytes("\x91"));
  const auto item = decoder.Next();
  ASSERT_TRUE(item);
  EXPECT_EQ(item->key, (KeyCode{0xB0, 0x00}));
  EXPECT_FALSE(decoder.Incomplete());
}

TEST(TerminalInput, OverlongSequencesAreDroppedAndKeysAfterThemSurvive) {
  const std::string longCsi = "\x1b[" + std::string(1000, '1') + "A";
  EXPECT_EQ(KeysOf(longCsi + "q"), (std::vector<KeyCode>{{'q', 0x10}}));
  const std::string longApc = "\x1b_G" + std::string(1000, 'x') + "\x1b\\";
  EXPECT_EQ(KeysOf(longApc + "q"), (std::vector<KeyCode>{{'q', 0x10}}));
  // A string that never ends gives way to the next sequence.
  EXPECT_EQ(KeysOf("\x1b_G" + std::string(1000, 'x') + "\x1bOP"),
            (std::vector<KeyCode>{{0x00, 0x3B}}));
}

TEST(TerminalInput, UnknownSequencesMakeNoKey) {
  EXPECT_TRUE(KeysOf("\x1b[?1;2$y").empty());     // a mode report
  EXPECT_TRUE(KeysOf("\x1b[<0;10;20M").empty());  // an SGR mouse report
  EXPECT_TRUE(KeysOf("\x1b[I\x1b[O").empty());    // focus in and out
  EXPECT_TRUE(KeysOf("\x1b[200~").empty());       // bracketed paste start
}

}  // namespace
}  // namespace vek
