#include "common/png_io.h"

#include <png.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "common/tool_files.h"

namespace vek::tools {
namespace {

// A compressed PNG is rarely larger than its raw pixels; this bound only stops a runaway read.
constexpr std::size_t kMaxPngFileBytes = 512u << 20;

struct ImageGuard {
  png_image* image;
  ~ImageGuard() { png_image_free(image); }
};

std::string LibraryMessage(const png_image& image) {
  return Printable(std::string(image.message, strnlen(image.message, sizeof image.message)));
}

}  // namespace

RgbImage ReadPng(const std::filesystem::path& path) {
  const std::vector<std::uint8_t> file = ReadWholeFile(path, kMaxPngFileBytes);
  if (file.size() < 8 || png_sig_cmp(file.data(), 0, 8) != 0) throw ToolError(Quoted(path) + ": not a PNG file");

  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  ImageGuard guard{&image};
  if (!png_image_begin_read_from_memory(&image, file.data(), file.size()))
    throw ToolError(Quoted(path) + ": damaged PNG: " + LibraryMessage(image));
  if (std::uint64_t{image.width} * image.height > kMaxPngPixels)
    throw ToolError(Quoted(path) + ": picture too large (" + std::to_string(image.width) + "x" +
                    std::to_string(image.height) + ")");
  image.format = PNG_FORMAT_RGB;
  RgbImage out;
  out.width = static_cast<int>(image.width);
  out.height = static_cast<int>(image.height);
  out.rgb.resize(PNG_IMAGE_SIZE(image));
  const png_color black{0, 0, 0};
  if (!png_image_finish_read(&image, &black, out.rgb.data(), 0, nullptr))
    throw ToolError(Quoted(path) + ": damaged PNG: " + LibraryMessage(image));
  return out;
}

std::vector<std::uint8_t> EncodePng(const RgbImage& source) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(source.width);
  image.height = static_cast<png_uint_32>(source.height);
  image.format = PNG_FORMAT_RGB;
  ImageGuard guard{&image};
  png_alloc_size_t size = 0;
  if (!png_image_write_get_memory_size(image, size, 0, source.rgb.data(), 0, nullptr))
    throw ToolError("cannot encode PNG: " + LibraryMessage(image));
  std::vector<std::uint8_t> bytes(size);
  if (!png_image_write_to_memory(&image, bytes.data(), &size, 0, source.rgb.data(), 0, nullptr))
    throw ToolError("cannot encode PNG: " + LibraryMessage(image));
  bytes.resize(size);
  return bytes;
}

void WritePng(const std::filesystem::path& path, const RgbImage& image) {
  const std::vector<std::uint8_t> bytes = EncodePng(image);
  AtomicFile file(path);
  file.Write(bytes);
  file.Commit();
}

}  // namespace vek::tools
