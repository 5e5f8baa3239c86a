// The colours a monitor shows for the text modes, as the machine's adapter makes them from the
// attribute: on VGA and MCGA through the text colour map into the colour table, on EGA as the
// colour map's 6-bit rgbRGB value, on CGA as the fixed 16 colours, on a monochrome adapter in grey
// and white with underline and reverse video.
#pragma once

#include <array>
#include <cstdint>

#include "platform/virtual/machine_file.h"

namespace vek::tools {

struct Rgb {
  std::uint8_t r = 0, g = 0, b = 0;
  bool operator==(const Rgb&) const = default;
};

// A colour-table entry, its components widened to 8 bits.
Rgb DacColour(const MachineRecord& machine, std::uint8_t entry);

// The 16 text colours as the machine's adapter shows them.
std::array<Rgb, 16> TextColours(const MachineRecord& machine);

// How a cell with an attribute looks (the blink bit aside).
struct TextLook {
  Rgb foreground;
  Rgb background;
  bool underline = false;  // the monochrome adapter's foreground colour 1
};

// The look of `attribute` on the machine's adapter, given its text colours: the low nibble is the
// foreground colour, bits 6 to 4 the background.
TextLook TextCellLook(const MachineRecord& machine, const std::array<Rgb, 16>& colours,
                      std::uint8_t attribute);

}  // namespace vek::tools
