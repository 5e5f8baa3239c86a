// PNG files for the tools: read through libpng's simplified API, written by it or, for a palette
// picture, as its chunks around rows deflated by zlib.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "common/tool_files.h"

namespace vek::tools {

// An 8-bit sRGB picture without alpha: `rgb` holds width x height pixels, rows top to bottom, three
// bytes (red, green, blue) each.
struct RgbImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgb;
};

// Any PNG (palette, grey, 16-bit, with alpha), as 8-bit RGB; transparency is composed over black.
// Throws ToolError naming the file when it is missing, not a PNG, damaged, or larger than
// kMaxPngPixels.
RgbImage ReadPng(const std::filesystem::path& path);

inline constexpr std::uint64_t kMaxPngPixels = 64u << 20;

// A picture of at most 256 colours: each pixel an index into `palette`, which holds red, green
// and blue of each entry (at most 256 entries, and at least every index used).
struct IndexedImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;
  std::vector<std::uint8_t> palette;
};

// How hard zlib works on a palette PNG: the fewest bytes at zlib's default level, or runs only,
// about twice as fast on the machine's screens for some more bytes.
enum class PngDeflate : std::uint8_t { Smallest, Runs };

// `image` as the bytes of a PNG file. Throws ToolError on failure.
std::vector<std::uint8_t> EncodePng(const RgbImage& image);
// The same as a palette PNG (at the fewest bits a pixel its palette needs), with no search for
// the colours.
std::vector<std::uint8_t> EncodePng(const IndexedImage& image,
                                    PngDeflate deflate = PngDeflate::Smallest);

// EncodePng written to `path` so that it appears complete or not at all (see AtomicFile, and Force
// for what --force allows).
void WritePng(const std::filesystem::path& path, const RgbImage& image, Force force = Force::No);
void WritePng(const std::filesystem::path& path, const IndexedImage& image, Force force,
              PngDeflate deflate);

}  // namespace vek::tools
