// vekscreen png: the screen a machine shows, as a picture, the way a monitor would show it.
//
// Text modes: columns x 8 by rows x 16 pixels, each cell drawn with the 8x16 font; the attribute's
// low nibble is the foreground colour, bits 6 to 4 the background (bit 7, the blink bit, shows
// no blinking and no intensity). A colour reaches the screen the way the adapter takes it: on VGA
// and MCGA through the text colour map into the colour table, on EGA as the colour map's 6-bit
// rgbRGB value, on CGA as the fixed 16 colours, on a monochrome adapter in grey and white with
// underline and reverse video. The cursor is not drawn.
// Mode 0x13: 320x200, each frame-buffer byte through the colour table.
// Colour-table components are 6 bits, widened as round(v * 255 / 63).
#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/png_io.h"
#include "common/text_colours.h"
#include "common/tool_files.h"
#include "platform/pc/font.h"
#include "platform/pc/video_modes.h"
#include "platform/virtual/machine_file.h"
#include "vekscreen/monitor.h"

namespace vek::tools {
namespace {

constexpr int kGlyphWidth = 8;
constexpr int kGlyphHeight = 16;
constexpr int kMaxScale = 8;
constexpr std::uint64_t kEveryByte = 0x0101010101010101;

// For each row of a glyph (8 pixels, the leftmost in bit 7), the 8 bytes of its pixels in memory
// order, 0xFF where the row's bit is set.
constexpr std::array<std::uint64_t, 256> kGlyphMasks = [] {
  std::array<std::uint64_t, 256> masks{};
  for (int bits = 0; bits < 256; ++bits) {
    std::array<std::uint8_t, 8> bytes{};
    for (int x = 0; x < 8; ++x) bytes[static_cast<std::size_t>(x)] = (bits << x & 0x80) ? 0xFF : 0;
    masks[static_cast<std::size_t>(bits)] = std::bit_cast<std::uint64_t>(bytes);
  }
  return masks;
}();

// The palette of a screenshot: each colour once, in the order first used.
class ScreenPalette {
 public:
  std::uint8_t Index(const Rgb& colour) {
    for (std::size_t i = 0; i < colours_.size(); ++i)
      if (colours_[i] == colour) return static_cast<std::uint8_t>(i);
    colours_.push_back(colour);
    return static_cast<std::uint8_t>(colours_.size() - 1);
  }
  std::vector<std::uint8_t> Components() const {
    std::vector<std::uint8_t> out;
    for (const Rgb& c : colours_) out.insert(out.end(), {c.r, c.g, c.b});
    return out;
  }

 private:
  std::vector<Rgb> colours_;
};

// A text screen: each cell's glyph rows drawn with the two indices its attribute comes to, which
// each attribute met is looked up for once.
IndexedImage TextScreenshot(const MachineRecord& machine) {
  const int columns = machine.columns, rows = machine.rows;
  if (columns == 0 || rows == 0 || columns > 132 || rows > 60)
    throw ToolError("the machine shows an impossible text screen (" + std::to_string(columns) +
                    "x" + std::to_string(rows) + ")");
  IndexedImage image{columns * kGlyphWidth, rows * kGlyphHeight, {}, {}};
  image.pixels.resize(static_cast<std::size_t>(image.width) * image.height);
  const std::array<Rgb, 16> colours = TextColours(machine);
  struct Look {
    bool known = false;
    TextLook seen;
    int foreground = -1, background = -1;  // palette indices, -1 until a pixel has the colour
  };
  std::array<Look, 256> looks{};
  ScreenPalette palette;
  const std::size_t base = static_cast<std::size_t>(machine.page) * machine.pageBytes;
  for (int row = 0; row < rows; ++row) {
    for (int column = 0; column < columns; ++column) {
      const std::size_t at = base + (static_cast<std::size_t>(row) * columns + column) * 2;
      // A page that would run past the text buffer shows blanks there.
      const std::uint8_t code = at + 1 < kTextBufferBytes ? machine.textBuffer[at] : 0x20;
      const std::uint8_t attribute = at + 1 < kTextBufferBytes ? machine.textBuffer[at + 1] : 0x07;
      const std::span<const std::uint8_t, 16> glyph = Glyph8x16(code);
      Look& look = looks[attribute];
      if (!look.known) look = {true, TextCellLook(machine, colours, attribute), -1, -1};
      // A colour joins the palette once a pixel has it, so the palette holds no colour unseen.
      std::uint8_t set = look.seen.underline ? 0xFF : 0, clear = 0xFF;
      for (const std::uint8_t bits : glyph) set |= bits, clear &= bits;
      if (set != 0 && look.foreground < 0) look.foreground = palette.Index(look.seen.foreground);
      if (clear != 0xFF && look.background < 0)
        look.background = palette.Index(look.seen.background);
      const auto foreground = static_cast<std::uint8_t>(look.foreground);
      const auto background = static_cast<std::uint8_t>(look.background);
      std::uint8_t* out = &image.pixels[static_cast<std::size_t>(row) * kGlyphHeight * image.width +
                                        static_cast<std::size_t>(column) * kGlyphWidth];
      const std::uint64_t ink = foreground * kEveryByte, paper = background * kEveryByte;
      for (int y = 0; y < kGlyphHeight; ++y, out += image.width) {
        const std::uint8_t bits = (look.seen.underline && y == kGlyphHeight - 2) ? 0xFF : glyph[y];
        const std::uint64_t mask = kGlyphMasks[bits];
        const std::uint64_t pixels = (ink & mask) | (paper & ~mask);
        std::memcpy(out, &pixels, sizeof pixels);
      }
    }
  }
  image.palette = palette.Components();
  return image;
}

// Mode 0x13: each frame-buffer byte is its colour-table entry; entries of the same colour share
// a palette entry.
IndexedImage GraphicsScreenshot(const MachineRecord& machine) {
  constexpr int kWidth = 320, kHeight = 200;
  IndexedImage image{kWidth, kHeight, std::vector<std::uint8_t>(kWidth * kHeight), {}};
  std::array<int, 256> indexOf;
  indexOf.fill(-1);
  ScreenPalette palette;
  for (int i = 0; i < kWidth * kHeight; ++i) {
    int& index = indexOf[machine.frameSegment[i]];
    if (index < 0) index = palette.Index(DacColour(machine, machine.frameSegment[i]));
    image.pixels[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(index);
  }
  image.palette = palette.Components();
  return image;
}

IndexedImage IndexedScreenshot(const MachineRecord& machine) {
  if (machine.mode == kGraphicsMode) return GraphicsScreenshot(machine);
  if (IsTextMode(machine.mode)) return TextScreenshot(machine);
  throw ToolError("the machine is in mode " + std::to_string(machine.mode) +
                  ", which has no screenshot");
}

IndexedImage ScaledUp(IndexedImage image, int scale) {
  if (scale == 1) return image;
  IndexedImage out{image.width * scale, image.height * scale, {}, std::move(image.palette)};
  out.pixels.resize(static_cast<std::size_t>(out.width) * out.height);
  for (int y = 0; y < out.height; ++y)
    for (int x = 0; x < out.width; ++x)
      out.pixels[static_cast<std::size_t>(y) * out.width + x] =
          image.pixels[static_cast<std::size_t>(y / scale) * image.width + x / scale];
  return out;
}

}  // namespace

RgbImage ScaleUp(const RgbImage& image, int scale) {
  if (scale == 1) return image;
  RgbImage out{image.width * scale, image.height * scale, {}};
  out.rgb.resize(static_cast<std::size_t>(out.width) * out.height * 3);
  for (int y = 0; y < out.height; ++y)
    for (int x = 0; x < out.width; ++x)
      for (int c = 0; c < 3; ++c)
        out.rgb[(static_cast<std::size_t>(y) * out.width + x) * 3 + c] =
            image.rgb[(static_cast<std::size_t>(y / scale) * image.width + x / scale) * 3 + c];
  return out;
}

// The screen the machine shows, at its own size.
RgbImage Screenshot(const MachineRecord& machine) {
  const IndexedImage indexed = IndexedScreenshot(machine);
  RgbImage image{indexed.width, indexed.height, {}};
  image.rgb.resize(indexed.pixels.size() * 3);
  for (std::size_t i = 0; i < indexed.pixels.size(); ++i)
    std::copy_n(&indexed.palette[indexed.pixels[i] * 3u], 3, &image.rgb[i * 3]);
  return image;
}

// png FILE [--scale N] [--force]: the screenshot written to FILE, N times its size (1 to 8).
int RunPng(const MachineFile& machine, std::span<const std::string> operands,
           const CommandLine& line) {
  if (operands.size() != 1 || operands[0].empty()) RefuseUsage("png wants one FILE");
  int scale = 1;
  if (const std::optional<std::string> number = line.Value("scale")) {
    const auto [end, error] =
        std::from_chars(number->data(), number->data() + number->size(), scale);
    if (error != std::errc() || end != number->data() + number->size() || scale < 1 ||
        scale > kMaxScale)
      RefuseUsage("png: --scale wants a number from 1 to " + std::to_string(kMaxScale) +
                  ", not \"" + Printable(*number) + "\"");
  }
  const std::string& file = operands[0];
  const Force force = line.Has("force") ? Force::Yes : Force::No;
  if (force == Force::No) RefuseExisting(file);
  WritePng(file, ScaledUp(IndexedScreenshot(machine.Record()), scale), force, PngDeflate::Runs);
  return 0;
}

}  // namespace vek::tools
