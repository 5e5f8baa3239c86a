// Build-time generator: turns console fonts (PSF, gzip-compressed or not) into the C++ data behind
// platform/pc/font.h.
//
//   fontgen OUT.cpp FONT8X16 FONT8X8 [FALLBACK8X8 ...]
//
// The 8x16 font is the PC's own code-page-437 font: a glyph is taken by the Unicode character of
// its code when the font's table has it, else by its position. The 8x8 glyphs are chosen by Unicode
// character through each font's table, trying the fonts in order; a code none of them has gets the
// 8x16 glyph squeezed to eight rows (see Squeeze). What came from where is written as a comment
// into OUT.cpp.
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/pc/cp437.h"

namespace {

struct Font {
  std::string path;
  unsigned height = 0;  // rows per glyph; each row is one byte (8 pixels wide)
  std::vector<std::vector<std::uint8_t>> glyphs;
  std::map<char32_t, unsigned> byCharacter;  // the first glyph the table names for a character
};

std::vector<std::uint8_t> ReadGzip(const std::string& path) {
  gzFile file = gzopen(path.c_str(), "rb");  // also reads a file that is not compressed
  if (file == nullptr) throw std::runtime_error(path + ": cannot open");
  std::vector<std::uint8_t> data;
  std::uint8_t buffer[16384];
  int got;
  while ((got = gzread(file, buffer, sizeof buffer)) > 0)
    data.insert(data.end(), buffer, buffer + got);
  const bool failed = got < 0;
  gzclose(file);
  if (failed) throw std::runtime_error(path + ": corrupt gzip data");
  return data;
}

std::uint32_t Le32(const std::vector<std::uint8_t>& d, std::size_t at) {
  return d[at] | d[at + 1] << 8 | d[at + 2] << 16 | std::uint32_t{d[at + 3]} << 24;
}

void AddCharacter(Font& font, char32_t character, unsigned glyph) {
  font.byCharacter.emplace(character, glyph);  // keeps the first glyph named
}

// PSF version 1: 4-byte header; the table is UCS-2 little-endian, 0xFFFE starts a sequence (which
// is not a single character and is skipped), 0xFFFF ends a glyph's entry.
void ParsePsf1(const std::vector<std::uint8_t>& d, Font& font) {
  const unsigned mode = d[2];
  font.height = d[3];
  const unsigned count = (mode & 0x01) ? 512 : 256;
  std::size_t at = 4;
  if (d.size() < at + std::size_t{count} * font.height)
    throw std::runtime_error(font.path + ": short glyph data");
  for (unsigned g = 0; g < count; ++g, at += font.height)
    font.glyphs.emplace_back(d.begin() + at, d.begin() + at + font.height);
  if ((mode & 0x06) == 0) return;
  for (unsigned g = 0; g < count && at + 1 < d.size(); ++g) {
    bool inSequence = false;
    for (; at + 1 < d.size(); at += 2) {
      const unsigned value = d[at] | d[at + 1] << 8;
      if (value == 0xFFFF) break;
      if (value == 0xFFFE) inSequence = true;
      else if (!inSequence) AddCharacter(font, value, g);
    }
    at += 2;
  }
}

// PSF version 2: 32-byte header; the table is UTF-8, 0xFE starts a sequence, 0xFF ends an entry.
void ParsePsf2(const std::vector<std::uint8_t>& d, Font& font) {
  if (d.size() < 32) throw std::runtime_error(font.path + ": short header");
  const std::uint32_t headerSize = Le32(d, 8), flags = Le32(d, 12), count = Le32(d, 16),
                      bytesPerGlyph = Le32(d, 20), height = Le32(d, 24), width = Le32(d, 28);
  if (width != 8 || bytesPerGlyph != height)
    throw std::runtime_error(font.path + ": not 8 pixels wide");
  font.height = height;
  std::size_t at = headerSize;
  if (d.size() < at + std::size_t{count} * bytesPerGlyph)
    throw std::runtime_error(font.path + ": short glyph data");
  for (unsigned g = 0; g < count; ++g, at += bytesPerGlyph)
    font.glyphs.emplace_back(d.begin() + at, d.begin() + at + bytesPerGlyph);
  if ((flags & 1) == 0) return;
  for (unsigned g = 0; g < count && at < d.size(); ++g) {
    bool inSequence = false;
    while (at < d.size() && d[at] != 0xFF) {
      if (d[at] == 0xFE) {
        inSequence = true;
        ++at;
        continue;
      }
      char32_t c = d[at];
      int more = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
      c &= more == 3 ? 0x07 : more == 2 ? 0x0F : more == 1 ? 0x1F : 0x7F;
      for (++at; more > 0 && at < d.size(); --more, ++at) c = c << 6 | (d[at] & 0x3F);
      if (!inSequence) AddCharacter(font, c, g);
    }
    ++at;
  }
}

Font LoadFont(const std::string& path) {
  Font font;
  font.path = path;
  const std::vector<std::uint8_t> d = ReadGzip(path);
  if (d.size() >= 4 && d[0] == 0x36 && d[1] == 0x04) ParsePsf1(d, font);
  else if (d.size() >= 4 && d[0] == 0x72 && d[1] == 0xB5 && d[2] == 0x4A && d[3] == 0x86)
    ParsePsf2(d, font);
  else throw std::runtime_error(path + ": not a PSF font");
  if (font.glyphs.size() < 256) throw std::runtime_error(path + ": fewer than 256 glyphs");
  return font;
}

// An 8x16 glyph in eight rows: every other row (the odd ones first, then the even ones) when no
// pixel of a dropped row is lost, that is when a kept neighbour row covers it; otherwise each pair
// of rows merged into one, so that a thin stroke on a dropped row (the middle bar of U+2261)
// survives.
std::vector<std::uint8_t> Squeeze(const std::vector<std::uint8_t>& tall) {
  for (unsigned phase : {1u, 0u}) {
    bool loses = false;
    for (unsigned row = 1 - phase; row < 16; row += 2) {
      const unsigned above = row > 0 ? tall[row - 1] : 0, below = row < 15 ? tall[row + 1] : 0;
      if (tall[row] & ~(above | below)) loses = true;
    }
    if (loses) continue;
    std::vector<std::uint8_t> rows;
    for (unsigned row = phase; row < 16; row += 2) rows.push_back(tall[row]);
    return rows;
  }
  std::vector<std::uint8_t> rows;
  for (unsigned row = 0; row < 16; row += 2) rows.push_back(tall[row] | tall[row + 1]);
  return rows;
}

std::string BaseName(const std::string& path) { return path.substr(path.find_last_of('/') + 1); }

void WriteTable(std::ofstream& out, const char* name, unsigned height,
                const std::vector<std::vector<std::uint8_t>>& glyphs) {
  out << "alignas(16) constexpr std::uint8_t " << name << "[256][" << height << "] = {\n";
  char hex[8];
  for (unsigned code = 0; code < 256; ++code) {
    out << "    {";
    for (unsigned row = 0; row < height; ++row) {
      std::snprintf(hex, sizeof hex, "0x%02X", glyphs[code][row]);
      out << (row ? ", " : "") << hex;
    }
    std::snprintf(hex, sizeof hex, "%02X", code);
    out << "},  // " << hex << "\n";
  }
  out << "};\n\n";
}

int Generate(int argc, char** argv) {
  if (argc < 4)
    throw std::runtime_error("usage: fontgen OUT.cpp FONT8X16 FONT8X8 [FALLBACK8X8 ...]");
  const std::string outPath = argv[1];
  const Font tall = LoadFont(argv[2]);
  if (tall.height != 16) throw std::runtime_error(tall.path + ": glyphs are not 16 rows high");
  std::vector<Font> small;
  for (int i = 3; i < argc; ++i) {
    small.push_back(LoadFont(argv[i]));
    if (small.back().height != 8)
      throw std::runtime_error(small.back().path + ": glyphs are not 8 rows high");
  }

  std::vector<std::vector<std::uint8_t>> glyphs16(256), glyphs8(256);
  unsigned tallByPosition = 0;
  std::vector<unsigned> fromFont(small.size(), 0);
  std::vector<unsigned> derived;
  for (unsigned code = 0; code < 256; ++code) {
    const char32_t character = vek::Cp437ToUnicode(static_cast<std::uint8_t>(code));
    const auto tallHit = tall.byCharacter.find(character);
    if (tallHit != tall.byCharacter.end()) {
      glyphs16[code] = tall.glyphs[tallHit->second];
    } else {
      glyphs16[code] = tall.glyphs[code];
      ++tallByPosition;
    }
    for (std::size_t f = 0; f < small.size() && glyphs8[code].empty(); ++f) {
      const auto hit = small[f].byCharacter.find(character);
      if (hit == small[f].byCharacter.end()) continue;
      glyphs8[code] = small[f].glyphs[hit->second];
      ++fromFont[f];
    }
    if (glyphs8[code].empty()) {
      glyphs8[code] = Squeeze(glyphs16[code]);
      derived.push_back(code);
    }
  }

  const std::string tempPath = outPath + ".tmp";
  std::ofstream out(tempPath, std::ios::binary | std::ios::trunc);
  out << "// Generated by fonts/fontgen from the host's console fonts; do not edit.\n//\n";
  out << "// 8x16: " << BaseName(tall.path) << " (" << 256 - tallByPosition
      << " glyphs by Unicode character, " << tallByPosition << " by position)\n";
  out << "// 8x8:";
  for (std::size_t f = 0; f < small.size(); ++f)
    out << (f ? "," : "") << " " << BaseName(small[f].path) << " " << fromFont[f];
  out << "; derived from 8x16: " << derived.size();
  if (!derived.empty()) {
    out << " (";
    char hex[8];
    for (std::size_t i = 0; i < derived.size(); ++i) {
      std::snprintf(hex, sizeof hex, "%02X", derived[i]);
      out << (i ? " " : "") << hex;
    }
    out << ")";
  }
  out << "\n\n#include \"platform/pc/font.h\"\n\nnamespace vek {\nnamespace {\n\n";
  WriteTable(out, "kGlyphs8x8", 8, glyphs8);
  WriteTable(out, "kGlyphs8x16", 16, glyphs16);
  out << "}  // namespace\n\n"
         "std::span<const std::uint8_t, 8> Glyph8x8(std::uint8_t code) {\n"
         "  return std::span<const std::uint8_t, 8>(kGlyphs8x8[code], 8);\n}\n\n"
         "std::span<const std::uint8_t, 16> Glyph8x16(std::uint8_t code) {\n"
         "  return std::span<const std::uint8_t, 16>(kGlyphs8x16[code], 16);\n}\n\n"
         "}  // namespace vek\n";
  out.close();
  if (!out) throw std::runtime_error(tempPath + ": cannot write");
  if (std::rename(tempPath.c_str(), outPath.c_str()) != 0)
    throw std::runtime_error(outPath + ": cannot write");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Generate(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "fontgen: %s\n", e.what());
    return 1;
  }
}
