#include "platform/picture/kitty.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include <zlib.h>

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

}  // namespace

std::string EncodeKitty(std::span<const std::uint8_t> pixels, int width, int height,
                        std::span<const std::uint8_t, 768> dac, int scale) {
  scale = std::max(scale, 1);
  const int outWidth = width * scale;
  const int outHeight = height * scale;
  std::vector<std::uint8_t> rgb(static_cast<std::size_t>(outWidth) * outHeight * 3);
  std::uint8_t colour[256][3];
  for (int c = 0; c < 256; ++c) {
    for (int k = 0; k < 3; ++k) {
      colour[c][k] = static_cast<std::uint8_t>(((dac[static_cast<std::size_t>(c) * 3 + k] & 0x3F) * 255 + 31) / 63);
    }
  }
  std::size_t o = 0;
  for (int y = 0; y < outHeight; ++y) {
    const std::uint8_t* row = pixels.data() + static_cast<std::size_t>(y / scale) * width;
    for (int x = 0; x < outWidth; ++x) {
      const std::uint8_t* c = colour[row[x / scale]];
      rgb[o++] = c[0];
      rgb[o++] = c[1];
      rgb[o++] = c[2];
    }
  }
  // zlib at its default level: on 320x200 pictures it takes about a millisecond and sends a
  // quarter to a half of what its fastest level sends (bench/README.md); bytes are what a
  // terminal spends its time on.
  uLongf packedSize = compressBound(static_cast<uLong>(rgb.size()));
  std::vector<std::uint8_t> packed(packedSize);
  const bool compressed =
      compress2(packed.data(), &packedSize, rgb.data(), static_cast<uLong>(rgb.size()), Z_DEFAULT_COMPRESSION) == Z_OK;
  const std::uint8_t* payload = compressed ? packed.data() : rgb.data();
  const std::size_t payloadSize = compressed ? packedSize : rgb.size();

  std::string out = kKittyDeleteImages;
  out.reserve(out.size() + payloadSize * 4 / 3 + payloadSize / 3072 * 16 + 96);
  // Chunks of at most 4096 base64 bytes (3072 raw bytes), as the protocol asks.
  constexpr std::size_t kChunk = 3072;
  char header[96];
  for (std::size_t at = 0; at < payloadSize; at += kChunk) {
    const bool more = at + kChunk < payloadSize;
    int n;
    if (at == 0) {
      n = std::snprintf(header, sizeof header, "\x1b_Ga=T,f=24,s=%d,v=%d,%sC=1,q=2,m=%d;",
                        outWidth, outHeight, compressed ? "o=z," : "", more ? 1 : 0);
    } else {
      n = std::snprintf(header, sizeof header, "\x1b_Gm=%d;", more ? 1 : 0);
    }
    out.append(header, static_cast<std::size_t>(n));
    AppendBase64(out, payload + at, std::min(kChunk, payloadSize - at));
    out += "\x1b\\";
  }
  return out;
}

}  // namespace vek
