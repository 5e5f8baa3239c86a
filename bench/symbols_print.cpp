// The block symbols vek draws for a picture, for bench/symbols_error.py:
//
//   symbols_print NAME 256|24 [COLUMNS ROWS]
//
// NAME.PIC (320x200, its 7-byte header first) and NAME.PAL (768 6-bit components); writes SGR 0,
// then the symbols in 256 or 24-bit colour in COLUMNS x ROWS cells (80x25 when not given), as
// vek's terminal back end draws them.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/picture/block_symbols.h"
#include "read_file.h"

namespace {

using vek::bench::ReadFile;

}  // namespace

int main(int argc, char** argv) {
  const int columns = argc == 5 ? std::atoi(argv[3]) : 80;
  const int rows = argc == 5 ? std::atoi(argv[4]) : 25;
  if ((argc != 3 && argc != 5) || columns <= 0 || rows <= 0 ||
      (std::strcmp(argv[2], "256") != 0 && std::strcmp(argv[2], "24") != 0)) {
    std::fprintf(stderr, "usage: symbols_print NAME 256|24 [COLUMNS ROWS]\n");
    return 2;
  }
  const std::string name = argv[1];
  const std::vector<std::uint8_t> picture = ReadFile(name + ".PIC");
  const std::vector<std::uint8_t> palette = ReadFile(name + ".PAL");
  if (picture.size() < 7 + 64000 || palette.size() < 768) {
    std::fprintf(stderr, "symbols_print: %s.PIC or %s.PAL is not a 320x200 picture\n", name.c_str(),
                 name.c_str());
    return 1;
  }
  const std::vector<std::uint8_t> frame(picture.begin() + 7, picture.begin() + 7 + 64000);
  const std::string out = vek::BlockSymbols(
      frame, std::span<const std::uint8_t, 768>(palette.data(), 768), columns, rows,
      std::strcmp(argv[2], "24") == 0 ? vek::SymbolColours::TrueColour
                                      : vek::SymbolColours::Indexed256);
  std::fputs("\x1b[0m", stdout);
  std::fwrite(out.data(), 1, out.size(), stdout);
  return std::ferror(stdout) ? 1 : 0;
}
