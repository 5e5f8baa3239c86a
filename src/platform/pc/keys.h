// The names of PC keys and the character and scan codes the keyboard BIOS gives for them (US
// layout), as vekscreen's key and type commands and the terminal back end spell them.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/machine.h"
#include "platform/pc/machine_record.h"

namespace vek {

// The key a name stands for: one of KeyNames() (also in any mix of upper and lower case), a
// single printable character ("a", "A", "!", or one UTF-8 character such as "é", typed as
// KeyForCharacter types it), or a raw code "CC:SS" in hexadecimal. With
// the enhanced keyboard the keys of the separate cursor block (Up, Ctrl-Home, Del ...) have the
// character code 0xE0, as the enhanced keyboard services give them; otherwise 0x00.
std::optional<KeyCode> KeyFromName(std::string_view name, KeyboardKind keyboard);

// Every key name, in a fixed order: Enter Esc Backspace Tab Space, F1 to F12 with their Shift-,
// Ctrl- and Alt- forms, the cursor keys and their Ctrl- forms, Alt-A to Alt-Z, Alt-0 to Alt-9,
// Alt-Backspace, Ctrl-A to Ctrl-Z, Ctrl-Break, Shift-Tab, Center.
std::span<const std::string> KeyNames();

// The key that types `character`: printable ASCII with its key (and Shift where the US layout
// needs it), CR and LF as Enter, TAB, BS and ESC as their keys, and every character outside ASCII
// as typed with Alt and the keypad: its code page 437 code (Cp437FromUnicode: é, ░, ☺ ...), or
// kMissingCharacter for one the PC lacks (€), with scan code 0, as the terminal gives typed text.
// Nothing for the other ASCII controls.
std::optional<KeyCode> KeyForCharacter(char32_t character);

// The key that types the character at the start of `text` (not empty), which is `length` bytes
// long: a UTF-8 character as KeyForCharacter types it, and a byte that begins no UTF-8 character
// as its own code with scan code 0 (as Cp437FromUtf8 passes it on).
std::optional<KeyCode> KeyForText(std::string_view text, std::size_t& length);

// What the standard keyboard services (00h, 01h) make of a key in the buffer: the enhanced
// keyboard's separate cursor block reads as the keypad, its own keypad keys as the main ones, and
// keys that the 84-key keyboard does not have are thrown away (empty).
std::optional<KeyCode> ForStandardServices(KeyCode key);

}  // namespace vek
