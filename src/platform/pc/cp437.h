// Code page 437: the PC's character set, as the glyphs the adapter's font shows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vek {

// The Unicode character that shows the glyph of a code-page-437 byte. The bytes 0x01 to 0x1F and
// 0x7F are their PC glyphs (smileys, arrows, the house), never control characters; 0x00 is a
// blank.
char32_t Cp437ToUnicode(std::uint8_t code);

// The same character as UTF-8, appended to `out`.
void AppendCp437AsUtf8(std::uint8_t code, std::string& out);

// The code whose glyph is the Unicode character `c`, for the characters outside ASCII (0x01 to
// 0x1F, 0x7F and 0x80 to 0xFF: the smileys, the accented letters, the box drawing); nothing for a
// character that code page 437 does not have, and for ASCII, which is its own code.
std::optional<std::uint8_t> Cp437FromUnicode(char32_t c);

// What stands for a character that code page 437 does not have: the small square, as terminals
// show a box for a character their font lacks. Not the question mark, which is a command (a tail
// of only "?" shows the usage listing).
inline constexpr std::uint8_t kMissingCharacter = 0xFE;

// One UTF-8 character at the start of `bytes`, in its shortest form and within Unicode (no
// surrogate). `Incomplete`: the bytes so far begin a character and end before it does.
struct Utf8Character {
  enum class Status : std::uint8_t { Complete, Invalid, Incomplete };
  Status status = Status::Invalid;
  char32_t value = 0;      // Complete: the character
  std::size_t length = 0;  // Complete: its bytes
};
Utf8Character DecodeUtf8(std::string_view bytes);

// Text typed on a UTF-8 host as the PC's bytes: ASCII as it is, each UTF-8 character as its code
// page 437 code or `kMissingCharacter`, and every byte that is not part of a UTF-8 character
// (Latin-1 text, a cut-off character) as it is.
std::string Cp437FromUtf8(std::string_view text);
// The same appended to `out`, stopping once `out` holds `limit` bytes: the rest of `text` is not
// looked at, so a long text costs only what is kept of it.
void AppendCp437FromUtf8(std::string_view text, std::size_t limit, std::string& out);

// The PC's bytes as UTF-8 text: ASCII (0x00 to 0x7F) as it is, each byte of the upper half as
// the character of its glyph (0x82 is é, 0xFE ■). The reverse of Cp437FromUtf8 for every
// character that code page 437 has.
std::string Utf8FromCp437(std::string_view bytes);

}  // namespace vek
