#include "platform/pc/colours.h"

#include <algorithm>
#include <cstring>

#include "platform/pc/pc_machine.h"
#include "platform/pc/video_modes.h"

namespace vek {
namespace {

// The monochrome adapter's status port, which answers as the colour one does.
constexpr std::uint16_t kPortMonoStatus = 0x3BA;

}  // namespace

void LoadTextColours(DacBytes dac) {
  std::fill(dac.begin(), dac.end(), 0);
  for (int i = 0; i < 64; ++i) {
    auto level = [i](int twoThirdsBit, int oneThirdBit) {
      return static_cast<std::uint8_t>(((i >> twoThirdsBit) & 1) * 42 +
                                       ((i >> oneThirdBit) & 1) * 21);
    };
    dac[i * 3] = level(2, 5);
    dac[i * 3 + 1] = level(1, 4);
    dac[i * 3 + 2] = level(0, 3);
  }
}

void LoadGraphicsColours(DacBytes dac) {
  std::fill(dac.begin(), dac.end(), 0);
  static constexpr std::uint8_t kSixteen[16][3] = {
      {0, 0, 0},    {0, 0, 42},   {0, 42, 0},   {0, 42, 42},  {42, 0, 0},   {42, 0, 42},
      {42, 21, 0},  {42, 42, 42}, {21, 21, 21}, {21, 21, 63}, {21, 63, 21}, {21, 63, 63},
      {63, 21, 21}, {63, 21, 63}, {63, 63, 21}, {63, 63, 63}};
  static constexpr std::uint8_t kGreys[16] = {0,  5,  8,  11, 14, 17, 20, 24,
                                              28, 32, 36, 40, 45, 50, 56, 63};
  static constexpr std::uint8_t kRings[9][5] = {
      {0, 16, 31, 47, 63}, {31, 39, 47, 55, 63}, {45, 49, 54, 58, 63},
      {0, 7, 14, 21, 28},  {14, 17, 21, 24, 28}, {20, 22, 24, 26, 28},
      {0, 4, 8, 12, 16},   {8, 10, 12, 14, 16},  {11, 12, 13, 15, 16}};
  for (int i = 0; i < 16; ++i) std::memcpy(&dac[i * 3], kSixteen[i], 3);
  for (int i = 0; i < 16; ++i) {
    dac[(16 + i) * 3] = dac[(16 + i) * 3 + 1] = dac[(16 + i) * 3 + 2] = kGreys[i];
  }
  for (int ring = 0; ring < 9; ++ring) {
    const auto& v = kRings[ring];  // levels a to e
    for (int position = 0; position < 24; ++position) {
      const int step = position % 4;
      const std::uint8_t rising = v[step];       // a, b, c, d
      const std::uint8_t falling = v[4 - step];  // e, d, c, b
      std::uint8_t red, green, blue;
      switch (position / 4) {
        case 0:
          red = rising, green = v[0], blue = v[4];
          break;
        case 1:
          red = v[4], green = v[0], blue = falling;
          break;
        case 2:
          red = v[4], green = rising, blue = v[0];
          break;
        case 3:
          red = falling, green = v[4], blue = v[0];
          break;
        case 4:
          red = v[0], green = v[4], blue = rising;
          break;
        default:
          red = v[0], green = falling, blue = v[4];
          break;
      }
      std::uint8_t* entry = &dac[(32 + 24 * ring + position) * 3];
      entry[0] = red;
      entry[1] = green;
      entry[2] = blue;
    }
  }
}

void LoadStandardColours(DacBytes dac, PaletteBytes registers, StandardColours colours) {
  if (colours == StandardColours::Text) {
    LoadTextColours(dac);
    std::memcpy(registers.data(), kStandardPaletteRegisters, 17);
    return;
  }
  LoadGraphicsColours(dac);
  for (int i = 0; i < 16; ++i) registers[i] = static_cast<std::uint8_t>(i);
  registers[16] = 0;
}

std::uint8_t StoreColourBlock(DacBytes dac, std::uint8_t first, std::span<const std::uint8_t> rgb) {
  std::uint8_t entry = first;
  for (std::size_t i = 0; i + 2 < rgb.size(); i += 3, ++entry) {
    for (std::size_t component = 0; component < 3; ++component) {
      dac[entry * 3 + component] = rgb[i + component] & 0x3F;
    }
  }
  return entry;
}

bool DacPortWrite(std::uint16_t port, std::uint8_t value, std::uint8_t& index, std::uint8_t& phase,
                  std::uint8_t (&partial)[3], DacBytes dac) {
  if (port == kPortDacWriteIndex) {
    index = value;
    phase = 0;
    return false;
  }
  if (port != kPortDacData) return false;
  partial[phase] = value & 0x3F;
  if (++phase < 3) return false;
  std::memcpy(&dac[index * 3], partial, 3);
  ++index;  // 255 moves on to 0
  phase = 0;
  return true;
}

void ResetDacPort(MachineRecord& r) {
  r.dacWriteIndex = 0;
  r.dacWritePhase = 0;
  std::memset(r.dacPartial, 0, sizeof r.dacPartial);
}

// ---- the video BIOS's colour functions and the ports ----

void PcMachine::SetBorder(std::uint8_t colour) {
  if (AdapterOf(*record_) == AdapterClass::Mono) return;
  record_->paletteRegisters[16] = colour;
  ColoursChanged();
}

void PcMachine::SetPaletteRegisters(std::span<const std::uint8_t, 17> registers) {
  if (!IsEgaOrVga(*record_)) return;
  std::copy(registers.begin(), registers.end(), record_->paletteRegisters);
  ColoursChanged();
}

void PcMachine::SetColourBlock(std::uint8_t first, std::span<const std::uint8_t> rgb) {
  MachineRecord& r = *record_;
  if (!HasDac(r)) return;
  // The BIOS streams the block through the DAC ports, which it leaves at the entry after it.
  r.dacWriteIndex = StoreColourBlock(DacOf(r), first, rgb);
  r.dacWritePhase = 0;
  ColoursChanged();
}

void PcMachine::OutByte(std::uint16_t port, std::uint8_t value) {
  MachineRecord& r = *record_;
  if (!HasDac(r)) return;
  if (DacPortWrite(port, value, r.dacWriteIndex, r.dacWritePhase, r.dacPartial, DacOf(r))) {
    ColoursChanged();
  }
}

std::uint8_t PcMachine::InByte(std::uint16_t port) {
  if (port == kPortCgaStatus || port == kPortMonoStatus) {
    // The horizontal retrace comes and goes with every read, and now and then a vertical retrace
    // holds for a few reads, a short part of the frame as on the adapter; the display is off all
    // through it, so bit 0 stays set with bit 3. Any loop that waits for either one ends.
    ++statusReads_;
    if (statusReads_ % 64 >= 60) return 0x09;
    return static_cast<std::uint8_t>(statusReads_ & 1);
  }
  if (port == kPortDacWriteIndex && HasDac(*record_)) return record_->dacWriteIndex;
  return 0xFF;
}

}  // namespace vek
