#include "platform/host/command_line.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "platform/pc/cp437.h"
#include "platform/pc/pc_machine.h"

namespace vek {

std::string JoinCommandLine(int argc, const char* const* argv) {
  // The host types UTF-8; the program reads the PC's characters, one byte each, so the words are
  // converted only as far as the cut: a long argument costs what is kept of it. A blank ends any
  // UTF-8 character, so converting word by word gives what converting the joined text would.
  // A PC byte comes from at most 4 bytes of UTF-8, so no more of a word is even measured.
  constexpr std::size_t kLongestCharacter = 4;
  // Grown as it goes: a short command line stays in the string itself, with no allocation.
  std::string text;
  for (int i = 1; i < argc && text.size() < kCommandLineBytes; ++i) {
    text += ' ';
    const std::size_t room = kCommandLineBytes - std::min(text.size(), kCommandLineBytes);
    const std::string_view word(argv[i], strnlen(argv[i], kLongestCharacter * room));
    // The plain ASCII that begins the word is the PC's characters as it is: taken in one piece.
    const auto ascii = static_cast<std::size_t>(
        std::find_if(word.begin(),
                     word.begin() + static_cast<std::ptrdiff_t>(std::min(word.size(), room)),
                     [](char c) { return static_cast<unsigned char>(c) >= 0x80; }) -
        word.begin());
    text.append(word.substr(0, ascii));
    AppendCp437FromUtf8(word.substr(ascii), kCommandLineBytes, text);
  }
  // A byte that ends the text for DOS ends it here too, so nothing after it is seen.
  const std::size_t end = text.find_first_of(std::string_view("\r\0", 2));
  if (end != std::string::npos) text.resize(end);
  text.resize(FitCommandLine(text).size());
  return text;
}

}  // namespace vek
