// The answers to the picture's queries that tell a size in pixels, from a control sequence's
// parts as the input decoder parses them.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/terminal/terminal_input.h"

namespace vek {

// The answers that tell a size in pixels: XTSMGRAPHICS's sixel geometry (item 2, status 0:
// success), and the window reports of the text area (4) and of a cell (6), height first. A size
// of nothing (0 or missing) is no answer.
std::optional<TerminalInput> SizeAnswer(std::uint8_t marker, bool intermediates, std::uint8_t final,
                                        const std::vector<int>& parameters);

}  // namespace vek
