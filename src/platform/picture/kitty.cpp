#include "platform/picture/kitty.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "platform/pc/colours.h"
#include "platform/sequences/sequences.h"

namespace vek {
namespace {

constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

void AppendBase64(std::string& out, const std::uint8_t* data, std::size_t size) {
  std::size_t i = 0;
  for (; i + 3 <= size; i += 3) {
    const std::uint32_t v = (data[i] << 16) | (data[i + 1] << 8) | data[i + 2];
    out += kBase64[(v >> 18) & 63];
    out += kBase64[(v >> 12) & 63];
    out += kBase64[(v >> 6) & 63];
    out += kBase64[v & 63];
  }
  if (i < size) {
    std::uint32_t v = data[i] << 16;
    if (i + 1 < size) v |= data[i + 1] << 8;
    out += kBase64[(v >> 18) & 63];
    out += kBase64[(v >> 12) & 63];
    out += i + 1 < size ? kBase64[(v >> 6) & 63] : '=';
    out += '=';
  }
}

void AppendBigEndian(std::string& out, std::uint32_t value) {
  out += static_cast<char>(value >> 24);
  out += static_cast<char>(value >> 16);
  out += static_cast<char>(value >> 8);
  out += static_cast<char>(value);
}

void AppendChunk(std::string& png, const char (&type)[5], const std::uint8_t* data,
                 std::size_t size) {
  AppendBigEndian(png, static_cast<std::uint32_t>(size));
  const std::size_t typeAt = png.size();
  png.append(type, 4);
  png.append(reinterpret_cast<const char*>(data), size);
  const uLong crc =
      crc32(0, reinterpret_cast<const Bytef*>(png.data() + typeAt), static_cast<uInt>(size + 4));
  AppendBigEndian(png, static_cast<std::uint32_t>(crc));
}

// The PNG's palette. Where the picture (with the transparent margin, if it has one) needs 16
// entries or fewer: those it uses, in the order of the PC's entries, the margin after them, packed
// in 1, 2 or 4 bits a pixel. Else all 256 entries as they are, 8 bits a pixel, the margin taking
// the lowest entry no pixel has.
struct PngPalette {
  std::uint8_t index[256] = {};  // the PNG's index of each PC entry
  std::uint8_t colour[256][3] = {};
  int entries = 0;  // in PLTE
  int depth = 8;    // bits a pixel
  int margin = -1;  // the index of the transparent margin; -1: none
};

// False when the picture needs a margin and uses every one of the 256 entries.
bool MakePalette(std::span<const std::uint8_t> pixels, std::span<const std::uint8_t, 768> dac,
                 bool margin, PngPalette& palette) {
  bool used[256] = {};
  for (const std::uint8_t pixel : pixels) used[pixel] = true;
  const int count = static_cast<int>(std::count(used, used + 256, true));
  const auto setColour = [&](int entry, int to) {
    for (int k = 0; k < 3; ++k) {
      palette.colour[to][k] = WidenDacComponent(dac[static_cast<std::size_t>(entry) * 3 + k]);
    }
  };
  if (count + (margin ? 1 : 0) <= 16) {
    for (int entry = 0; entry < 256; ++entry) {
      if (!used[entry]) continue;
      palette.index[entry] = static_cast<std::uint8_t>(palette.entries);
      setColour(entry, palette.entries++);
    }
    if (margin) palette.margin = palette.entries++;
    palette.depth = palette.entries <= 2 ? 1 : palette.entries <= 4 ? 2 : 4;
    return true;
  }
  for (int entry = 0; entry < 256; ++entry) {
    palette.index[entry] = static_cast<std::uint8_t>(entry);
    setColour(entry, entry);
  }
  palette.entries = 256;
  if (margin) {
    const bool* unused = std::find(used, used + 256, false);
    if (unused == used + 256) return false;
    palette.margin = static_cast<int>(unused - used);
  }
  return true;
}

// Packs `count` indices of 8 bits into `depth` bits each (1, 2 or 4), the first in the highest
// bits.
void Pack(const std::uint8_t* indices, std::size_t count, int depth, std::uint8_t* out) {
  if (depth == 4) {
    std::size_t x = 0;
    for (; x + 1 < count; x += 2)
      *out++ = static_cast<std::uint8_t>(indices[x] << 4 | indices[x + 1]);
    if (x < count) *out = static_cast<std::uint8_t>(indices[x] << 4);
    return;
  }
  const int perByte = 8 / depth;
  for (std::size_t x = 0; x < count; ++out) {
    unsigned value = 0;
    for (int k = 0; k < perByte; ++k, ++x) value = (value << depth) | (x < count ? indices[x] : 0u);
    *out = static_cast<std::uint8_t>(value);
  }
}

// The picture as a PNG of palette indices, each PC pixel a square of `scale` pixels: a third of
// the RGB's bytes before compression at most, and every repeated row filtered against the one
// above it (all zeros), so zlib's work is about that of the 1x picture. `outWidth` x
// `outHeight` (at least the picture's size at the scale) is the PNG's size: what lies beyond the
// picture is the palette's margin, transparent. Empty when zlib fails.
std::string PalettePng(std::span<const std::uint8_t> pixels, int width, int height,
                       const PngPalette& palette, int scale, std::size_t outWidth,
                       std::size_t outHeight) {
  const std::size_t pictureHeight = static_cast<std::size_t>(height) * scale;
  const std::size_t stride = (outWidth * static_cast<std::size_t>(palette.depth) + 7) / 8 + 1;
  const std::uint8_t margin = static_cast<std::uint8_t>(std::max(palette.margin, 0));
  std::vector<std::uint8_t> rows(stride * outHeight, 0);
  std::vector<std::uint8_t> line(palette.depth == 8 ? 0 : outWidth);
  for (std::size_t y = 0; y < outHeight; ++y) {
    std::uint8_t* out = rows.data() + y * stride;
    if (y > pictureHeight || (y < pictureHeight && y % static_cast<std::size_t>(scale) != 0)) {
      out[0] = 2;  // Up: the same as the row above, so every byte is zero
      continue;
    }
    // 8 bits a pixel go straight into the row; fewer are packed from `line`.
    std::uint8_t* indices = palette.depth == 8 ? out + 1 : line.data();
    if (y < pictureHeight) {
      const std::uint8_t* in = pixels.data() + y / static_cast<std::size_t>(scale) * width;
      const std::size_t pictureWidth = static_cast<std::size_t>(width) * scale;
      if (scale == 1) {
        for (std::size_t x = 0; x < pictureWidth; ++x) indices[x] = palette.index[in[x]];
      } else {
        // Each index `scale` times, counted rather than divided for
        std::uint8_t index = palette.index[in[0]];
        for (std::size_t x = 0, repeat = 0; x < pictureWidth; ++x) {
          indices[x] = index;
          if (++repeat == static_cast<std::size_t>(scale) && x + 1 < pictureWidth) {
            repeat = 0;
            index = palette.index[*++in];
          }
        }
      }
      std::fill(indices + pictureWidth, indices + outWidth, margin);
    } else {
      std::fill(indices, indices + outWidth, margin);
    }
    if (palette.depth != 8) Pack(line.data(), outWidth, palette.depth, out + 1);
  }
  uLongf packedSize = compressBound(static_cast<uLong>(rows.size()));
  std::vector<std::uint8_t> packed(packedSize);
  if (compress2(packed.data(), &packedSize, rows.data(), static_cast<uLong>(rows.size()),
                Z_DEFAULT_COMPRESSION) != Z_OK) {
    return {};
  }
  std::string png("\x89PNG\r\n\x1a\n", 8);
  const std::uint8_t header[13] = {static_cast<std::uint8_t>(outWidth >> 24),
                                   static_cast<std::uint8_t>(outWidth >> 16),
                                   static_cast<std::uint8_t>(outWidth >> 8),
                                   static_cast<std::uint8_t>(outWidth),
                                   static_cast<std::uint8_t>(outHeight >> 24),
                                   static_cast<std::uint8_t>(outHeight >> 16),
                                   static_cast<std::uint8_t>(outHeight >> 8),
                                   static_cast<std::uint8_t>(outHeight),
                                   static_cast<std::uint8_t>(palette.depth),
                                   3,
                                   0,
                                   0,
                                   0};  // palette, deflate, adaptive filters, no interlace
  AppendChunk(png, "IHDR", header, sizeof header);
  AppendChunk(png, "PLTE", &palette.colour[0][0], static_cast<std::size_t>(palette.entries) * 3);
  if (palette.margin >= 0) {
    // The indices up to the margin's opaque but the margin itself
    std::uint8_t alpha[256];
    std::fill(alpha, alpha + palette.margin, 0xFF);
    alpha[palette.margin] = 0;
    AppendChunk(png, "tRNS", alpha, static_cast<std::size_t>(palette.margin) + 1);
  }
  AppendChunk(png, "IDAT", packed.data(), packedSize);
  AppendChunk(png, "IEND", nullptr, 0);
  return png;
}

// The fewest cells of `cell` pixels that hold `size` pixels at `scale` and whose pixels are a
// whole number of them at the scale; 0 when more than `limit` would be needed.
int CellsHolding(int size, int scale, int cell, int limit) {
  for (int n = (size * scale + cell - 1) / cell; n <= limit; ++n) {
    if (n * cell % scale == 0) return n;
  }
  return 0;
}

}  // namespace

std::string EncodeKitty(std::span<const std::uint8_t> pixels, int width, int height,
                        std::span<const std::uint8_t, 768> dac, int scale, KittyCells cells,
                        int imageId) {
  scale = std::max(scale, 1);
  const std::span<const std::uint8_t> picture =
      pixels.first(static_cast<std::size_t>(width) * height);
  // A palette PNG (f=100): every pixel exact, and the least to send and to compress. Where
  // kitty may scale it, the picture at 1x in a box of whole cells that is the picture's size at
  // the scale, with a transparent margin where the picture ends inside a cell: a quarter of the
  // pixels to build and compress at 2x. The margin needs an entry no pixel has.
  int columns = 0, rows = 0;
  std::size_t outWidth = static_cast<std::size_t>(width) * scale;
  std::size_t outHeight = static_cast<std::size_t>(height) * scale;
  int pngScale = scale;
  PngPalette palette;
  bool paletteMade = false;
  if (scale > 1 && cells.width > 0 && cells.height > 0) {
    columns = CellsHolding(width, scale, cells.width, cells.columns);
    rows = CellsHolding(height, scale, cells.height, cells.rows);
    const std::size_t boxWidth = static_cast<std::size_t>(columns) * cells.width / scale;
    const std::size_t boxHeight = static_cast<std::size_t>(rows) * cells.height / scale;
    const bool margin =
        boxWidth > static_cast<std::size_t>(width) || boxHeight > static_cast<std::size_t>(height);
    if (columns > 0 && rows > 0 && MakePalette(picture, dac, margin, palette)) {
      paletteMade = true;
      outWidth = boxWidth;
      outHeight = boxHeight;
      pngScale = 1;
    } else {
      columns = rows = 0;
      palette = PngPalette();
    }
  }
  if (!paletteMade) MakePalette(picture, dac, false, palette);
  const std::string png =
      PalettePng(picture, width, height, palette, pngScale, outWidth, outHeight);
  const auto* payload = reinterpret_cast<const std::uint8_t*>(png.data());
  const std::size_t payloadSize = png.size();

  std::string out;
  AppendKittyDelete(out, imageId);
  out.reserve(out.size() + payloadSize * 4 / 3 + payloadSize / 3072 * 16 + 96);
  // Chunks of at most 4096 base64 bytes (3072 raw bytes), as the protocol asks.
  constexpr std::size_t kChunk = 3072;
  char header[96];
  char id[24] = "";
  if (imageId > 0) std::snprintf(id, sizeof id, "i=%d,", imageId);
  for (std::size_t at = 0; at < payloadSize; at += kChunk) {
    const bool more = at + kChunk < payloadSize;
    int n;
    if (at == 0 && columns > 0) {
      n = std::snprintf(header, sizeof header, "a=T,f=100,%sC=1,q=2,c=%d,r=%d,m=%d;", id, columns,
                        rows, more ? 1 : 0);
    } else if (at == 0) {
      n = std::snprintf(header, sizeof header, "a=T,f=100,%sC=1,q=2,m=%d;", id, more ? 1 : 0);
    } else {
      n = std::snprintf(header, sizeof header, "m=%d;", more ? 1 : 0);
    }
    AppendKittyStart(out);
    out.append(header, static_cast<std::size_t>(n));
    AppendBase64(out, payload + at, std::min(kChunk, payloadSize - at));
    Append(out, Seq::StringTerminator);
  }
  return out;
}

}  // namespace vek
