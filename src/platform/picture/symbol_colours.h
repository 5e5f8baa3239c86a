// The colours a Unicode-symbol picture of the screen is drawn in.
#pragma once

#include <cstdint>

namespace vek {

enum class SymbolColours : std::uint8_t { TrueColour, Indexed256 };

}  // namespace vek
