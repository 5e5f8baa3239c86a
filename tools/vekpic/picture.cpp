#include "vekpic/picture.h"

#include <dlfcn.h>
#include <libimagequant.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <unordered_map>

#include "common/tool_files.h"
#include "platform/pc/colours.h"

namespace vek::tools {
namespace {

// "1 byte", "7 bytes".
std::string Bytes(std::size_t count) {
  return std::to_string(count) + (count == 1 ? " byte" : " bytes");
}

// The part of the source a row or column of the screen is made from: `count` output pixels from
// the source span [start, start + length) of a line `sourceSize` long.
struct Axis {
  int sourceSize;
  double start;
  double length;
  int count;
};

// Mitchell-Netravali with B = C = 1/3: little blur, little ringing.
double Mitchell(double x) {
  x = std::abs(x);
  if (x < 1) return (7 * x * x * x - 12 * x * x + 16.0 / 3) / 6;
  if (x < 2) return (-7.0 / 3 * x * x * x + 12 * x * x - 20 * x + 32.0 / 3) / 6;
  return 0;
}

// For each output pixel, the source pixels it takes and their weights (which sum to 1).
struct Taps {
  std::vector<int> first;       // first source pixel of each output pixel
  std::vector<int> count;       // how many
  std::vector<double> weights;  // `maxTaps` per output pixel
  int maxTaps = 0;
};

Taps MakeTaps(const Axis& axis) {
  const double scale = axis.count / axis.length;  // output pixels per source pixel
  const double stretch = std::min(1.0, scale);    // a shrink widens the kernel
  const double radius = 2 / stretch;
  Taps taps;
  taps.maxTaps = static_cast<int>(std::ceil(2 * radius)) + 2;
  taps.weights.assign(static_cast<std::size_t>(axis.count) * taps.maxTaps, 0);
  for (int i = 0; i < axis.count; ++i) {
    const double centre = axis.start + (i + 0.5) / scale;
    int lo = static_cast<int>(std::floor(centre - radius));
    int hi = static_cast<int>(std::ceil(centre + radius));
    lo = std::max(lo, 0);
    hi = std::min(hi, axis.sourceSize - 1);
    hi = std::min(hi, lo + taps.maxTaps - 1);
    double sum = 0;
    double* w = &taps.weights[static_cast<std::size_t>(i) * taps.maxTaps];
    for (int j = lo; j <= hi; ++j) sum += w[j - lo] = Mitchell((j + 0.5 - centre) * stretch);
    if (sum <= 0) {  // cannot happen with this kernel, but never divide by it
      w[0] = 1, sum = 1, hi = lo;
    }
    for (int j = lo; j <= hi; ++j) w[j - lo] /= sum;
    taps.first.push_back(lo);
    taps.count.push_back(hi - lo + 1);
  }
  return taps;
}

double SrgbToLinear(double v) {
  return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

std::uint8_t LinearToSrgb8(double v) {
  v = std::clamp(v, 0.0, 1.0);
  const double s = v <= 0.0031308 ? v * 12.92 : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
  return static_cast<std::uint8_t>(std::lround(s * 255));
}

// The source region `x` by `y` resampled to x.count by y.count pixels.
std::vector<std::uint8_t> Resample(const RgbImage& image, const Axis& x, const Axis& y) {
  double linear[256];
  for (int v = 0; v < 256; ++v) linear[v] = SrgbToLinear(v / 255.0);
  const Taps across = MakeTaps(x), down = MakeTaps(y);

  // Horizontal pass over only the source rows the vertical pass reads.
  const int rowLo = down.first.front();
  const int rowHi = down.first.back() + down.count.back() - 1;
  std::vector<float> wide(static_cast<std::size_t>(rowHi - rowLo + 1) * x.count * 3);
  for (int row = rowLo; row <= rowHi; ++row) {
    const std::uint8_t* in = &image.rgb[static_cast<std::size_t>(row) * image.width * 3];
    float* out = &wide[static_cast<std::size_t>(row - rowLo) * x.count * 3];
    for (int i = 0; i < x.count; ++i) {
      const double* w = &across.weights[static_cast<std::size_t>(i) * across.maxTaps];
      double r = 0, g = 0, b = 0;
      for (int t = 0; t < across.count[i]; ++t) {
        const std::uint8_t* p = in + (across.first[i] + t) * 3;
        r += w[t] * linear[p[0]], g += w[t] * linear[p[1]], b += w[t] * linear[p[2]];
      }
      out[i * 3] = static_cast<float>(r), out[i * 3 + 1] = static_cast<float>(g),
              out[i * 3 + 2] = static_cast<float>(b);
    }
  }
  std::vector<std::uint8_t> result(static_cast<std::size_t>(x.count) * y.count * 3);
  for (int j = 0; j < y.count; ++j) {
    const double* w = &down.weights[static_cast<std::size_t>(j) * down.maxTaps];
    for (int i = 0; i < x.count * 3; ++i) {
      double v = 0;
      for (int t = 0; t < down.count[j]; ++t)
        v += w[t] * wide[static_cast<std::size_t>(down.first[j] + t - rowLo) * x.count * 3 + i];
      result[static_cast<std::size_t>(j) * x.count * 3 + i] = LinearToSrgb8(v);
    }
  }
  return result;
}

std::uint32_t Key(const std::uint8_t* p) { return std::uint32_t{p[0]} << 16 | p[1] << 8 | p[2]; }

// At most 256 colours: each keeps an entry of its own, in the order they first appear.
bool MapDistinctColours(const RgbImage& screen, IndexedPicture& out) {
  std::unordered_map<std::uint32_t, std::uint8_t> index;
  for (std::size_t i = 0; i < kScreenBytes; ++i) {
    const std::uint8_t* p = &screen.rgb[i * 3];
    auto [it, added] = index.try_emplace(Key(p), static_cast<std::uint8_t>(index.size()));
    if (added) {
      if (index.size() > 256) return false;
      for (int c = 0; c < 3; ++c) out.palette[it->second * 3 + c] = NarrowToDacComponent(p[c]);
    }
    out.pixels[i] = it->second;
  }
  return true;
}

struct LiqDeleter {
  void operator()(liq_attr* p) const { liq_attr_destroy(p); }
  void operator()(liq_image* p) const { liq_image_destroy(p); }
  void operator()(liq_result* p) const { liq_result_destroy(p); }
};
template <typename T>
using LiqPointer = std::unique_ptr<T, LiqDeleter>;

void QuantiseWithLibimagequant(const RgbImage& screen, Dither dither, IndexedPicture& out) {
  std::vector<std::uint8_t> rgba(kScreenBytes * 4);
  for (std::size_t i = 0; i < kScreenBytes; ++i) {
    std::copy_n(&screen.rgb[i * 3], 3, &rgba[i * 4]);
    rgba[i * 4 + 3] = 255;
  }
  // One thread: libimagequant's OpenMP threads give the same palette and pixels for twenty to
  // thirty times the processor time on a 320x200 picture, and several times the wall time on a
  // busy host (bench/README.md). The OpenMP run-time is libimagequant's own dependency (libgomp),
  // so it is looked up in the process rather than linked; a libimagequant without it has no
  // threads to stop.
  using SetThreads = void (*)(int);
  if (const auto setThreads =
          reinterpret_cast<SetThreads>(dlsym(RTLD_DEFAULT, "omp_set_num_threads"))) {
    setThreads(1);
  }
  LiqPointer<liq_attr> attr(liq_attr_create());
  if (!attr) throw ToolError("cannot quantise: out of memory");
  liq_set_max_colors(attr.get(), 256);
  // Chosen by measurement (bench/README.md, "vekpic frompng"): speed 7 and colours of 7 bits a
  // component, which the 6-bit DAC then rounds, err less than the default speed choosing among
  // the DAC's own 6-bit colours, for a quarter fewer instructions; every other pair measured
  // errs more or costs more.
  liq_set_speed(attr.get(), 7);
  liq_set_min_posterization(attr.get(), 1);
  LiqPointer<liq_image> image(
      liq_image_create_rgba(attr.get(), rgba.data(), kScreenWidth, kScreenHeight, 0));
  if (!image) throw ToolError("cannot quantise: bad picture");
  liq_result* raw = nullptr;
  if (liq_image_quantize(image.get(), attr.get(), &raw) != LIQ_OK || raw == nullptr)
    throw ToolError("cannot quantise the picture");
  LiqPointer<liq_result> result(raw);
  liq_set_dithering_level(result.get(), dither == Dither::Yes ? 1.0f : 0.0f);
  if (liq_write_remapped_image(result.get(), image.get(), out.pixels.data(), out.pixels.size()) !=
      LIQ_OK)
    throw ToolError("cannot quantise the picture");
  const liq_palette* palette = liq_get_palette(result.get());
  for (unsigned e = 0; e < palette->count && e < 256; ++e) {
    out.palette[e * 3] = NarrowToDacComponent(palette->entries[e].r);
    out.palette[e * 3 + 1] = NarrowToDacComponent(palette->entries[e].g);
    out.palette[e * 3 + 2] = NarrowToDacComponent(palette->entries[e].b);
  }
}

}  // namespace

std::vector<std::uint8_t> EncodePic(std::span<const std::uint8_t> pixels) {
  const auto length = static_cast<std::uint16_t>(pixels.size());
  std::vector<std::uint8_t> file(kPicHeaderBytes + pixels.size());
  file[0] = 0xFD;  // marker
  file[2] = 0xA0;  // source segment 0xA000; the source offset stays 0
  file[5] = static_cast<std::uint8_t>(length & 0xFF);
  file[6] = static_cast<std::uint8_t>(length >> 8);
  std::copy(pixels.begin(), pixels.end(), file.begin() + kPicHeaderBytes);
  return file;
}

std::span<const std::uint8_t> PicData(std::span<const std::uint8_t> file, const std::string& name) {
  if (file.size() < kPicHeaderBytes)
    throw ToolError(name + ": not a picture file: it is " + Bytes(file.size()) +
                    " long, and a picture file begins with a header of " +
                    std::to_string(kPicHeaderBytes) + " bytes");
  const std::size_t length = file[5] | file[6] << 8;
  const std::size_t present = file.size() - kPicHeaderBytes;
  if (present < length)
    throw ToolError(name + ": a short picture file: its header announces " + Bytes(length) +
                    " of pixels, and it holds " + std::to_string(present) +
                    " (the picture is cut short)");
  return file.subspan(kPicHeaderBytes, length);
}

Palette PaletteFromFile(std::span<const std::uint8_t> file) {
  Palette palette{};
  for (std::size_t i = 0; i < palette.size() && i < file.size(); ++i) palette[i] = file[i] & 63;
  return palette;
}

RgbImage RenderScreen(std::span<const std::uint8_t> data, const Palette& palette) {
  RgbImage image{kScreenWidth, kScreenHeight, std::vector<std::uint8_t>(kScreenBytes * 3, 0)};
  const std::size_t shown = std::min(data.size(), kScreenBytes);
  // Each entry widened once, not once a pixel.
  std::array<std::uint8_t, 768> wide{};
  for (std::size_t i = 0; i < wide.size(); ++i) wide[i] = WidenDacComponent(palette[i]);
  for (std::size_t i = 0; i < shown; ++i) std::copy_n(&wide[data[i] * 3u], 3, &image.rgb[i * 3]);
  return image;
}

RgbImage FitToScreen(const RgbImage& image) {
  if (image.width == kScreenWidth && image.height == kScreenHeight) return image;
  const double w = image.width, h = image.height;
  const double cover = std::max(kScreenWidth / w, kScreenHeight / h);
  const double cropped = 1 - std::min(kScreenWidth / (w * cover), kScreenHeight / (h * cover));
  RgbImage out{kScreenWidth, kScreenHeight, std::vector<std::uint8_t>(kScreenBytes * 3, 0)};
  if (cropped <= 1.0 / 8) {
    const double sw = kScreenWidth / cover, sh = kScreenHeight / cover;
    out.rgb = Resample(image, {image.width, (w - sw) / 2, sw, kScreenWidth},
                       {image.height, (h - sh) / 2, sh, kScreenHeight});
    return out;
  }
  const double fit = std::min(kScreenWidth / w, kScreenHeight / h);
  const int dw = std::clamp(static_cast<int>(std::lround(w * fit)), 1, kScreenWidth);
  const int dh = std::clamp(static_cast<int>(std::lround(h * fit)), 1, kScreenHeight);
  const std::vector<std::uint8_t> inner =
      Resample(image, {image.width, 0, w, dw}, {image.height, 0, h, dh});
  const int left = (kScreenWidth - dw) / 2, top = (kScreenHeight - dh) / 2;
  for (int row = 0; row < dh; ++row)
    std::copy_n(&inner[static_cast<std::size_t>(row) * dw * 3], dw * 3,
                &out.rgb[(static_cast<std::size_t>(top + row) * kScreenWidth + left) * 3]);
  return out;
}

IndexedPicture Quantise(const RgbImage& screen, Dither dither) {
  IndexedPicture out;
  out.pixels.assign(kScreenBytes, 0);
  if (!MapDistinctColours(screen, out)) {
    out.palette.fill(0);
    QuantiseWithLibimagequant(screen, dither, out);
  }
  return out;
}

}  // namespace vek::tools
