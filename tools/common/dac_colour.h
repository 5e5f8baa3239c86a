// The adapter's colour-table components as the tools show them.
#pragma once

#include <cstdint>

namespace vek::tools {

// A 6-bit colour-table component widened to 8 bits: round(v * 255 / 63). The adapter keeps only
// the low 6 bits of what was written, so higher bits are dropped first.
constexpr std::uint8_t WidenDacComponent(std::uint8_t value) {
  return static_cast<std::uint8_t>(((value & 63u) * 255u + 31u) / 63u);
}

// The 6-bit component whose widened value is nearest to an 8-bit one: round(v * 63 / 255). It is
// the exact inverse of WidenDacComponent on its 64 values.
constexpr std::uint8_t NarrowToDacComponent(std::uint8_t value) {
  return static_cast<std::uint8_t>((value * 63u + 127u) / 255u);
}

}  // namespace vek::tools
