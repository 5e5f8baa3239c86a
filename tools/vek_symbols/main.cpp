// vek-symbols: draws one 256-colour picture as Unicode symbols with libchafa for vek's terminal
// back end. The request (a SymbolsRequest, the pixels, the 768 DAC bytes) comes on standard
// input, the escape sequences go to standard output; exit 1 on a request it cannot draw.
#include <unistd.h>

#include <cstdint>
#include <vector>

#include "platform/host/standard_handles.h"
#include "platform/host/write_all.h"
#include "platform/terminal/symbols_helper.h"
#include "vek_symbols/chafa_symbols.h"

namespace {

constexpr std::int32_t kMaxSide = 4096;

}  // namespace

int main() {
  vek::ProtectStandardHandles();
  vek::SymbolsRequest request{};
  if (!vek::ReadAll(STDIN_FILENO, &request, sizeof request)) return 1;
  const bool sane = request.width > 0 && request.height > 0 && request.width <= kMaxSide &&
                    request.height <= kMaxSide && request.columns > 0 && request.rows > 0 &&
                    request.columns <= kMaxSide && request.rows <= kMaxSide;
  if (!sane) return 1;
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(request.width) * request.height);
  std::uint8_t dac[768];
  if (!vek::ReadAll(STDIN_FILENO, pixels.data(), pixels.size()) ||
      !vek::ReadAll(STDIN_FILENO, dac, sizeof dac)) {
    return 1;
  }
  const auto symbols = vek::RenderSymbols(
      pixels, request.width, request.height, std::span<const std::uint8_t, 768>(dac),
      request.columns, request.rows,
      request.trueColour ? vek::SymbolColours::TrueColour : vek::SymbolColours::Indexed256);
  if (!symbols) return 1;
  return vek::WriteAll(STDOUT_FILENO, symbols->data(), symbols->size()) ? 0 : 1;
}
