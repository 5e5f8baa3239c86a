#include "common/png_io.h"

#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>

#include "common/tool_files.h"

namespace vek::tools {
namespace {

// The largest file a PNG of kMaxPngPixels pixels can rightly be: every pixel at 16 bits a channel
// with alpha and a filter byte for each row (at most one row a pixel), stored without compression,
// a sixty-fourth more for the framing of zlib and of the chunks, and 16 MiB of other chunks.
constexpr std::uint64_t kMaxPngFileBytes = (9 * kMaxPngPixels) / 64 * 65 + (16u << 20);

struct ImageGuard {
  png_image* image;
  ~ImageGuard() { png_image_free(image); }
};

struct FileGuard {
  std::FILE* file;
  ~FileGuard() {
    if (file != nullptr) std::fclose(file);
  }
};

std::string LibraryMessage(const png_image& image) {
  return Printable(std::string(image.message, strnlen(image.message, sizeof image.message)));
}

// " from its N bytes; is the file cut short?": what a reader of a damaged PNG's line wants to know
// first, whether the file is whole. Empty when its size is not known.
std::string FileLength(const struct stat& status) {
  if (status.st_size <= 0) return "";
  return " from its " + std::to_string(status.st_size) + " bytes; is the file cut short?";
}

}  // namespace

RgbImage ReadPng(const std::filesystem::path& path) {
  // The signature comes first and the size next, before anything else is read; the picture is
  // then decoded as it is read, so only the decoded pixels are held.
  const int fd = OpenForReading(path);
  FileGuard file{fdopen(fd, "rb")};
  if (file.file == nullptr) {
    ::close(fd);
    throw ToolError(Quoted(path) + ": cannot open: out of memory");
  }
  png_byte signature[8];
  if (std::fread(signature, 1, sizeof signature, file.file) != sizeof signature ||
      png_sig_cmp(signature, 0, sizeof signature) != 0)
    throw ToolError(Quoted(path) + ": not a PNG file");
  struct stat status {};
  if (::fstat(fd, &status) == 0 && static_cast<std::uint64_t>(status.st_size) > kMaxPngFileBytes)
    throw ToolError(Quoted(path) + ": file too large for a PNG of at most " +
                    std::to_string(kMaxPngPixels) + " pixels");
  std::rewind(file.file);

  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  ImageGuard guard{&image};
  if (!png_image_begin_read_from_stdio(&image, file.file))
    throw ToolError(Quoted(path) + ": a damaged PNG: its header (size, colours) could not be read" +
                    FileLength(status) + " (libpng: " + LibraryMessage(image) + ")");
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
    throw ToolError(Quoted(path) + ": a damaged PNG: its header promises " +
                    std::to_string(image.width) + "x" + std::to_string(image.height) +
                    " pixels, which could not be read" + FileLength(status) +
                    " (libpng: " + LibraryMessage(image) + ")");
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
  // A picture of at most 256 colours (every screen of the machine) goes out as a palette PNG:
  // a third of the bytes to compress, and libpng packs 16 colours or fewer into 4 bits a pixel.
  std::vector<std::uint8_t> indices;
  std::vector<std::uint8_t> colours;
  const std::size_t pixels =
      static_cast<std::size_t>(source.width) * static_cast<std::size_t>(source.height);
  {
    std::unordered_map<std::uint32_t, std::uint8_t> index;
    indices.resize(pixels);
    std::uint32_t last = 0xFFFFFFFF;
    std::uint8_t lastIndex = 0;
    bool fits = true;
    for (std::size_t i = 0; i < pixels && fits; ++i) {
      const std::uint8_t* p = &source.rgb[i * 3];
      const std::uint32_t key = static_cast<std::uint32_t>(p[0]) << 16 | p[1] << 8 | p[2];
      if (key != last) {
        const auto [it, added] = index.try_emplace(key, static_cast<std::uint8_t>(index.size()));
        if (added) {
          if (index.size() > 256) {
            fits = false;
            break;
          }
          colours.insert(colours.end(), p, p + 3);
        }
        last = key;
        lastIndex = it->second;
      }
      indices[i] = lastIndex;
    }
    if (fits) {
      image.format = PNG_FORMAT_RGB_COLORMAP;
      image.colormap_entries = static_cast<png_uint_32>(colours.size() / 3);
    }
  }
  const bool palette = image.format == PNG_FORMAT_RGB_COLORMAP;
  const void* data = palette ? static_cast<const void*>(indices.data()) : source.rgb.data();
  const void* colourMap = palette ? colours.data() : nullptr;
  // One pass: into room for the largest file the picture can give, instead of a pass to learn
  // the size and another to write.
  png_alloc_size_t size = PNG_IMAGE_PNG_SIZE_MAX(image);
  std::vector<std::uint8_t> bytes(size);
  if (!png_image_write_to_memory(&image, bytes.data(), &size, 0, data, 0, colourMap))
    throw ToolError("cannot encode PNG: " + LibraryMessage(image));
  bytes.resize(size);
  return bytes;
}

void WritePng(const std::filesystem::path& path, const RgbImage& image, Force force) {
  const std::vector<std::uint8_t> bytes = EncodePng(image);
  AtomicFile file(path, force);
  file.Write(bytes);
  file.Commit();
}

}  // namespace vek::tools
