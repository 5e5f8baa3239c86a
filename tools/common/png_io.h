// PNG files for the tools, through libpng's simplified API.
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

// `image` as the bytes of a PNG file. Throws ToolError on failure.
std::vector<std::uint8_t> EncodePng(const RgbImage& image);

// EncodePng written to `path` so that it appears complete or not at all (see AtomicFile, and Force
// for what --force allows).
void WritePng(const std::filesystem::path& path, const RgbImage& image, Force force = Force::No);

}  // namespace vek::tools
