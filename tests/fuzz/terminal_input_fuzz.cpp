// The terminal input decoder on arbitrary bytes. The first byte chooses how the rest arrives:
// bits 0 to 3 the size of each read (1 to 16 bytes), bit 4 whether the Esc wait runs out after
// every read, bit 5 whether a cursor report is expected. The decoder must never crash, must take
// at least one byte for every item it yields (so it cannot loop), must keep no more than its limit,
// and every key it yields must be a pair that the PC keyboard gives.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "platform/terminal/terminal_input.h"

namespace {

[[noreturn]] void Fail(const char* what, vek::KeyCode key) {
  std::fprintf(stderr, "%s: %02X:%02X\n", what, key.character, key.scan);
  std::abort();
}

void CheckKey(vek::KeyCode key) {
  const std::uint8_t c = key.character;
  const std::uint8_t s = key.scan;
  if (c == 0x00) {
    // An extended key: a scan code of a key, never the Ctrl-Break pair 0, 0.
    if (s == 0x00 || s > 0xA5) Fail("extended key without a key's scan code", key);
  } else if (c == 0xE0 && s != 0x00) {
    // The separate cursor block, alone or with Ctrl (0xE0 with scan code 0 is the character
    // alpha, as typed with Alt and the keypad).
    static constexpr std::uint8_t kCursorBlock[] = {0x47, 0x48, 0x49, 0x4B, 0x4D, 0x4F, 0x50,
                                                    0x51, 0x52, 0x53, 0x73, 0x74, 0x75, 0x76,
                                                    0x77, 0x84, 0x8D, 0x91, 0x92, 0x93};
    bool known = false;
    for (std::uint8_t k : kCursorBlock) known = known || k == s;
    if (!known) Fail("cursor-block key with a foreign scan code", key);
  } else if (c >= 0x20 && c < 0x7F) {
    if (s == 0x00 || s > 0x39) Fail("printable character without its key", key);
  } else if (c < 0x20 || c == 0x7F) {
    // A control code comes with its key's scan code, or with 0 as a glyph typed with Alt and
    // the keypad (a smiley from the terminal's UTF-8).
    if (s > 0x39) Fail("control code with a foreign scan code", key);
  } else if (s != 0x00 && c != 0xE0) {
    Fail("code-page-437 character with a scan code", key);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t chunk = (data[0] & 0x0F) + 1;
  const bool expire = (data[0] & 0x10) != 0;
  vek::TerminalInputDecoder decoder;
  decoder.SetExpectingCursorReport((data[0] & 0x20) != 0);
  std::size_t fed = 0;
  std::size_t items = 0;
  const auto drain = [&] {
    while (const auto item = decoder.Next()) {
      if (++items > fed) {
        std::fprintf(stderr, "more items than bytes\n");
        std::abort();
      }
      if (item->kind == vek::TerminalInput::Kind::Key) CheckKey(item->key);
    }
  };
  for (std::size_t at = 1; at < size; at += chunk) {
    const std::size_t n = at + chunk <= size ? chunk : size - at;
    decoder.Feed(std::span<const std::uint8_t>(data + at, n));
    fed += n;
    drain();
    if (expire) {
      decoder.Expire();
      drain();
    }
  }
  decoder.Expire();
  drain();
  // A second wait takes whatever the first one left (a lone Esc after an Esc Esc pair).
  decoder.Expire();
  drain();
  if (decoder.Incomplete()) {
    std::fprintf(stderr, "bytes kept after the wait ran out\n");
    std::abort();
  }
  return 0;
}
