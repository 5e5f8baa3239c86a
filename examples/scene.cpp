// Draws the demo's picture, a sunset over the sea, as a PNG: gradients, a sun, hills and a
// reflection, so that the quantiser has something to do.
#include <cmath>
#include <cstdio>
#include <exception>

#include "common/png_io.h"

namespace {

struct Colour {
  double r, g, b;
};

// Linear blend: t = 0 gives a and t = 1 gives b. t is not clamped, so callers keep it within 0 to
// 1.
Colour Mix(Colour a, Colour b, double t) {
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

// The two ramps meet at 0.6, where both give the middle colour, so no edge shows.
Colour Sky(double y) {  // y from 0 (top) to 1 (horizon)
  const Colour top{20, 24, 80}, middle{200, 80, 90}, horizon{255, 180, 80};
  return y < 0.6 ? Mix(top, middle, y / 0.6) : Mix(middle, horizon, (y - 0.6) / 0.4);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: scene OUT.png\n");
    return 1;
  }
  constexpr int kWidth = 640, kHeight = 400, kHorizon = 250;
  vek::tools::RgbImage image{kWidth, kHeight, std::vector<std::uint8_t>(kWidth * kHeight * 3)};
  const double sunX = 420, sunY = 200, sunRadius = 55;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      Colour c;
      if (y < kHorizon) {
        c = Sky(static_cast<double>(y) / kHorizon);
        const double d = std::hypot(x - sunX, y - sunY);
        // Inside the radius the disc replaces the sky; beyond it a glow is mixed in, its weight
        // falling from 0.35 at 55 pixels to 0 at 110.
        if (d < sunRadius) c = Mix({255, 240, 150}, {255, 200, 60}, d / sunRadius);
        else if (d < sunRadius * 2) c = Mix(c, {255, 220, 120}, 0.35 * (2 - d / sunRadius));
        // The crest stays between rows 165 and 255. The hills come after the sun, so they cover
        // it.
        const double hill = kHorizon - 40 - 30 * std::sin(x / 70.0) - 15 * std::sin(x / 23.0 + 1);
        if (y > hill) c = Mix({30, 20, 40}, {60, 30, 50}, (y - hill) / (kHorizon - hill + 1));
      } else {
        // The sea mirrors the sky, darker, with ripples.
        const double depth = static_cast<double>(y - kHorizon) / (kHeight - kHorizon);
        // Row 250 mirrors row 249 and row 399 mirrors row 130, so the index stays within the sky.
        const int mirrored = kHorizon - 1 - static_cast<int>((y - kHorizon) * 0.8);
        c = Mix(Sky(static_cast<double>(mirrored) / kHorizon), {10, 20, 60}, 0.3 + 0.5 * depth);
        const double ripple = std::sin(y * 0.9 + std::sin(x / 9.0) * 2);
        // The sun's glitter narrows from 55 pixels either side at the horizon to about half that
        // at the bottom.
        if (std::fabs(x - sunX) < sunRadius * (1 - depth * 0.5) && ripple > 0.2) {
          c = Mix(c, {255, 210, 110}, 0.7 * (1 - depth));
        }
      }
      std::uint8_t* p = &image.rgb[(y * kWidth + x) * 3];
      // Clamped before the cast, so the rounded value fits a byte.
      p[0] = static_cast<std::uint8_t>(std::lround(std::fmin(255, std::fmax(0, c.r))));
      p[1] = static_cast<std::uint8_t>(std::lround(std::fmin(255, std::fmax(0, c.g))));
      p[2] = static_cast<std::uint8_t>(std::lround(std::fmin(255, std::fmax(0, c.b))));
    }
  }
  try {
    vek::tools::WritePng(argv[1], image);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "scene: %s\n", error.what());
    return 1;
  }
  return 0;
}
