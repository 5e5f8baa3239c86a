/*
 * Turns one waiting key, or one byte of redirected standard input, into a short text for the
 * caller. OpenKeyboard settles which keyboard services the run uses, and both PollKey and
 * SkipEmptyPolls follow that choice, so it has to run before them.
 */
#include "console/key_poll.h"

namespace vek {
namespace {

constexpr std::uint8_t kEnhancedKeyboardFlag = 0x10;  // bit 4 of 0x0040:0x0096

}  // namespace

bool IsReportedScanCode(std::uint8_t scan) {
  // Ctrl-2, Shift-Tab, Alt with a letter, F1 to F10, the cursor keys, and everything from End up
  // to Alt-F12.
  return scan == 0x03 || (scan >= 0x0F && scan <= 0x19) || (scan >= 0x1E && scan <= 0x26) ||
         (scan >= 0x2C && scan <= 0x32) || (scan >= 0x3B && scan <= 0x44) ||
         (scan >= 0x47 && scan <= 0x49) || scan == 0x4B || scan == 0x4D ||
         (scan >= 0x4F && scan <= 0x8C);
}

KeyPoll::KeyPoll(Machine& machine, StringSpace& strings) : machine_(machine), strings_(strings) {}

void KeyPoll::OpenKeyboard() {
  const std::uint8_t model = machine_.MachineModel();
  // Model bytes 0xFD and 0xFF are ruled out, and for them the flag byte below is not read at all.
  const bool modelHasEnhancedBios = model <= 0xFC || model == 0xFE;
  enhancedKeyboard_ =
      modelHasEnhancedBios && (machine_.ReadBiosData(kBiosKeyboardFlags3) & kEnhancedKeyboardFlag);
}

std::uint64_t KeyPoll::SkipEmptyPolls(std::uint64_t limit) {
  if (InputRedirected()) return 0;
  return machine_.RepeatKeyWaiting(
      enhancedKeyboard_ ? KeyboardServices::Enhanced : KeyboardServices::Standard, limit);
}

Text KeyPoll::PollKey() {
  if (InputRedirected()) {
    const std::optional<std::uint8_t> byte = machine_.ReadStandardInput();
    if (!byte) {
      inputEnded_ = true;
      return Text{};
    }
    const char c = static_cast<char>(*byte);
    return strings_.Make(std::string_view(&c, 1));
  }
  const KeyboardServices services =
      enhancedKeyboard_ ? KeyboardServices::Enhanced : KeyboardServices::Standard;
  while (machine_.KeyWaiting(services)) {
    const KeyCode key = machine_.ReadKey(services);
    if (key.character == 0 && key.scan == 0) continue;  // Ctrl-Break is dropped
    // The enhanced services mark the separate cursor keys with 0xE0 instead of 0, so Up arrives as
    // 0xE0, 0x48 and leaves as 0x00, 0x48. With the standard services 0xE0 is an ordinary
    // character.
    const bool cursorBlock = enhancedKeyboard_ && (key.character == 0xE0 || key.character == 0xF0);
    if (key.character == 0 || cursorBlock) {
      // The key has already been taken from the buffer, so it is lost, and the poll ends empty
      // even if another key waits behind it.
      if (!IsReportedScanCode(key.scan)) return Text{};
      const char pair[2] = {0, static_cast<char>(key.scan)};
      return strings_.Make(std::string_view(pair, 2));
    }
    if (key.character == 0xFD) return Text{};
    const char c = static_cast<char>(key.character);
    return strings_.Make(std::string_view(&c, 1));
  }
  return Text{};
}

}  // namespace vek
