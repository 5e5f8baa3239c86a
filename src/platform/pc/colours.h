// The adapter's colours (function 10h and the DAC's ports): the standard colour tables and
// palette registers that a mode set brings back, the colour block, and the write ports 0x3C8 and
// 0x3C9 with the read-back of the index.
#pragma once

#include <cstdint>
#include <span>

#include "platform/machine.h"
#include "platform/pc/machine_record.h"

namespace vek {

using DacBytes = std::span<std::uint8_t, 768>;     // red, green, blue of each entry, 6 bits each
using PaletteBytes = std::span<std::uint8_t, 17>;  // colour c shows DAC entry [c]; [16] border

// A 6-bit colour-table component widened to 8 bits, as every picture, terminal colour and tool
// shows it: round(v * 255 / 63). The adapter keeps only the low 6 bits of what was written, so
// higher bits are dropped first.
constexpr std::uint8_t WidenDacComponent(std::uint8_t value) {
  return static_cast<std::uint8_t>(((value & 63u) * 255u + 31u) / 63u);
}

// The 6-bit component whose widened value is nearest to an 8-bit one: round(v * 63 / 255). It is
// the exact inverse of WidenDacComponent on its 64 values.
constexpr std::uint8_t NarrowToDacComponent(std::uint8_t value) {
  return static_cast<std::uint8_t>((value * 63u + 127u) / 255u);
}

// The colour table of a record as one run of bytes.
inline DacBytes DacOf(MachineRecord& r) { return DacBytes(&r.dac[0][0], sizeof r.dac); }

// Which of the adapter's own colour sets a mode set brings back.
enum class StandardColours : std::uint8_t {
  Text,      // the 64 EGA colours and the text colour map of EGA and VGA
  Graphics,  // the VGA's table of the 256-colour mode, palette registers 0 to 15 as they are
};

// The 64 colours of the EGA in DAC entries 0 to 63 (bits 0 to 2: blue, green, red at 2/3; bits 3
// to 5 the same at 1/3), the rest black: the VGA's colour table for the text modes.
void LoadTextColours(DacBytes dac);

// The VGA's standard table of the 256-colour mode: the 16 text colours, 16 greys, nine rings of
// 24 hues (three intensities, each at three saturations), and 8 black entries.
void LoadGraphicsColours(DacBytes dac);

// The colour table and the palette registers (with a black border) of `colours`.
void LoadStandardColours(DacBytes dac, PaletteBytes registers, StandardColours colours);

// The text colour map that EGA and VGA load for the colour text modes, with the border.
inline constexpr std::uint8_t kStandardPaletteRegisters[17] = {0,  1,  2,  3,  4,  5,  20, 7, 56,
                                                               57, 58, 59, 60, 61, 62, 63, 0};

// Function 10h/12h: the red, green, blue triples of `rgb` (low 6 bits) into the entries from
// `first` on, 255 going on to 0. Returns the entry after the last one stored.
std::uint8_t StoreColourBlock(DacBytes dac, std::uint8_t first, std::span<const std::uint8_t> rgb);

// The DAC's write ports as a program drives them: port 0x3C8 picks the entry, three writes to
// 0x3C9 give its red, green and blue (the low 6 bits), and the index moves on to the next entry
// (255 to 0). `index`, `phase` (bytes of the triple so far) and `partial` are the ports' state.
// True when the write completed an entry.
bool DacPortWrite(std::uint16_t port, std::uint8_t value, std::uint8_t& index, std::uint8_t& phase,
                  std::uint8_t (&partial)[3], DacBytes dac);

// The write ports back at entry 0 with no partial triple, as a mode set leaves them.
void ResetDacPort(MachineRecord& r);

}  // namespace vek
