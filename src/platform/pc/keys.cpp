/*
 * Turns key names, characters and text into the character and scan code pairs of a PC keyboard,
 * and reduces such pairs to what the standard keyboard services report. Names are looked up in one
 * table, built on first use, which also fixes the published list of names. Characters take another
 * path: printable ASCII finds its scan code in the list of main-block keys, and characters outside
 * ASCII become code page 437 codes with scan code 0. Name lookup and text decoding both hand
 * single characters to that path, so a character gets the same code from either.
 */
#include "platform/pc/keys.h"

#include <array>
#include <cctype>
#include <vector>

#include "platform/pc/cp437.h"

namespace vek {
namespace {

// Scan codes of the main block's keys, by the unshifted and shifted characters they type.
struct CharacterKey {
  char plain;
  char shifted;
  std::uint8_t scan;
};
constexpr CharacterKey kCharacterKeys[] = {
    {'1', '!', 0x02}, {'2', '@', 0x03},  {'3', '#', 0x04}, {'4', '$', 0x05}, {'5', '%', 0x06},
    {'6', '^', 0x07}, {'7', '&', 0x08},  {'8', '*', 0x09}, {'9', '(', 0x0A}, {'0', ')', 0x0B},
    {'-', '_', 0x0C}, {'=', '+', 0x0D},  {'q', 'Q', 0x10}, {'w', 'W', 0x11}, {'e', 'E', 0x12},
    {'r', 'R', 0x13}, {'t', 'T', 0x14},  {'y', 'Y', 0x15}, {'u', 'U', 0x16}, {'i', 'I', 0x17},
    {'o', 'O', 0x18}, {'p', 'P', 0x19},  {'[', '{', 0x1A}, {']', '}', 0x1B}, {'a', 'A', 0x1E},
    {'s', 'S', 0x1F}, {'d', 'D', 0x20},  {'f', 'F', 0x21}, {'g', 'G', 0x22}, {'h', 'H', 0x23},
    {'j', 'J', 0x24}, {'k', 'K', 0x25},  {'l', 'L', 0x26}, {';', ':', 0x27}, {'\'', '"', 0x28},
    {'`', '~', 0x29}, {'\\', '|', 0x2B}, {'z', 'Z', 0x2C}, {'x', 'X', 0x2D}, {'c', 'C', 0x2E},
    {'v', 'V', 0x2F}, {'b', 'B', 0x30},  {'n', 'N', 0x31}, {'m', 'M', 0x32}, {',', '<', 0x33},
    {'.', '>', 0x34}, {'/', '?', 0x35},  {' ', ' ', 0x39},
};

// Compares both characters of a key, so 'a' and 'A' both give 0x1E. The list covers 0x20 to 0x7E;
// 0 is left for anything else.
std::uint8_t ScanOfCharacter(char c) {
  for (const auto& key : kCharacterKeys) {
    if (key.plain == c || key.shifted == c) return key.scan;
  }
  return 0;
}

struct NamedKey {
  std::string name;
  KeyCode code;
  bool cursorBlock;  // on the enhanced keyboard's separate cursor block: character 0xE0 there
};

// The order of the add calls is the order in which KeyNames() lists the names.
std::vector<NamedKey> BuildTable() {
  std::vector<NamedKey> table;
  auto add = [&](std::string name, std::uint8_t character, std::uint8_t scan,
                 bool cursorBlock = false) {
    table.push_back({std::move(name), KeyCode{character, scan}, cursorBlock});
  };
  add("Enter", 0x0D, 0x1C);
  add("Esc", 0x1B, 0x01);
  add("Backspace", 0x08, 0x0E);
  add("Tab", 0x09, 0x0F);
  add("Space", 0x20, 0x39);
  // F1 to F10 are 3Bh to 44h with Shift 54h, Ctrl 5Eh, Alt 68h onwards; F11 and F12 came with
  // the enhanced keyboard and have codes of their own from 85h.
  static constexpr std::uint8_t kFirstScan[4] = {0x3B, 0x54, 0x5E, 0x68};
  static constexpr std::uint8_t kEleventhScan[4] = {0x85, 0x87, 0x89, 0x8B};
  static constexpr const char* kModifier[4] = {"", "Shift-", "Ctrl-", "Alt-"};
  for (int m = 0; m < 4; ++m) {
    for (int f = 1; f <= 12; ++f) {
      // Shift-F3 is 0x54 + 3 - 1 = 0x56, and Alt-F12 is 0x8B + 12 - 11 = 0x8C.
      const int scan = f <= 10 ? kFirstScan[m] + f - 1 : kEleventhScan[m] + f - 11;
      add(std::string(kModifier[m]) + "F" + std::to_string(f), 0, static_cast<std::uint8_t>(scan));
    }
  }
  static constexpr std::pair<const char*, std::uint8_t> kCursorKeys[] = {
      {"Up", 0x48},        {"Down", 0x50},     {"Left", 0x4B},      {"Right", 0x4D},
      {"Home", 0x47},      {"End", 0x4F},      {"PgUp", 0x49},      {"PgDn", 0x51},
      {"Ins", 0x52},       {"Del", 0x53},      {"Ctrl-Left", 0x73}, {"Ctrl-Right", 0x74},
      {"Ctrl-Home", 0x77}, {"Ctrl-End", 0x75}, {"Ctrl-PgUp", 0x84}, {"Ctrl-PgDn", 0x76}};
  // The Ctrl- forms carry the cursor block flag too. The table keeps character 0; KeyFromName puts
  // in 0xE0 where the keyboard calls for it.
  for (const auto& [name, scan] : kCursorKeys) add(name, 0, scan, true);
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    add(std::string("Alt-") + letter, 0, ScanOfCharacter(letter));
  }
  // Alt with the digit row gives 78h (Alt-1) to 81h (Alt-0).
  for (int digit = 0; digit <= 9; ++digit) {
    add("Alt-" + std::to_string(digit), 0,
        static_cast<std::uint8_t>(digit == 0 ? 0x81 : 0x77 + digit));
  }
  add("Alt-Backspace", 0, 0x0E);
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    // The character is the letter's place in the alphabet, 1 for Ctrl-A to 26 (0x1A) for Ctrl-Z,
    // with the scan code of the letter's own key.
    add(std::string("Ctrl-") + letter, static_cast<std::uint8_t>(letter - 'A' + 1),
        ScanOfCharacter(letter));
  }
  add("Ctrl-Break", 0, 0);
  add("Shift-Tab", 0, 0x0F);
  add("Center", 0, 0x4C);
  return table;
}

// Built on the first call and kept until the program ends, so references into it stay valid.
const std::vector<NamedKey>& Table() {
  static const std::vector<NamedKey> table = BuildTable();
  return table;
}

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // tolower is undefined for negative values other than EOF, which a plain char above 0x7F can
    // be; hence the casts.
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

// Exactly two digits keep the value within 255, so the final cast loses nothing: "1c" gives 1 * 16
// + 12 = 28.
std::optional<std::uint8_t> HexByte(std::string_view digits) {
  if (digits.size() != 2) return std::nullopt;
  int value = 0;
  for (char c : digits) {
    const int digit = std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                      : (c >= 'a' && c <= 'f')                    ? c - 'a' + 10
                      : (c >= 'A' && c <= 'F')                    ? c - 'A' + 10
                                                                  : -1;
    if (digit < 0) return std::nullopt;
    value = value * 16 + digit;
  }
  return static_cast<std::uint8_t>(value);
}

}  // namespace

std::optional<KeyCode> KeyFromName(std::string_view name, KeyboardKind keyboard) {
  // One-byte names end here, so a control character such as CR, which KeyForCharacter would take
  // as Enter, is no name.
  if (name.size() == 1) {
    const auto c = static_cast<unsigned char>(name[0]);
    if (c < 0x20 || c > 0x7E) return std::nullopt;
    return KeyForCharacter(c);
  }
  // The character must fill the whole name: "Up" also starts with a complete character, but has to
  // go on to the table.
  if (const Utf8Character c = DecodeUtf8(name);
      c.status == Utf8Character::Status::Complete && c.length == name.size()) {
    return KeyForCharacter(c.value);
  }
  for (const auto& key : Table()) {
    if (!EqualIgnoringCase(key.name, name)) continue;
    // Changes a copy, because the table is shared by lookups for both kinds of keyboard.
    KeyCode code = key.code;
    if (key.cursorBlock && keyboard == KeyboardKind::Enhanced) code.character = 0xE0;
    return code;
  }
  // A raw code has the character first, so "0D:1C" is Enter. It is returned as written, whatever
  // the keyboard.
  if (name.size() == 5 && name[2] == ':') {
    const auto character = HexByte(name.substr(0, 2));
    const auto scan = HexByte(name.substr(3, 2));
    if (character && scan) return KeyCode{*character, *scan};
  }
  return std::nullopt;
}

std::span<const std::string> KeyNames() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> list;
    for (const auto& key : Table()) list.push_back(key.name);
    return list;
  }();
  return names;
}

std::optional<KeyCode> KeyForCharacter(char32_t character) {
  switch (character) {
    case U'\r':
    case U'\n':
      return KeyCode{0x0D, 0x1C};
    case U'\t':
      return KeyCode{0x09, 0x0F};
    case U'\b':
      return KeyCode{0x08, 0x0E};
    case U'\x1B':
      return KeyCode{0x1B, 0x01};
    default:
      break;
  }
  if (character >= 0x20 && character <= 0x7E) {
    const char c = static_cast<char>(character);
    return KeyCode{static_cast<std::uint8_t>(c), ScanOfCharacter(c)};
  }
  // Scan code 0 marks a character that no single key types. 0x7F falls between this range and the
  // printable one and gives nothing.
  if (character >= 0x80) {
    return KeyCode{Cp437FromUnicode(character).value_or(kMissingCharacter), 0};
  }
  return std::nullopt;
}

// Sets `length` even when no key results, so a caller can step past the character. An empty `text`
// makes at() throw.
std::optional<KeyCode> KeyForText(std::string_view text, std::size_t& length) {
  length = 1;
  const auto lead = static_cast<std::uint8_t>(text.at(0));
  if (lead < 0x80) return KeyForCharacter(lead);
  const Utf8Character character = DecodeUtf8(text);
  if (character.status != Utf8Character::Status::Complete) return KeyCode{lead, 0};
  length = character.length;
  return KeyForCharacter(character.value);
}

std::optional<KeyCode> ForStandardServices(KeyCode key) {
  // Must come before the 0x84 limit, which would drop these keys. Character 0x2F gets the main
  // slash key's scan code 0x35, any other the Enter key's 0x1C.
  if (key.scan == 0xE0) {
    return KeyCode{key.character, static_cast<std::uint8_t>(key.character == 0x2F ? 0x35 : 0x1C)};
  }
  if (key.scan > 0x84) return std::nullopt;
  // With scan code 0, 0xF0 and 0xE0 are typed characters of code page 437 and pass unchanged. With
  // a scan code, 0xF0 is dropped and 0xE0 becomes 0: Up goes from E0:48 to 00:48.
  if (key.character == 0xF0 && key.scan != 0) return std::nullopt;
  if (key.character == 0xE0 && key.scan != 0) return KeyCode{0, key.scan};
  return key;
}

}  // namespace vek
