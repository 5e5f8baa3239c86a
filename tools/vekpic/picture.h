// The picture and palette files of the picture command, and their conversion from and to
// ordinary pictures.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "common/png_io.h"

namespace vek::tools {

inline constexpr int kScreenWidth = 320;
inline constexpr int kScreenHeight = 200;
inline constexpr std::size_t kScreenBytes = kScreenWidth * kScreenHeight;
inline constexpr std::size_t kPicHeaderBytes = 7;
inline constexpr std::size_t kPaletteBytes = 768;

// 768 bytes: red, green, blue of entries 0 to 255, each 0 to 63.
using Palette = std::array<std::uint8_t, kPaletteBytes>;

// A screenful of colour-table indices and the colours they select.
struct IndexedPicture {
  std::vector<std::uint8_t> pixels;  // kScreenBytes, rows top to bottom
  Palette palette{};                 // entries no pixel uses are 0
};

// The picture file: marker 0xFD, source segment 0xA000, source offset 0, length 64,000 (all
// little-endian), then the pixels.
std::vector<std::uint8_t> EncodePic(std::span<const std::uint8_t> pixels);

// The data bytes of a picture file, as many as its length field says (bytes after them are
// ignored; the marker, segment and offset are not looked at). Throws ToolError, naming the file
// by `name`, when the file is shorter than its header or than the length it gives.
std::span<const std::uint8_t> PicData(std::span<const std::uint8_t> file, const std::string& name);

// A palette file's first 768 bytes as the adapter takes them: the low 6 bits of each; a shorter
// file leaves the rest 0.
Palette PaletteFromFile(std::span<const std::uint8_t> file);

// The screen that `data` shows through `palette`: the first 64,000 bytes are the pixels; where
// there are fewer, the rest of the screen is black.
RgbImage RenderScreen(std::span<const std::uint8_t> data, const Palette& palette);

// `image` brought to 320x200 keeping its aspect ratio (square pixels). When filling the screen
// costs at most an eighth of the picture's width or height, it is scaled to fill the screen and
// its middle is kept (cropped); otherwise it is scaled to fit and centred on black bars
// (letterboxed). Resampled in linear light with a Mitchell-Netravali cubic, widened when
// shrinking; a picture that is already 320x200 is taken unchanged.
RgbImage FitToScreen(const RgbImage& image);

enum class Dither { No, Yes };

// A 320x200 picture brought to 256 colours of the adapter's 6-bit precision. A picture with at
// most 256 distinct colours keeps them, each rounded to the nearest 6-bit colour (so one already
// on that grid comes back exactly); others are quantised with libimagequant, dithered only when
// asked.
IndexedPicture Quantise(const RgbImage& screen, Dither dither);

}  // namespace vek::tools
