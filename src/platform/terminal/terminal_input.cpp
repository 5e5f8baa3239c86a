#include "platform/terminal/terminal_input.h"

#include <array>
#include <vector>

#include "platform/pc/cp437.h"

namespace vek {
namespace {

constexpr std::uint8_t kEsc = 0x1B;

// Scan codes of the US layout for the printable characters 0x20 to 0x7E.
constexpr std::uint8_t kPrintableScan[95] = {
    0x39, 0x02, 0x28, 0x04, 0x05, 0x06, 0x08, 0x28, 0x0A, 0x0B, 0x09, 0x0D, 0x33, 0x0C, 0x34, 0x35,
    0x0B, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x27, 0x27, 0x33, 0x0D, 0x34, 0x35,
    0x03, 0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31, 0x18,
    0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C, 0x1A, 0x2B, 0x1B, 0x07, 0x0C,
    0x29, 0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31, 0x18,
    0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C, 0x1A, 0x2B, 0x1B, 0x29,
};

std::uint8_t LetterScan(std::uint8_t letter) { return kPrintableScan[(letter | 0x20) - 0x20]; }
bool IsLetter(std::uint32_t c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }

struct Modifiers {
  bool shift = false;
  bool alt = false;
  bool ctrl = false;
};

// xterm's modifier parameter: 1 + shift + 2 alt + 4 ctrl (+ 8 meta, taken as Alt).
Modifiers ModifiersFromParameter(int parameter) {
  const int bits = parameter > 1 ? parameter - 1 : 0;
  return {(bits & 1) != 0, (bits & 2) != 0 || (bits & 8) != 0, (bits & 4) != 0};
}

enum class Named : std::uint8_t {
  F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
  Up, Down, Left, Right, Home, End, PgUp, PgDn, Ins, Del,
  Center, Tab,
};

constexpr std::uint8_t kFunctionScan[4][12] = {
    {0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x40, 0x41, 0x42, 0x43, 0x44, 0x85, 0x86},  // alone
    {0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5A, 0x5B, 0x5C, 0x5D, 0x87, 0x88},  // Shift
    {0x5E, 0x5F, 0x60, 0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67, 0x89, 0x8A},  // Ctrl
    {0x68, 0x69, 0x6A, 0x6B, 0x6C, 0x6D, 0x6E, 0x6F, 0x70, 0x71, 0x8B, 0x8C},  // Alt
};
// Up Down Left Right Home End PgUp PgDn Ins Del of the cursor block.
constexpr std::uint8_t kCursorScan[3][10] = {
    {0x48, 0x50, 0x4B, 0x4D, 0x47, 0x4F, 0x49, 0x51, 0x52, 0x53},  // alone or with Shift
    {0x8D, 0x91, 0x73, 0x74, 0x77, 0x75, 0x84, 0x76, 0x92, 0x93},  // Ctrl
    {0x98, 0xA0, 0x9B, 0x9D, 0x97, 0x9F, 0x99, 0xA1, 0xA2, 0xA3},  // Alt
};

// The keyboard BIOS gives the Alt combination first, then Ctrl, then Shift.
std::optional<KeyCode> NamedKey(Named key, Modifiers mods) {
  const auto index = static_cast<std::size_t>(key);
  if (key <= Named::F12) {
    const int row = mods.alt ? 3 : mods.ctrl ? 2 : mods.shift ? 1 : 0;
    return KeyCode{0x00, kFunctionScan[row][index]};
  }
  if (key <= Named::Del) {
    const std::size_t i = index - static_cast<std::size_t>(Named::Up);
    if (mods.alt) return KeyCode{0x00, kCursorScan[2][i]};
    return KeyCode{0xE0, kCursorScan[mods.ctrl ? 1 : 0][i]};
  }
  if (key == Named::Center) {
    if (mods.alt) return std::nullopt;
    return KeyCode{0x00, static_cast<std::uint8_t>(mods.ctrl ? 0x8F : 0x4C)};
  }
  // Tab.
  if (mods.alt) return KeyCode{0x00, 0xA5};
  if (mods.ctrl) return KeyCode{0x00, 0x94};
  if (mods.shift) return KeyCode{0x00, 0x0F};
  return KeyCode{0x09, 0x0F};
}

// A control byte typed as it is: Ctrl with a letter or a symbol, or one of the keys whose code is
// a control code.
KeyCode ControlByteKey(std::uint8_t byte) {
  switch (byte) {
    case 0x00: return {0x00, 0x03};  // Ctrl-@ (Ctrl-2, Ctrl-Space)
    case 0x09: return {0x09, 0x0F};  // Tab
    case 0x0D: return {0x0D, 0x1C};  // Enter
    case 0x1B: return {0x1B, 0x01};  // Esc
    case 0x1C: return {0x1C, 0x2B};  // Ctrl-Backslash
    case 0x1D: return {0x1D, 0x1B};  // Ctrl-]
    case 0x1E: return {0x1E, 0x07};  // Ctrl-^ (Ctrl-6)
    case 0x1F: return {0x1F, 0x0C};  // Ctrl-_ (Ctrl-minus)
    case 0x7F: return {0x08, 0x0E};  // Backspace, as terminals send it
    default: return {byte, LetterScan(static_cast<std::uint8_t>(byte + 0x40))};
  }
}

// The PC code of a printable character typed alone.
KeyCode PrintableKey(std::uint8_t c) { return {c, kPrintableScan[c - 0x20]}; }

// A byte typed with Alt (sent as Esc followed by the byte).
std::optional<KeyCode> AltKey(std::uint8_t c) {
  if (c >= '1' && c <= '9') return KeyCode{0x00, static_cast<std::uint8_t>(0x78 + (c - '1'))};
  switch (c) {
    case '0': case ')': return KeyCode{0x00, 0x81};
    case '-': case '_': return KeyCode{0x00, 0x82};
    case '=': case '+': return KeyCode{0x00, 0x83};
    case ' ': return KeyCode{0x20, 0x39};
    case 0x7F: case 0x08: return KeyCode{0x00, 0x0E};  // Alt-Backspace
    case 0x0D: return KeyCode{0x00, 0x1C};
    case 0x09: return KeyCode{0x00, 0xA5};
    case kEsc: return KeyCode{0x00, 0x01};
    default: break;
  }
  if (c >= 0x01 && c <= 0x1A) return KeyCode{0x00, LetterScan(static_cast<std::uint8_t>(c + 0x40))};
  if (c > 0x20 && c < 0x7F) {
    // Shifted digits are Alt with the digit's key, as on the PC keyboard.
    const std::uint8_t scan = kPrintableScan[c - 0x20];
    if (scan >= 0x02 && scan <= 0x0A) return KeyCode{0x00, static_cast<std::uint8_t>(0x76 + scan)};
    return KeyCode{0x00, scan};
  }
  return std::nullopt;
}

// A character with modifiers as the kitty keyboard protocol and xterm's modifyOtherKeys report it.
std::optional<KeyCode> CharacterWithModifiers(std::uint32_t c, Modifiers mods) {
  if (c == 9) return NamedKey(Named::Tab, mods);
  if (c == 27) return mods.alt ? KeyCode{0x00, 0x01} : KeyCode{0x1B, 0x01};
  if (c == 13) {
    if (mods.alt) return KeyCode{0x00, 0x1C};
    return mods.ctrl ? KeyCode{0x0A, 0x1C} : KeyCode{0x0D, 0x1C};
  }
  if (c == 127 || c == 8) {
    if (mods.alt) return KeyCode{0x00, 0x0E};
    return mods.ctrl ? KeyCode{0x7F, 0x0E} : KeyCode{0x08, 0x0E};
  }
  if (c < 0x20 || c > 0x7E) return std::nullopt;
  const auto byte = static_cast<std::uint8_t>(c);
  if (mods.alt) return AltKey(byte);
  if (mods.ctrl) {
    if (IsLetter(c)) return KeyCode{static_cast<std::uint8_t>(byte & 0x1F), LetterScan(byte)};
    switch (c) {
      case '2': case '@': case ' ': return KeyCode{0x00, 0x03};
      case '6': case '^': return KeyCode{0x1E, 0x07};
      case '-': case '_': return KeyCode{0x1F, 0x0C};
      case '[': return KeyCode{0x1B, 0x1A};
      case '\\': return KeyCode{0x1C, 0x2B};
      case ']': return KeyCode{0x1D, 0x1B};
      default: return std::nullopt;
    }
  }
  if (mods.shift && IsLetter(c)) return PrintableKey(static_cast<std::uint8_t>(byte & ~0x20));
  return PrintableKey(byte);
}

// "CSI n ~": VT220 and rxvt key numbers.
std::optional<Named> TildeKey(int number, Modifiers& mods) {
  switch (number) {
    case 1: case 7: return Named::Home;
    case 2: return Named::Ins;
    case 3: return Named::Del;
    case 4: case 8: return Named::End;
    case 5: return Named::PgUp;
    case 6: return Named::PgDn;
    case 11: return Named::F1;
    case 12: return Named::F2;
    case 13: return Named::F3;
    case 14: return Named::F4;
    case 15: return Named::F5;
    case 17: return Named::F6;
    case 18: return Named::F7;
    case 19: return Named::F8;
    case 20: return Named::F9;
    case 21: return Named::F10;
    case 23: return Named::F11;
    case 24: return Named::F12;
    default: break;
  }
  // rxvt and the Linux console send Shift-F3 to Shift-F10 as the VT220's F13 to F20.
  constexpr int kShifted[] = {25, 26, 28, 29, 31, 32, 33, 34};
  for (int i = 0; i < 8; ++i) {
    if (number == kShifted[i]) {
      mods.shift = true;
      return static_cast<Named>(static_cast<int>(Named::F3) + i);
    }
  }
  return std::nullopt;
}

// The final byte of "CSI 1 ; m X" and of SS3 forms.
std::optional<Named> LetterFinalKey(std::uint8_t final) {
  switch (final) {
    case 'A': return Named::Up;
    case 'B': return Named::Down;
    case 'C': return Named::Right;
    case 'D': return Named::Left;
    case 'H': return Named::Home;
    case 'F': return Named::End;
    case 'E': case 'G': return Named::Center;
    case 'P': return Named::F1;
    case 'Q': return Named::F2;
    case 'R': return Named::F3;
    case 'S': return Named::F4;
    default: return std::nullopt;
  }
}

TerminalInput KeyInput(KeyCode key) {
  TerminalInput input;
  input.kind = TerminalInput::Kind::Key;
  input.key = key;
  return input;
}

std::optional<TerminalInput> OptionalKey(std::optional<KeyCode> key) {
  if (!key) return std::nullopt;
  return KeyInput(*key);
}

// The numbers of a parameter string "a;b:c;d": the first number of each field, -1 when empty.
std::vector<int> Parameters(std::string_view text) {
  std::vector<int> result;
  int value = -1;
  bool inSubParameter = false;
  for (char ch : text) {
    if (ch == ';') {
      result.push_back(value);
      value = -1;
      inSubParameter = false;
    } else if (ch == ':') {
      inSubParameter = true;
    } else if (ch >= '0' && ch <= '9' && !inSubParameter) {
      value = value < 0 ? ch - '0' : value * 10 + (ch - '0');
      if (value > 100000) value = 100000;
    }
  }
  result.push_back(value);
  return result;
}

int ParameterOr(const std::vector<int>& parameters, std::size_t index, int fallback) {
  return index < parameters.size() && parameters[index] >= 0 ? parameters[index] : fallback;
}

}  // namespace

void TerminalInputDecoder::Feed(std::span<const std::uint8_t> bytes) {
  pending_.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  expired_ = false;
}

std::optional<TerminalInput> TerminalInputDecoder::Next() {
  for (;;) {
    // Throw away the rest of an overlong sequence.
    while (skipping_ != Skipping::None && !pending_.empty()) {
      const auto byte = static_cast<std::uint8_t>(pending_.front());
      if (skipping_ == Skipping::ControlSequence) {
        if (byte < 0x20) {
          skipping_ = Skipping::None;  // a control byte ends it and counts on its own
          break;
        }
        pending_.erase(0, 1);
        if (byte >= 0x40 && byte <= 0x7E) skipping_ = Skipping::None;
      } else {
        if (skipEscSeen_ && byte != '\\') {
          skipping_ = Skipping::None;  // an Esc that starts something else ends the string
          skipEscSeen_ = false;
          pending_.insert(pending_.begin(), static_cast<char>(kEsc));
          break;
        }
        pending_.erase(0, 1);
        if (skipEscSeen_ || byte == 0x07) {
          skipping_ = Skipping::None;
          skipEscSeen_ = false;
        } else {
          skipEscSeen_ = byte == kEsc;
        }
      }
    }
    if (skipping_ != Skipping::None) {
      if (expired_) skipping_ = Skipping::None;
      return std::nullopt;
    }
    if (pending_.empty()) return std::nullopt;

    std::optional<TerminalInput> item;
    std::size_t consumed = 0;
    if (ParseOne(item, consumed) == Parse::NeedMore) {
      if (!expired_) return std::nullopt;
      item = ResolveExpired();
      if (item) return item;
      continue;
    }
    pending_.erase(0, consumed);
    if (item) return item;
  }
}

std::optional<TerminalInput> TerminalInputDecoder::ResolveExpired() {
  const auto b0 = static_cast<std::uint8_t>(pending_[0]);
  if (b0 == kEsc && pending_.size() == 1) {
    pending_.clear();
    return KeyInput({0x1B, 0x01});
  }
  if (b0 == kEsc && pending_.size() >= 2 && static_cast<std::uint8_t>(pending_[1]) == kEsc) {
    pending_.erase(0, 1);
    return KeyInput({0x1B, 0x01});
  }
  if (b0 == kEsc && pending_.size() == 2) {
    // "Esc [" and its kind: Alt with that key, since no sequence followed.
    const auto b1 = static_cast<std::uint8_t>(pending_[1]);
    pending_.clear();
    return OptionalKey(AltKey(b1));
  }
  if (b0 >= 0x80) {
    // A character cut off: its first byte is typed as it is, the rest is decoded anew.
    pending_.erase(0, 1);
    return KeyInput({b0, 0x00});
  }
  pending_.clear();  // an unfinished sequence
  return std::nullopt;
}

// The first byte tells the parser's state: the start of a UTF-8 character, a plain byte, or Esc.
TerminalInputDecoder::Parse TerminalInputDecoder::ParseOne(std::optional<TerminalInput>& item,
                                                           std::size_t& consumed) {
  const auto b0 = static_cast<std::uint8_t>(pending_[0]);
  if (b0 >= 0x80) return ParseCharacter(item, consumed);
  if (b0 != kEsc) {
    consumed = 1;
    item = KeyInput(b0 >= 0x20 && b0 < 0x7F ? PrintableKey(b0) : ControlByteKey(b0));
    return Parse::Done;
  }
  return ParseEscape(item, consumed);
}

TerminalInputDecoder::Parse TerminalInputDecoder::ParseCharacter(
    std::optional<TerminalInput>& item, std::size_t& consumed) {
  const std::string_view p = pending_;
  const auto b0 = static_cast<std::uint8_t>(p[0]);
  // A UTF-8 character is the key of its PC code; a byte that is not part of one is typed as it
  // is, as with Alt and the keypad.
  const Utf8Character character = DecodeUtf8(p);
  if (character.status == Utf8Character::Status::Incomplete) return Parse::NeedMore;
  if (character.status == Utf8Character::Status::Invalid) {
    consumed = 1;
    item = KeyInput({b0, 0x00});
    return Parse::Done;
  }
  consumed = character.length;
  item = KeyInput({Cp437FromUnicode(character.value).value_or(kMissingCharacter), 0x00});
  return Parse::Done;
}

// After Esc: a sequence (an answer string, SS3 or CSI), a key with Alt, or, after the wait, the
// Esc key itself.
TerminalInputDecoder::Parse TerminalInputDecoder::ParseEscape(std::optional<TerminalInput>& item,
                                                              std::size_t& consumed) {
  const std::string_view p = pending_;
  const auto at = [&](std::size_t i) { return static_cast<std::uint8_t>(p[i]); };
  if (p.size() < 2) return Parse::NeedMore;
  std::size_t start = 1;
  bool alt = false;
  if (at(1) == kEsc) {
    // Esc Esc [ ... is a key with Alt in terminals that send Alt as an Esc prefix.
    if (p.size() < 3) return Parse::NeedMore;
    if (at(2) != '[' && at(2) != 'O') {
      consumed = 1;
      item = KeyInput({0x1B, 0x01});
      return Parse::Done;
    }
    start = 2;
    alt = true;
  }
  const auto introducer = at(start);

  if (introducer == '_') return ParseStringReply(start, item, consumed);
  if (introducer == 'O') return ParseSs3(start, alt, item, consumed);
  if (introducer == '[') return ParseCsi(start, alt, item, consumed);
  // Esc followed by a key: that key with Alt.
  consumed = 2;
  if (introducer >= 0x80) {
    consumed = 1;
    item = KeyInput({0x1B, 0x01});
  } else {
    item = OptionalKey(AltKey(introducer));
  }
  return Parse::Done;
}

// APC from `start` (the '_'): only the kitty graphics answer "Esc _ G ... Esc \" is expected.
TerminalInputDecoder::Parse TerminalInputDecoder::ParseStringReply(
    std::size_t start, std::optional<TerminalInput>& item, std::size_t& consumed) {
  const std::string_view p = pending_;
  const auto at = [&](std::size_t i) { return static_cast<std::uint8_t>(p[i]); };
  if (p.size() < start + 2) return Parse::NeedMore;
  if (at(start + 1) != 'G') {
    consumed = start + 1;
    item = OptionalKey(AltKey('_'));
    return Parse::Done;
  }
  for (std::size_t i = start + 2; i < p.size(); ++i) {
    if (at(i) == 0x07 || (at(i) == kEsc && i + 1 < p.size() && at(i + 1) == '\\')) {
      TerminalInput reply;
      reply.kind = TerminalInput::Kind::KittyGraphicsReply;
      reply.kittyOk = p.substr(start + 2, i - start - 2).find(";OK") != std::string_view::npos;
      item = reply;
      consumed = at(i) == 0x07 ? i + 1 : i + 2;
      return Parse::Done;
    }
    if (at(i) == kEsc && i + 1 < p.size()) {
      consumed = i;  // another sequence starts: the answer was cut off
      return Parse::Done;
    }
  }
  if (p.size() > kMaxSequenceBytes) {
    skipping_ = Skipping::String;
    skipEscSeen_ = at(p.size() - 1) == kEsc;
    consumed = p.size();
    return Parse::Done;
  }
  return Parse::NeedMore;
}

// SS3 from `start` (the 'O'): a key of the application modes, with a modifier digit perhaps.
TerminalInputDecoder::Parse TerminalInputDecoder::ParseSs3(std::size_t start, bool alt,
                                                           std::optional<TerminalInput>& item,
                                                           std::size_t& consumed) {
  const std::string_view p = pending_;
  const auto at = [&](std::size_t i) { return static_cast<std::uint8_t>(p[i]); };
  std::size_t i = start + 1;
  int modifier = 1;
  while (i < p.size() && at(i) >= '0' && at(i) <= '9') {
    modifier = at(i) - '0';
    ++i;
  }
  if (i >= p.size()) return Parse::NeedMore;
  consumed = i + 1;
  Modifiers mods = ModifiersFromParameter(modifier);
  mods.alt = mods.alt || alt;
  const auto final = at(i);
  if (const auto named = LetterFinalKey(final)) {
    item = OptionalKey(NamedKey(*named, mods));
  } else if (final == 'M') {
    item = KeyInput({0x0D, 0x1C});
  } else if (final == 'I') {
    item = OptionalKey(NamedKey(Named::Tab, mods));
  } else if (final >= 'j' && final <= 'y') {
    item = KeyInput(PrintableKey(static_cast<std::uint8_t>("*+,-./0123456789"[final - 'j'])));
  } else if (final == 'X') {
    item = KeyInput(PrintableKey('='));
  } else if (final < 0x20) {
    consumed = i;  // not a sequence after all
  }
  return Parse::Done;
}

// CSI from `start` (the '['): keys, and the answers to the cursor and attribute queries.
TerminalInputDecoder::Parse TerminalInputDecoder::ParseCsi(std::size_t start, bool alt,
                                                           std::optional<TerminalInput>& item,
                                                           std::size_t& consumed) {
  const std::string_view p = pending_;
  const auto at = [&](std::size_t i) { return static_cast<std::uint8_t>(p[i]); };
  std::size_t i = start + 1;
  if (i >= p.size()) return Parse::NeedMore;
  if (at(i) == '[') {
    // The Linux console's F1 to F5: Esc [ [ A to E.
    if (i + 1 >= p.size()) return Parse::NeedMore;
    consumed = i + 2;
    const auto final = at(i + 1);
    if (final >= 'A' && final <= 'E') {
      Modifiers mods;
      mods.alt = alt;
      item = OptionalKey(NamedKey(static_cast<Named>(final - 'A'), mods));
    }
    return Parse::Done;
  }
  std::uint8_t marker = 0;
  if (at(i) >= '<' && at(i) <= '?') marker = at(i++);
  const std::size_t parametersStart = i;
  while (i < p.size() && at(i) >= 0x30 && at(i) <= 0x3F) ++i;
  const std::size_t parametersEnd = i;
  bool intermediates = false;
  // rxvt ends its shifted keys with '$', which is otherwise an intermediate byte.
  while (i < p.size() && at(i) >= 0x20 && at(i) <= 0x2F && (at(i) != '$' || marker != 0)) {
    intermediates = true;
    ++i;
  }
  if (i >= p.size()) {
    if (p.size() > kMaxSequenceBytes) {
      skipping_ = Skipping::ControlSequence;
      consumed = p.size();
      return Parse::Done;
    }
    return Parse::NeedMore;
  }
  const auto final = at(i);
  if (final < 0x20 || final == 0x7F) {
    consumed = i;  // a control byte cuts the sequence short; it counts on its own
    return Parse::Done;
  }
  consumed = i + 1;
  if (final > 0x7E || i > kMaxSequenceBytes) return Parse::Done;
  const auto parameters = Parameters(p.substr(parametersStart, parametersEnd - parametersStart));
  item = CsiItem(marker, intermediates, final, parameters, alt);
  return Parse::Done;
}

// What a complete control sequence stands for: a key, an answer to a query, or nothing.
std::optional<TerminalInput> TerminalInputDecoder::CsiItem(std::uint8_t marker,
                                                           bool intermediates, std::uint8_t final,
                                                           const std::vector<int>& parameters,
                                                           bool alt) const {
  std::optional<TerminalInput> item;

  if (marker == '?' && final == 'c') {
    TerminalInput answer;
    answer.kind = TerminalInput::Kind::DeviceAttributes;
    for (int value : parameters) answer.sixel = answer.sixel || value == 4;
    item = answer;
    return item;
  }
  if (marker != 0 || intermediates) return item;  // mouse, focus and other reports

  Modifiers mods;
  if (final == '~' || final == '$' || final == '^' || final == '@') {
    const int number = ParameterOr(parameters, 0, 0);
    mods = ModifiersFromParameter(ParameterOr(parameters, 1, 1));
    if (final == '$') mods.shift = true;                  // rxvt: Shift
    if (final == '^') mods.ctrl = true;                   // rxvt: Ctrl
    if (final == '@') mods.ctrl = mods.shift = true;      // rxvt: Ctrl-Shift
    mods.alt = mods.alt || alt;
    if (number == 27 && final == '~') {
      // xterm's modifyOtherKeys: CSI 27 ; modifier ; character ~
      item = OptionalKey(CharacterWithModifiers(
          static_cast<std::uint32_t>(ParameterOr(parameters, 2, 0)), mods));
      return item;
    }
    if (const auto named = TildeKey(number, mods)) item = OptionalKey(NamedKey(*named, mods));
    return item;
  }
  if (final == 'u') {
    // The kitty keyboard protocol: CSI code ; modifier u
    mods = ModifiersFromParameter(ParameterOr(parameters, 1, 1));
    mods.alt = mods.alt || alt;
    item = OptionalKey(
        CharacterWithModifiers(static_cast<std::uint32_t>(ParameterOr(parameters, 0, 0)), mods));
    return item;
  }
  if (final == 'R' && expectingCursorReport_ && parameters.size() == 2 && !alt) {
    TerminalInput report;
    report.kind = TerminalInput::Kind::CursorPosition;
    report.row = ParameterOr(parameters, 0, 1);
    report.column = ParameterOr(parameters, 1, 1);
    item = report;
    return item;
  }
  mods = ModifiersFromParameter(ParameterOr(parameters, 1, 1));
  mods.alt = mods.alt || alt;
  if (final == 'Z') {
    mods.shift = true;
    item = OptionalKey(NamedKey(Named::Tab, mods));
  } else if (const auto named = LetterFinalKey(final)) {
    item = OptionalKey(NamedKey(*named, mods));
  }
  return item;
}

}  // namespace vek
