#include "platform/terminal/picture_geometry.h"

#include <algorithm>

#include "platform/pc/glyphs.h"

namespace vek {

// xterm's maxGraphicSize, unless its resources say otherwise.
constexpr PixelSize kXtermSixelLimit{1000, 1000};

bool NamesXterm(std::string_view terminalVersion) { return terminalVersion.starts_with("XTerm("); }

PixelSize SixelLimit(PixelSize answered, bool xterm) {
  if (answered.Known()) return answered;
  return xterm ? kXtermSixelLimit : PixelSize{};
}

PixelSize TextAreaPixels(TerminalSize cells, PixelSize pty, PixelSize textArea, PixelSize cell) {
  if (pty.Known()) return pty;
  if (cell.Known() && cells.columns > 0 && cells.rows > 0) {
    return {cell.width * cells.columns, cell.height * cells.rows};
  }
  return textArea;
}

int PictureScale(TerminalSize cells, PixelSize pixels, PixelSize limit) {
  // Cells of 2 to 64 pixels across and 4 to 128 down cover every terminal's fonts, HiDPI ones
  // included; a size outside that is no terminal's.
  if (!pixels.Known() || cells.rows <= 0 || cells.columns <= 0) return 1;
  const int cellWidth = pixels.width / cells.columns;
  const int cellHeight = pixels.height / cells.rows;
  if (cellWidth < 2 || cellWidth > 64 || cellHeight < 4 || cellHeight > 128) return 1;
  const int usableHeight = cellHeight * (cells.rows - 1);
  int scale = std::min(pixels.width / kFrameWidth, usableHeight / kFrameHeight);
  if (limit.Known()) {
    scale = std::min({scale, limit.width / kFrameWidth, limit.height / kFrameHeight});
  }
  return std::clamp(scale, 1, kMaxPictureScale);
}

}  // namespace vek
