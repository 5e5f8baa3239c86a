// The 256-colour screen as Unicode block symbols in colour, for terminals without pixels, drawn
// by libchafa. Only the helper vek-symbols links the library, so vek itself never maps it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "platform/terminal/symbols_helper.h"  // SymbolColours

namespace vek {

// `columns` by `rows` cells of symbols showing the picture, rows separated by CR LF, ending with
// SGR 0. Empty when libchafa cannot draw it.
std::optional<std::string> RenderSymbols(std::span<const std::uint8_t> pixels, int width,
                                         int height, std::span<const std::uint8_t, 768> dac,
                                         int columns, int rows, SymbolColours colours);

}  // namespace vek
