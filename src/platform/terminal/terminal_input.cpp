#include "platform/terminal/terminal_input.h"

#include <array>
#include <vector>

#include "platform/pc/cp437.h"
#include "platform/pc/key_codes.h"
#include "platform/terminal/query_answers.h"

namespace vek {
namespace {

constexpr std::uint8_t kEsc = 0x1B;

// xterm's modifier parameter: 1 + shift + 2 alt + 4 ctrl (+ 8 meta, taken as Alt).
KeyModifiers ModifiersFromParameter(int parameter) {
  const int bits = parameter > 1 ? parameter - 1 : 0;
  return {(bits & 1) != 0, (bits & 2) != 0 || (bits & 8) != 0, (bits & 4) != 0};
}

// "CSI n ~": VT220 and rxvt key numbers.
std::optional<NamedKey> TildeKey(int number, KeyModifiers& mods) {
  switch (number) {
    case 1:
    case 7:
      return NamedKey::Home;
    case 2:
      return NamedKey::Ins;
    case 3:
      return NamedKey::Del;
    case 4:
    case 8:
      return NamedKey::End;
    case 5:
      return NamedKey::PgUp;
    case 6:
      return NamedKey::PgDn;
    case 11:
      return NamedKey::F1;
    case 12:
      return NamedKey::F2;
    case 13:
      return NamedKey::F3;
    case 14:
      return NamedKey::F4;
    case 15:
      return NamedKey::F5;
    case 17:
      return NamedKey::F6;
    case 18:
      return NamedKey::F7;
    case 19:
      return NamedKey::F8;
    case 20:
      return NamedKey::F9;
    case 21:
      return NamedKey::F10;
    case 23:
      return NamedKey::F11;
    case 24:
      return NamedKey::F12;
    default:
      break;
  }
  // rxvt and the Linux console send Shift-F3 to Shift-F10 as the VT220's F13 to F20.
  constexpr int kShifted[] = {25, 26, 28, 29, 31, 32, 33, 34};
  for (int i = 0; i < 8; ++i) {
    if (number == kShifted[i]) {
      mods.shift = true;
      return static_cast<NamedKey>(static_cast<int>(NamedKey::F3) + i);
    }
  }
  return std::nullopt;
}

// The final byte of "CSI 1 ; m X" and of SS3 forms.
std::optional<NamedKey> LetterFinalKey(std::uint8_t final) {
  switch (final) {
    case 'A':
      return NamedKey::Up;
    case 'B':
      return NamedKey::Down;
    case 'C':
      return NamedKey::Right;
    case 'D':
      return NamedKey::Left;
    case 'H':
      return NamedKey::Home;
    case 'F':
      return NamedKey::End;
    case 'E':
    case 'G':
      return NamedKey::Center;
    case 'P':
      return NamedKey::F1;
    case 'Q':
      return NamedKey::F2;
    case 'R':
      return NamedKey::F3;
    case 'S':
      return NamedKey::F4;
    default:
      return std::nullopt;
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

TerminalInputDecoder::Parse TerminalInputDecoder::ParseCharacter(std::optional<TerminalInput>& item,
                                                                 std::size_t& consumed) {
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

  if (introducer == '_' || introducer == 'P') return ParseStringReply(start, item, consumed);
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

// APC or DCS from `start` (the '_' or the 'P'): only the answers to the queries are expected,
// the kitty graphics answer "Esc _ G ... Esc \" and XTVERSION's "Esc P > | name Esc \". Anything
// else is Alt with the introducer's key.
TerminalInputDecoder::Parse TerminalInputDecoder::ParseStringReply(
    std::size_t start, std::optional<TerminalInput>& item, std::size_t& consumed) {
  const std::string_view p = pending_;
  const auto at = [&](std::size_t i) { return static_cast<std::uint8_t>(p[i]); };
  const bool version = at(start) == 'P';
  const std::string_view prefix = version ? ">|" : "G";
  for (std::size_t k = 0; k < prefix.size(); ++k) {
    if (p.size() < start + 2 + k) return Parse::NeedMore;
    if (p[start + 1 + k] != prefix[k]) {
      consumed = start + 1;
      item = OptionalKey(AltKey(at(start)));
      return Parse::Done;
    }
  }
  const std::size_t body = start + 1 + prefix.size();
  for (std::size_t i = body; i < p.size(); ++i) {
    // BEL ends kitty's answer in some terminals; a DCS ends at ST alone.
    if ((at(i) == 0x07 && !version) || (at(i) == kEsc && i + 1 < p.size() && at(i + 1) == '\\')) {
      TerminalInput reply;
      const std::string_view text = p.substr(body, i - body);
      if (version) {
        reply.kind = TerminalInput::Kind::TerminalVersion;
        reply.text = std::string(text);
      } else {
        reply.kind = TerminalInput::Kind::KittyGraphicsReply;
        reply.kittyOk = text.find(";OK") != std::string_view::npos;
      }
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
  KeyModifiers mods = ModifiersFromParameter(modifier);
  mods.alt = mods.alt || alt;
  const auto final = at(i);
  if (const auto named = LetterFinalKey(final)) {
    item = OptionalKey(NamedKeyCode(*named, mods));
  } else if (final == 'M') {
    item = KeyInput({0x0D, 0x1C});
  } else if (final == 'I') {
    item = OptionalKey(NamedKeyCode(NamedKey::Tab, mods));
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
      KeyModifiers mods;
      mods.alt = alt;
      item = OptionalKey(NamedKeyCode(static_cast<NamedKey>(final - 'A'), mods));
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
std::optional<TerminalInput> TerminalInputDecoder::CsiItem(std::uint8_t marker, bool intermediates,
                                                           std::uint8_t final,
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
  if (const auto size = SizeAnswer(marker, intermediates, final, parameters)) return size;
  if (marker != 0 || intermediates) return item;  // mouse, focus and other reports

  KeyModifiers mods;
  if (final == '~' || final == '$' || final == '^' || final == '@') {
    const int number = ParameterOr(parameters, 0, 0);
    mods = ModifiersFromParameter(ParameterOr(parameters, 1, 1));
    if (final == '$') mods.shift = true;              // rxvt: Shift
    if (final == '^') mods.ctrl = true;               // rxvt: Ctrl
    if (final == '@') mods.ctrl = mods.shift = true;  // rxvt: Ctrl-Shift
    mods.alt = mods.alt || alt;
    if (number == 27 && final == '~') {
      // xterm's modifyOtherKeys: CSI 27 ; modifier ; character ~
      item = OptionalKey(
          CharacterWithModifiers(static_cast<std::uint32_t>(ParameterOr(parameters, 2, 0)), mods));
      return item;
    }
    if (const auto named = TildeKey(number, mods)) item = OptionalKey(NamedKeyCode(*named, mods));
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
    item = OptionalKey(NamedKeyCode(NamedKey::Tab, mods));
  } else if (const auto named = LetterFinalKey(final)) {
    item = OptionalKey(NamedKeyCode(*named, mods));
  }
  return item;
}

}  // namespace vek
