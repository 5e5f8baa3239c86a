// The 256-colour screen as Unicode block symbols in colour, for terminals without pixels, drawn
// by libchafa. The library is loaded with dlopen at the first picture, so runs that show only
// text never map it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "platform/terminal/symbols_helper.h"  // SymbolColours

namespace vek {

// `columns` by `rows` cells of symbols showing the picture, rows separated by CR LF, ending with
// SGR 0. Empty when libchafa cannot be loaded.
std::optional<std::string> RenderSymbols(std::span<const std::uint8_t> pixels, int width,
                                         int height, std::span<const std::uint8_t, 768> dac,
                                         int columns, int rows, SymbolColours colours);

// Whether libchafa is mapped into this process (for the check that text runs never load it).
bool ChafaLoaded();

}  // namespace vek
