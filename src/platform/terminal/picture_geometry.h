// How large the 320x200 picture is drawn: the terminal's size in pixels, the largest sixel it
// takes, and the whole-number scale that fits both. Pure functions.
#pragma once

#include <string_view>

#include "platform/terminal/continuation.h"

namespace vek {

// A size in pixels; 0 by 0 where it is not known.
struct PixelSize {
  int width = 0;
  int height = 0;
  bool Known() const { return width > 0 && height > 0; }
  bool operator==(const PixelSize&) const = default;
};

// Whether a terminal's XTVERSION answer names xterm (`XTerm(379)`).
bool NamesXterm(std::string_view terminalVersion);

// The largest sixel picture the terminal shows: its answer to XTSMGRAPHICS (the sixel geometry)
// where it gave one; else, for xterm (`xterm`: its XTVERSION names it), its default
// maxGraphicSize of 1000x1000, since xterm shows nothing of a larger one; else no limit known
// (0 by 0).
PixelSize SixelLimit(PixelSize answered, bool xterm);

// The terminal's text area in pixels: the pseudo-terminal's where it carries one; else the
// terminal's answer about its cell (CSI 16 t) times the cells, which holds after a resize too;
// else its answer about the text area (CSI 14 t); else not known.
PixelSize TextAreaPixels(TerminalSize cells, PixelSize pty, PixelSize textArea, PixelSize cell);

// The largest whole-number scale of the 320x200 picture that fits a terminal of `cells` and
// `pixels` with its last text row left free, so that the terminal does not scroll under it, and
// fits `limit` where one is known (the largest sixel): at most kMaxPictureScale, and 1 when the
// size in pixels is not known or gives cells of a size no terminal has (a driver may report
// anything).
inline constexpr int kMaxPictureScale = 8;
int PictureScale(TerminalSize cells, PixelSize pixels, PixelSize limit = {});

}  // namespace vek
