// Images of the 256-colour screen in the kitty graphics protocol: a PNG of palette indices
// (f=100), each PC pixel shown as a square of `scale` by `scale` terminal pixels.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace vek {

// The terminal's cells, where kitty itself scales the picture (its scaling of a picture to
// twice or three times its size in a box of whole cells shows every pixel exactly, tested on
// kitty in tests/real/pictures.sh): the size of a cell in pixels and the most columns and rows
// the picture may take. All zero: the picture is sent at its scale.
struct KittyCells {
  int width = 0;
  int height = 0;
  int columns = 0;
  int rows = 0;
};

// The APC sequences (Esc _ G ... Esc \) that delete the images shown so far and show this one at
// the cursor, without moving the cursor and without an answer from the terminal. With `cells`,
// a picture at a scale above 1 is sent at 1x for the terminal to scale (c= and r=, the cells it
// fills), where whole cells can hold it at the scale and the picture leaves a palette entry
// free for the transparent margin to the cells' edge; else at its scale. `imageId` above 0: the
// picture carries that id, and what goes first deletes only the pictures of that id (else every
// picture on the screen), so pictures of other panes of a multiplexer stay.
std::string EncodeKitty(std::span<const std::uint8_t> pixels, int width, int height,
                        std::span<const std::uint8_t, 768> dac, int scale, KittyCells cells = {},
                        int imageId = 0);

}  // namespace vek
