// The codes the keyboard BIOS gives for keys typed with their modifiers (US layout, the enhanced
// keyboard): the function keys, the cursor block, the control bytes, the printable characters
// and Alt with any of them. Whoever reads a keyboard (the terminal's escape sequences) says which
// key and which modifiers; these say what the PC makes of them.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/machine.h"

namespace vek {

struct KeyModifiers {
  bool shift = false;
  bool alt = false;
  bool ctrl = false;
};

// The keys that have a name rather than a character, in this order.
enum class NamedKey : std::uint8_t {
  F1,
  F2,
  F3,
  F4,
  F5,
  F6,
  F7,
  F8,
  F9,
  F10,
  F11,
  F12,
  Up,
  Down,
  Left,
  Right,
  Home,
  End,
  PgUp,
  PgDn,
  Ins,
  Del,
  Center,
  Tab,
};

// A named key with modifiers; the keyboard BIOS gives the Alt combination first, then Ctrl, then
// Shift. The cursor block's keys have the character code 0xE0. Empty for a combination the PC
// keyboard does not give (Alt with the keypad's centre).
std::optional<KeyCode> NamedKeyCode(NamedKey key, KeyModifiers mods);

// A control byte typed as it is: Ctrl with a letter or a symbol, or one of the keys whose code is
// a control code (Tab, Enter, Esc; 0x7F is Backspace, as terminals send it).
KeyCode ControlByteKey(std::uint8_t byte);

// The PC code of a printable character (0x20 to 0x7E) typed alone.
KeyCode PrintableKey(std::uint8_t c);

// A byte typed with Alt; empty when Alt with it gives no key.
std::optional<KeyCode> AltKey(std::uint8_t c);

// A character (Unicode) with modifiers; empty for one the keyboard does not type so.
std::optional<KeyCode> CharacterWithModifiers(std::uint32_t c, KeyModifiers mods);

}  // namespace vek
