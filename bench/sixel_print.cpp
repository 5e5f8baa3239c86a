// The sixel image vek sends for a picture, for the encoder's own figures (bytes, and
// instructions under callgrind without a terminal around it):
//
//   sixel_print NAME SCALE
//
// NAME.PIC (320x200, its 7-byte header first) and NAME.PAL (768 6-bit components); writes the
// image EncodeSixel makes at SCALE (1 or more) to standard output.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/picture/sixel.h"
#include "read_file.h"

namespace {

using vek::bench::ReadFile;

}  // namespace

int main(int argc, char** argv) {
  const int scale = argc == 3 ? std::atoi(argv[2]) : 0;
  if (scale < 1) {
    std::fprintf(stderr, "usage: sixel_print NAME SCALE\n");
    return 2;
  }
  const std::string name = argv[1];
  const std::vector<std::uint8_t> picture = ReadFile(name + ".PIC");
  const std::vector<std::uint8_t> palette = ReadFile(name + ".PAL");
  if (picture.size() < 7 + 64000 || palette.size() < 768) {
    std::fprintf(stderr, "sixel_print: %s.PIC or %s.PAL is not a 320x200 picture\n", name.c_str(),
                 name.c_str());
    return 1;
  }
  std::vector<std::uint8_t> dac(palette.begin(), palette.begin() + 768);
  for (std::uint8_t& component : dac) component &= 63;
  const std::vector<std::uint8_t> frame(picture.begin() + 7, picture.begin() + 7 + 64000);
  const std::string out =
      vek::EncodeSixel(frame, 320, 200, std::span<const std::uint8_t, 768>(dac.data(), 768), scale);
  std::fwrite(out.data(), 1, out.size(), stdout);
  return std::ferror(stdout) ? 1 : 0;
}
