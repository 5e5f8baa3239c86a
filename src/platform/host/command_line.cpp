#include "platform/host/command_line.h"

#include <string_view>

#include "platform/pc/cp437.h"
#include "platform/pc/pc_machine.h"

namespace vek {

std::string JoinCommandLine(int argc, const char* const* argv) {
  std::string text;
  for (int i = 1; i < argc; ++i) {
    text += ' ';
    text += std::string_view(argv[i]);
  }
  // The host types UTF-8; the program reads the PC's characters.
  text = Cp437FromUtf8(text);
  // A byte that ends the text for DOS ends it here too, so nothing after it is seen.
  const std::size_t end = text.find_first_of(std::string_view("\r\0", 2));
  if (end != std::string::npos) text.resize(end);
  return std::string(FitCommandLine(text));
}

}  // namespace vek
