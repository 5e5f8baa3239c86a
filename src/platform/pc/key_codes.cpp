#include "platform/pc/key_codes.h"

namespace vek {
namespace {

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

}  // namespace

// The keyboard BIOS gives the Alt combination first, then Ctrl, then Shift.
std::optional<KeyCode> NamedKeyCode(NamedKey key, KeyModifiers mods) {
  const auto index = static_cast<std::size_t>(key);
  if (key <= NamedKey::F12) {
    const int row = mods.alt ? 3 : mods.ctrl ? 2 : mods.shift ? 1 : 0;
    return KeyCode{0x00, kFunctionScan[row][index]};
  }
  if (key <= NamedKey::Del) {
    const std::size_t i = index - static_cast<std::size_t>(NamedKey::Up);
    if (mods.alt) return KeyCode{0x00, kCursorScan[2][i]};
    return KeyCode{0xE0, kCursorScan[mods.ctrl ? 1 : 0][i]};
  }
  if (key == NamedKey::Center) {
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
    case 0x00:
      return {0x00, 0x03};  // Ctrl-@ (Ctrl-2, Ctrl-Space)
    case 0x09:
      return {0x09, 0x0F};  // Tab
    case 0x0D:
      return {0x0D, 0x1C};  // Enter
    case 0x1B:
      return {0x1B, 0x01};  // Esc
    case 0x1C:
      return {0x1C, 0x2B};  // Ctrl-Backslash
    case 0x1D:
      return {0x1D, 0x1B};  // Ctrl-]
    case 0x1E:
      return {0x1E, 0x07};  // Ctrl-^ (Ctrl-6)
    case 0x1F:
      return {0x1F, 0x0C};  // Ctrl-_ (Ctrl-minus)
    case 0x7F:
      return {0x08, 0x0E};  // Backspace, as terminals send it
    default:
      return {byte, LetterScan(static_cast<std::uint8_t>(byte + 0x40))};
  }
}

// The PC code of a printable character typed alone.
KeyCode PrintableKey(std::uint8_t c) { return {c, kPrintableScan[c - 0x20]}; }

// A byte typed with Alt (sent as Esc followed by the byte).
std::optional<KeyCode> AltKey(std::uint8_t c) {
  if (c >= '1' && c <= '9') return KeyCode{0x00, static_cast<std::uint8_t>(0x78 + (c - '1'))};
  switch (c) {
    case '0':
    case ')':
      return KeyCode{0x00, 0x81};
    case '-':
    case '_':
      return KeyCode{0x00, 0x82};
    case '=':
    case '+':
      return KeyCode{0x00, 0x83};
    case ' ':
      return KeyCode{0x20, 0x39};
    case 0x7F:
    case 0x08:
      return KeyCode{0x00, 0x0E};  // Alt-Backspace
    case 0x0D:
      return KeyCode{0x00, 0x1C};
    case 0x09:
      return KeyCode{0x00, 0xA5};
    case 0x1B:
      return KeyCode{0x00, 0x01};
    default:
      break;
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
std::optional<KeyCode> CharacterWithModifiers(std::uint32_t c, KeyModifiers mods) {
  if (c == 9) return NamedKeyCode(NamedKey::Tab, mods);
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
      case '2':
      case '@':
      case ' ':
        return KeyCode{0x00, 0x03};
      case '6':
      case '^':
        return KeyCode{0x1E, 0x07};
      case '-':
      case '_':
        return KeyCode{0x1F, 0x0C};
      case '[':
        return KeyCode{0x1B, 0x1A};
      case '\\':
        return KeyCode{0x1C, 0x2B};
      case ']':
        return KeyCode{0x1D, 0x1B};
      default:
        return std::nullopt;
    }
  }
  if (mods.shift && IsLetter(c)) return PrintableKey(static_cast<std::uint8_t>(byte & ~0x20));
  return PrintableKey(byte);
}

}  // namespace vek
