#include "common/text_colours.h"

#include "platform/pc/colours.h"

namespace vek::tools {
namespace {

// An EGA colour-map value: bits 2, 1, 0 are red, green and blue at two thirds, bits 5, 4, 3 the
// same at one third.
Rgb EgaColour(std::uint8_t value) {
  const auto level = [&](int primary, int secondary) {
    return static_cast<std::uint8_t>((value >> primary & 1) * 170 + (value >> secondary & 1) * 85);
  };
  return {level(2, 5), level(1, 4), level(0, 3)};
}

// The CGA's fixed colours: intensity, red, green, blue bits, with colour 6 brown, not dark yellow.
Rgb CgaColour(int colour) {
  const std::uint8_t bright = (colour & 8) ? 85 : 0;
  Rgb c{static_cast<std::uint8_t>(((colour & 4) ? 170 : 0) + bright),
        static_cast<std::uint8_t>(((colour & 2) ? 170 : 0) + bright),
        static_cast<std::uint8_t>(((colour & 1) ? 170 : 0) + bright)};
  if (colour == 6) c.g = 85;
  return c;
}

}  // namespace

Rgb DacColour(const MachineRecord& machine, std::uint8_t entry) {
  const std::uint8_t* c = machine.dac[entry];
  return {WidenDacComponent(c[0]), WidenDacComponent(c[1]), WidenDacComponent(c[2])};
}

std::array<Rgb, 16> TextColours(const MachineRecord& machine) {
  std::array<Rgb, 16> colours{};
  for (int c = 0; c < 16; ++c) {
    switch (static_cast<AdapterClass>(machine.adapter)) {
      case AdapterClass::Vga:
      case AdapterClass::Mcga:
        colours[c] = DacColour(machine, machine.paletteRegisters[c] & 63);
        break;
      case AdapterClass::Ega:
        colours[c] = EgaColour(machine.paletteRegisters[c]);
        break;
      case AdapterClass::Cga:
      default:
        colours[c] = CgaColour(c);
        break;
    }
  }
  return colours;
}

TextLook TextCellLook(const MachineRecord& machine, const std::array<Rgb, 16>& colours,
                      std::uint8_t attribute) {
  if (static_cast<AdapterClass>(machine.adapter) != AdapterClass::Mono) {
    return {colours[attribute & 15], colours[attribute >> 4 & 7], false};
  }
  // The monochrome adapter's attribute rules: 0x70 is reverse video, foreground 1 underlines,
  // foreground 0 on background 0 (and 7 on 7) shows nothing, bit 3 makes the foreground bright.
  constexpr Rgb kBlack{0, 0, 0}, kNormal{170, 170, 170}, kBright{255, 255, 255};
  const int fg = attribute & 7, bg = attribute >> 4 & 7;
  if (fg == 0 && bg == 7) return {kBlack, kNormal, false};
  if ((fg == 0 && bg == 0) || (fg == 7 && bg == 7)) return {kBlack, kBlack, false};
  return {(attribute & 8) ? kBright : kNormal, kBlack, fg == 1};
}

}  // namespace vek::tools
