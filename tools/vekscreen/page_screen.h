// The screen as the browser page draws it (page/page.js), and the updates that bring a page from
// one screen to the next: what `serve` streams and what an HTML recording's frames hold.
//
// The page draws exactly what `vekscreen png` draws, and the adapter's colour rules stay here in
// C++ (common/text_colours.h): a text screen goes out as its cells (character code, attribute)
// and each attribute's look (foreground, background, underline), the 256-colour screen as its
// pixels and its colour table, both widened to 8 bits. The page only looks glyphs up in the
// font and colours in the tables.
//
// An update is a sequence of parts, each a tag byte and its fields (numbers little-endian):
//   'M' kind (0 nothing to show, 1 text, 2 the 256-colour screen), columns, rows: a new screen;
//       every part of it follows
//   'L' 256 x 7 bytes: each attribute's foreground RGB, background RGB, underline (0 or 1)
//   'P' 256 x 3 bytes: the colour table
//   'C' first cell (16 bits), count (16 bits), then count x (code, attribute)
//   'F' first pixel (16 bits), count (16 bits), then count pixel bytes
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/virtual/machine_file.h"

namespace vek::tools {

struct PageScreen {
  enum class Kind : std::uint8_t { Nothing = 0, Text = 1, Graphics = 2 };
  Kind kind = Kind::Nothing;
  int columns = 0;                    // text cells across (0 unless Text)
  int rows = 0;                       // text rows (0 unless Text)
  std::vector<std::uint8_t> looks;    // Text: 256 x 7, as in the 'L' part
  std::vector<std::uint8_t> colours;  // Graphics: 256 x 3, as in the 'P' part
  std::vector<std::uint8_t> cells;    // Text: columns x rows x 2, row by row
  std::vector<std::uint8_t> pixels;   // Graphics: 320 x 200
  bool operator==(const PageScreen&) const = default;
};

// The screen `machine` shows, as png would draw it: nothing for a mode png has no picture of.
PageScreen PageScreenOf(const MachineRecord& machine);

// Appends to `out` the update that brings a page showing `from` to `to`; a page that shows
// nothing yet starts from PageScreen{}. Nothing is appended when the two are the same.
void AppendPageUpdate(const PageScreen& from, const PageScreen& to, std::string& out);

// `bytes` in base64 (RFC 4648, with padding).
std::string Base64(std::string_view bytes);

}  // namespace vek::tools
