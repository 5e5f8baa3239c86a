#include "vek_symbols/chafa_symbols.h"

#include <chafa.h>

#include <cstddef>
#include <vector>

namespace vek {

std::optional<std::string> RenderSymbols(std::span<const std::uint8_t> pixels, int width,
                                         int height, std::span<const std::uint8_t, 768> dac,
                                         int columns, int rows, SymbolColours colours) {
  const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  if (pixels.size() < count) return std::nullopt;
  std::vector<std::uint8_t> rgb(count * 3);
  for (std::size_t i = 0; i < count; ++i) {
    for (std::size_t k = 0; k < 3; ++k) {
      rgb[i * 3 + k] =
          static_cast<std::uint8_t>(((dac[pixels[i] * 3u + k] & 0x3F) * 255 + 31) / 63);
    }
  }
  // One thread: the same symbols, without starting and joining libchafa's pool of threads for a
  // canvas of 80x25 cells (a third of the helper's system time; bench/README.md).
  chafa_set_n_threads(1);
  ChafaSymbolMap* map = chafa_symbol_map_new();
  chafa_symbol_map_add_by_tags(
      map, static_cast<ChafaSymbolTags>(CHAFA_SYMBOL_TAG_SPACE | CHAFA_SYMBOL_TAG_SOLID |
                                        CHAFA_SYMBOL_TAG_BLOCK | CHAFA_SYMBOL_TAG_QUAD |
                                        CHAFA_SYMBOL_TAG_HALF));
  ChafaCanvasConfig* config = chafa_canvas_config_new();
  chafa_canvas_config_set_geometry(config, columns, rows);
  chafa_canvas_config_set_canvas_mode(config, colours == SymbolColours::TrueColour
                                                  ? CHAFA_CANVAS_MODE_TRUECOLOR
                                                  : CHAFA_CANVAS_MODE_INDEXED_256);
  chafa_canvas_config_set_symbol_map(config, map);
  // Work factor 0.3 rather than 0.5: 6% fewer instructions for the helper, and a mean error of
  // the decoded symbols against the picture no larger than at 0.5 or than chafa's own default
  // (bench/README.md). Most of the cost is libchafa's preparation of the pixels, which no
  // setting of the symbols or the work factor touches.
  chafa_canvas_config_set_work_factor(config, 0.3F);
  ChafaCanvas* canvas = chafa_canvas_new(config);
  chafa_canvas_draw_all_pixels(canvas, CHAFA_PIXEL_RGB8, rgb.data(), width, height, width * 3);
  GString* printed = chafa_canvas_print(canvas, nullptr);
  std::string out;
  out.reserve(printed->len + static_cast<std::size_t>(rows) * 2 + 8);
  for (std::size_t i = 0; i < printed->len; ++i) {
    if (printed->str[i] == '\n') out += '\r';
    out += printed->str[i];
  }
  out += "\x1b[0m";
  g_string_free(printed, TRUE);
  chafa_canvas_unref(canvas);
  chafa_canvas_config_unref(config);
  chafa_symbol_map_unref(map);
  return out;
}

}  // namespace vek
