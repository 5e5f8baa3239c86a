// Unicode-symbol pictures drawn by a helper program, so that vek itself never loads libchafa and
// can be linked statically: text runs pay nothing for the picture code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "platform/picture/symbol_colours.h"

namespace vek {

// What the helper reads on standard input: this header, the pixels, then the 768 DAC bytes.
struct SymbolsRequest {
  std::int32_t width;
  std::int32_t height;
  std::int32_t columns;
  std::int32_t rows;
  std::int32_t trueColour;  // 1: 24-bit colours, 0: the 256 indexed colours
};

// The file name of the helper, found beside the running program, or in ../libexec/vek/ from it
// (the installed layout).
inline constexpr char kSymbolsHelperName[] = "vek-symbols";

// Writes the whole request to the helper's standard input `fd`: the header, the pixels, the DAC.
// False when the helper does not take it all, as when it ended before it read everything: the
// write into its pipe is refused, and SIGPIPE, blocked for the writes and taken if they raised
// it, never ends the caller, which may hold the terminal raw.
bool SendSymbolsRequest(int fd, const SymbolsRequest& request, std::span<const std::uint8_t> pixels,
                        std::span<const std::uint8_t, 768> dac);

// The helper is there (found and executable).
bool SymbolsHelperFound();

// Runs the helper on the picture and returns what it wrote: the escape sequences that draw the
// picture in `columns` x `rows` cells. Empty when there is no helper or it fails.
std::optional<std::string> RenderSymbolsInHelper(std::span<const std::uint8_t> pixels, int width,
                                                 int height, std::span<const std::uint8_t, 768> dac,
                                                 int columns, int rows, SymbolColours colours);

}  // namespace vek
