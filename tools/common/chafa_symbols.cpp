/*
 * Converts a palette-indexed picture into coloured terminal text through library functions found
 * at run time. RenderSymbols first obtains the function table from LoadChafa and gives up with an
 * empty result if there is none. Otherwise it expands the pixels to RGB, draws them on a canvas
 * and copies the printed text into its own string. The table and the outcome of the first load are
 * kept for the life of the process, while ChafaLoaded only looks and never triggers a load.
 */
#include "common/chafa_symbols.h"

#include <dlfcn.h>

#include <cstddef>
#include <type_traits>
#include <vector>

namespace vek {
namespace {

// The parts of libchafa's and GLib's ABI used here (stable since chafa 1.6): opaque objects, the
// enumerations by value, and GString's public layout.
struct GStringView {
  char* str;
  std::size_t len;
  std::size_t allocatedLen;
};
constexpr int kCanvasModeTrueColour = 0;
constexpr int kCanvasModeIndexed256 = 1;
constexpr int kPixelRgb8 = 8;
constexpr unsigned kTagSpace = 1u << 0;
constexpr unsigned kTagSolid = 1u << 1;
constexpr unsigned kTagBlock = 1u << 3;
constexpr unsigned kTagQuad = 1u << 7;
constexpr unsigned kTagHalf = (1u << 8) | (1u << 9);

// dlsym yields untyped addresses, so the compiler cannot check these signatures: each must match
// the library's C prototype.
struct Chafa {
  void* (*symbolMapNew)();
  void (*symbolMapAddByTags)(void*, unsigned);
  void (*symbolMapUnref)(void*);
  void* (*canvasConfigNew)();
  void (*canvasConfigSetGeometry)(void*, int, int);
  void (*canvasConfigSetCanvasMode)(void*, int);
  void (*canvasConfigSetSymbolMap)(void*, const void*);
  void (*canvasConfigUnref)(void*);
  void* (*canvasNew)(const void*);
  void (*canvasDrawAllPixels)(void*, int, const std::uint8_t*, int, int, int);
  GStringView* (*canvasPrint)(void*, void*);
  void (*canvasUnref)(void*);
  char* (*gStringFree)(GStringView*, int);
  void (*setThreads)(int);
};

void* g_library = nullptr;

const Chafa* LoadChafa() {
  static Chafa chafa;
  static bool tried = false;
  static bool ok = false;
  // A failure is remembered too, so later calls return null without searching again.
  if (tried) return ok ? &chafa : nullptr;
  tried = true;
  g_library = dlopen("libchafa.so.0", RTLD_NOW | RTLD_LOCAL);
  if (g_library == nullptr) return nullptr;
  bool all = true;
  const auto get = [&all](auto& function, const char* name) {
    // A lookup through a handle also covers the library's dependencies, which is how the GLib
    // function is found.
    void* symbol = dlsym(g_library, name);
    if (symbol == nullptr) all = false;
    function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(symbol);
  };
  get(chafa.symbolMapNew, "chafa_symbol_map_new");
  get(chafa.symbolMapAddByTags, "chafa_symbol_map_add_by_tags");
  get(chafa.symbolMapUnref, "chafa_symbol_map_unref");
  get(chafa.canvasConfigNew, "chafa_canvas_config_new");
  get(chafa.canvasConfigSetGeometry, "chafa_canvas_config_set_geometry");
  get(chafa.canvasConfigSetCanvasMode, "chafa_canvas_config_set_canvas_mode");
  get(chafa.canvasConfigSetSymbolMap, "chafa_canvas_config_set_symbol_map");
  get(chafa.canvasConfigUnref, "chafa_canvas_config_unref");
  get(chafa.canvasNew, "chafa_canvas_new");
  get(chafa.canvasDrawAllPixels, "chafa_canvas_draw_all_pixels");
  get(chafa.canvasPrint, "chafa_canvas_print");
  get(chafa.canvasUnref, "chafa_canvas_unref");
  get(chafa.gStringFree, "g_string_free");  // GLib, a dependency of libchafa
  get(chafa.setThreads, "chafa_set_n_threads");
  // One missing name withholds the whole table, but the library stays mapped, so ChafaLoaded can
  // be true while RenderSymbols returns nothing.
  ok = all;
  return ok ? &chafa : nullptr;
}

}  // namespace

bool ChafaLoaded() {
  // RTLD_NOLOAD succeeds only if the library is already mapped; it then adds a reference, which
  // dlclose gives back.
  void* handle = dlopen("libchafa.so.0", RTLD_NOW | RTLD_NOLOAD);
  if (handle == nullptr) return false;
  dlclose(handle);
  return true;
}

std::optional<std::string> RenderSymbols(std::span<const std::uint8_t> pixels, int width,
                                         int height, std::span<const std::uint8_t, 768> dac,
                                         int columns, int rows, SymbolColours colours) {
  const Chafa* chafa = LoadChafa();
  if (chafa == nullptr) return std::nullopt;
  // `pixels` must hold at least width * height indices. The cast comes first so that the product
  // is computed in size_t.
  std::vector<std::uint8_t> rgb(static_cast<std::size_t>(width) * height * 3);
  for (std::size_t i = 0; i < static_cast<std::size_t>(width) * height; ++i) {
    for (int k = 0; k < 3; ++k) {
      // Adding 31, half the divisor, rounds to nearest: 32 gives 8191 / 63 = 130, where plain
      // truncation would give 129.
      rgb[i * 3 + k] =
          static_cast<std::uint8_t>(((dac[pixels[i] * 3u + k] & 0x3F) * 255 + 31) / 63);
    }
  }
  // One thread: the same symbols, without starting and joining libchafa's pool of threads for a
  // canvas of 80x25 cells (a third of the helper's system time; bench/README.md).
  chafa->setThreads(1);
  void* map = chafa->symbolMapNew();
  chafa->symbolMapAddByTags(map, kTagSpace | kTagSolid | kTagBlock | kTagQuad | kTagHalf);
  void* config = chafa->canvasConfigNew();
  chafa->canvasConfigSetGeometry(config, columns, rows);
  chafa->canvasConfigSetCanvasMode(
      config, colours == SymbolColours::TrueColour ? kCanvasModeTrueColour : kCanvasModeIndexed256);
  chafa->canvasConfigSetSymbolMap(config, map);
  // The canvas is created from the configuration, so size, colour mode and symbols must be set
  // before this.
  void* canvas = chafa->canvasNew(config);
  chafa->canvasDrawAllPixels(canvas, kPixelRgb8, rgb.data(), width, height, width * 3);
  GStringView* printed = chafa->canvasPrint(canvas, nullptr);
  std::string out;
  out.reserve(printed->len + static_cast<std::size_t>(rows) * 2 + 8);
  for (std::size_t i = 0; i < printed->len; ++i) {
    if (printed->str[i] == '\n') out += '\r';
    out += printed->str[i];
  }
  out += "\x1b[0m";
  // The text has been copied by now; the 1 frees the characters along with the GString.
  chafa->gStringFree(printed, 1);
  chafa->canvasUnref(canvas);
  chafa->canvasConfigUnref(config);
  chafa->symbolMapUnref(map);
  return out;
}

}  // namespace vek
