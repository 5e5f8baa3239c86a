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
#include <array>
#include <charconv>
#include <cstdint>
#include <cstdio>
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

RgbImage TextScreenshot(const MachineRecord& machine) {
  const int columns = machine.columns, rows = machine.rows;
  if (columns == 0 || rows == 0 || columns > 132 || rows > 60)
    throw ToolError("the machine shows an impossible text screen (" + std::to_string(columns) +
                    "x" + std::to_string(rows) + ")");
  RgbImage image{columns * kGlyphWidth, rows * kGlyphHeight, {}};
  image.rgb.assign(static_cast<std::size_t>(image.width) * image.height * 3, 0);
  const std::array<Rgb, 16> colours = TextColours(machine);
  const std::size_t base = static_cast<std::size_t>(machine.page) * machine.pageBytes;
  for (int row = 0; row < rows; ++row) {
    for (int column = 0; column < columns; ++column) {
      const std::size_t at = base + (static_cast<std::size_t>(row) * columns + column) * 2;
      // A page that would run past the text buffer shows blanks there.
      const std::uint8_t code = at + 1 < kTextBufferBytes ? machine.textBuffer[at] : 0x20;
      const std::uint8_t attribute = at + 1 < kTextBufferBytes ? machine.textBuffer[at + 1] : 0x07;
      const TextLook look = TextCellLook(machine, colours, attribute);
      const std::span<const std::uint8_t, 16> glyph = Glyph8x16(code);
      for (int y = 0; y < kGlyphHeight; ++y) {
        const std::uint8_t bits = (look.underline && y == kGlyphHeight - 2) ? 0xFF : glyph[y];
        std::uint8_t* out =
            &image.rgb[((static_cast<std::size_t>(row) * kGlyphHeight + y) * image.width +
                        static_cast<std::size_t>(column) * kGlyphWidth) *
                       3];
        for (int x = 0; x < kGlyphWidth; ++x, out += 3) {
          const Rgb& c = (bits << x & 0x80) ? look.foreground : look.background;
          out[0] = c.r, out[1] = c.g, out[2] = c.b;
        }
      }
    }
  }
  return image;
}

RgbImage GraphicsScreenshot(const MachineRecord& machine) {
  constexpr int kWidth = 320, kHeight = 200;
  RgbImage image{kWidth, kHeight, std::vector<std::uint8_t>(kWidth * kHeight * 3)};
  for (int i = 0; i < kWidth * kHeight; ++i) {
    const Rgb c = DacColour(machine, machine.frameSegment[i]);
    image.rgb[i * 3] = c.r, image.rgb[i * 3 + 1] = c.g, image.rgb[i * 3 + 2] = c.b;
  }
  return image;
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
  if (machine.mode == kGraphicsMode) return GraphicsScreenshot(machine);
  if (IsTextMode(machine.mode)) return TextScreenshot(machine);
  throw ToolError("the machine is in mode " + std::to_string(machine.mode) +
                  ", which has no screenshot");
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
  WritePng(file, ScaleUp(Screenshot(machine.Record()), scale), force);
  return 0;
}

}  // namespace vek::tools
