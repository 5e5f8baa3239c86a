#include "common/png_io.h"

#include <png.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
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

namespace {

// `image` with its format set, as a PNG: written in one pass into room for the largest file the
// picture can give, instead of a pass to learn the size and another to write.
std::vector<std::uint8_t> WriteImage(png_image& image, const void* data, const void* colourMap) {
  png_alloc_size_t size = PNG_IMAGE_PNG_SIZE_MAX(image);
  std::unique_ptr<std::uint8_t[]> room = std::make_unique_for_overwrite<std::uint8_t[]>(size);
  if (!png_image_write_to_memory(&image, room.get(), &size, 0, data, 0, colourMap))
    throw ToolError("cannot encode PNG: " + LibraryMessage(image));
  return std::vector<std::uint8_t>(room.get(), room.get() + size);
}

// One chunk: its length, type, data and the CRC of the type and the data.
void AppendChunk(std::vector<std::uint8_t>& out, const char (&type)[5],
                 const std::vector<std::uint8_t>& data) {
  const auto put32 = [&out](std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8)
      out.push_back(static_cast<std::uint8_t>(v >> shift));
  };
  put32(static_cast<std::uint32_t>(data.size()));
  const std::size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  put32(static_cast<std::uint32_t>(
      crc32(0, out.data() + start, static_cast<uInt>(out.size() - start))));
}

// Every byte of `v` joined with the next one, the first in its high bits (each below
// 2^kBits), and the joined pairs closed up into the low half.
template <int kBits>
std::uint64_t JoinPairs(std::uint64_t v) {
  v = ((v << kBits) | (v >> 8)) & 0x00FF00FF00FF00FFu;
  v = (v | (v >> 8)) & 0x0000FFFF0000FFFFu;
  return (v | (v >> 16)) & 0x00000000FFFFFFFFu;
}

// Eight pixels of `kDepth` bits, one a byte of `v` in memory order, packed into its first kDepth
// bytes (in memory order), the leftmost pixel in the high bits.
template <int kDepth>
std::uint64_t PackEight(std::uint64_t v) {
  static_assert(std::endian::native == std::endian::little);
  if constexpr (kDepth == 1) {
    // Byte i's bit lands at bit 63 - i, and no two products meet in the top byte or carry into it.
    return (v * 0x8040201008040201u) >> 56;
  } else if constexpr (kDepth == 2) {
    return JoinPairs<4>(JoinPairs<2>(v));
  } else {
    return JoinPairs<4>(v);
  }
}

// `width` pixels of `kDepth` bits each into `out`, the leftmost in a byte's high bits.
template <int kDepth>
void Pack(const std::uint8_t* in, int width, std::uint8_t* out) {
  constexpr int kPerByte = 8 / kDepth;
  int x = 0;
  // Eight pixels at a time, into kDepth bytes.
  for (; x + 8 <= width; x += 8, out += kDepth) {
    std::uint64_t v;
    std::memcpy(&v, in + x, sizeof v);
    v = PackEight<kDepth>(v);
    std::memcpy(out, &v, kDepth);
  }
  for (; x + kPerByte <= width; x += kPerByte) {
    unsigned byte = 0;
    for (int k = 0; k < kPerByte; ++k) byte = byte << kDepth | in[x + k];
    *out++ = static_cast<std::uint8_t>(byte);
  }
  if (x < width) {
    unsigned byte = 0;
    for (int k = 0; k < kPerByte; ++k) byte = byte << kDepth | (x + k < width ? in[x + k] : 0);
    *out = static_cast<std::uint8_t>(byte);
  }
}

// The rows, each after its filter byte (0: none), deflated by zlib: zlib's default level (libpng's
// too), or runs only (Z_RLE), which measured 2.0 times faster for 16 % more bytes on a text
// screen (bench/README.md, "vekscreen png"); filters other than none make palette rows no shorter.
std::vector<std::uint8_t> Deflated(const std::vector<std::uint8_t>& filtered, PngDeflate deflate) {
  z_stream stream{};
  const bool runs = deflate == PngDeflate::Runs;
  if (deflateInit2(&stream, runs ? 1 : Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15, 8,
                   runs ? Z_RLE : Z_DEFAULT_STRATEGY) != Z_OK)
    throw ToolError("cannot encode PNG: zlib has no memory");
  std::vector<std::uint8_t> out(deflateBound(&stream, static_cast<uLong>(filtered.size())));
  stream.next_in = const_cast<Bytef*>(filtered.data());
  stream.avail_in = static_cast<uInt>(filtered.size());
  stream.next_out = out.data();
  stream.avail_out = static_cast<uInt>(out.size());
  const int result = ::deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  if (result != Z_STREAM_END) throw ToolError("cannot encode PNG: zlib failed");
  return out;
}

}  // namespace

std::vector<std::uint8_t> EncodePng(const IndexedImage& source, PngDeflate deflate) {
  const std::size_t entries = source.palette.size() / 3;
  // As few bits a pixel as the palette needs, the leftmost pixel of a byte in its high bits.
  int depth = 1;
  while ((std::size_t{1} << depth) < entries) depth *= 2;
  const int perByte = 8 / depth;
  const std::size_t rowBytes = 1 + (static_cast<std::size_t>(source.width) + perByte - 1) / perByte;
  std::vector<std::uint8_t> filtered(rowBytes * static_cast<std::size_t>(source.height));
  for (int y = 0; y < source.height; ++y) {
    const std::uint8_t* in = source.pixels.data() + static_cast<std::size_t>(y) * source.width;
    std::uint8_t* row = filtered.data() + static_cast<std::size_t>(y) * rowBytes + 1;
    switch (depth) {
      case 1:
        Pack<1>(in, source.width, row);
        break;
      case 2:
        Pack<2>(in, source.width, row);
        break;
      case 4:
        Pack<4>(in, source.width, row);
        break;
      default:
        std::copy_n(in, source.width, row);
    }
  }
  std::vector<std::uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<std::uint8_t> header(13);
  for (int k = 0; k < 4; ++k) {
    header[static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(source.width >> (24 - 8 * k));
    header[static_cast<std::size_t>(4 + k)] =
        static_cast<std::uint8_t>(source.height >> (24 - 8 * k));
  }
  header[8] = static_cast<std::uint8_t>(depth);
  header[9] = 3;  // a palette; compression, filter method and interlace stay 0
  AppendChunk(out, "IHDR", header);
  AppendChunk(out, "sRGB", {0});
  AppendChunk(out, "PLTE", source.palette);
  AppendChunk(out, "IDAT", Deflated(filtered, deflate));
  AppendChunk(out, "IEND", {});
  return out;
}

std::vector<std::uint8_t> EncodePng(const RgbImage& source) {
  // A picture of at most 256 colours (every screen of the machine) goes out as a palette PNG:
  // a third of the bytes to compress.
  IndexedImage indexed{source.width, source.height, {}, {}};
  const std::size_t pixels =
      static_cast<std::size_t>(source.width) * static_cast<std::size_t>(source.height);
  std::unordered_map<std::uint32_t, std::uint8_t> index;
  indexed.pixels.resize(pixels);
  std::uint32_t last = 0xFFFFFFFF;
  std::uint8_t lastIndex = 0;
  for (std::size_t i = 0; i < pixels; ++i) {
    const std::uint8_t* p = &source.rgb[i * 3];
    const std::uint32_t key = static_cast<std::uint32_t>(p[0]) << 16 | p[1] << 8 | p[2];
    if (key != last) {
      const auto [it, added] = index.try_emplace(key, static_cast<std::uint8_t>(index.size()));
      if (added && index.size() > 256) {
        png_image image;
        std::memset(&image, 0, sizeof image);
        image.version = PNG_IMAGE_VERSION;
        image.width = static_cast<png_uint_32>(source.width);
        image.height = static_cast<png_uint_32>(source.height);
        image.format = PNG_FORMAT_RGB;
        ImageGuard guard{&image};
        return WriteImage(image, source.rgb.data(), nullptr);
      }
      if (added) indexed.palette.insert(indexed.palette.end(), p, p + 3);
      last = key;
      lastIndex = it->second;
    }
    indexed.pixels[i] = lastIndex;
  }
  return EncodePng(indexed);
}

void WritePng(const std::filesystem::path& path, const RgbImage& image, Force force) {
  const std::vector<std::uint8_t> bytes = EncodePng(image);
  AtomicFile file(path, force);
  file.Write(bytes);
  file.Commit();
}

void WritePng(const std::filesystem::path& path, const IndexedImage& image, Force force,
              PngDeflate deflate) {
  const std::vector<std::uint8_t> bytes = EncodePng(image, deflate);
  AtomicFile file(path, force);
  file.Write(bytes);
  file.Commit();
}

}  // namespace vek::tools
