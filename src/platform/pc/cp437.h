// Code page 437: the PC's character set, as the glyphs the adapter's font shows.
#pragma once

#include <cstdint>
#include <string>

namespace vek {

// The Unicode character that shows the glyph of a code-page-437 byte. The bytes 0x01 to 0x1F and
// 0x7F are their PC glyphs (smileys, arrows, the house), never control characters; 0x00 is a
// blank.
char32_t Cp437ToUnicode(std::uint8_t code);

// The same character as UTF-8, appended to `out`.
void AppendCp437AsUtf8(std::uint8_t code, std::string& out);

}  // namespace vek
