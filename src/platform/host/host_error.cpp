#include "platform/host/host_error.h"

#include "platform/pc/cp437.h"

namespace vek {

std::size_t PrintableSequenceLength(std::string_view text, std::size_t at) {
  // Only the shortest form counts (DecodeUtf8 takes no other): a terminal that decodes a longer
  // one (E0 82 9B for U+009B, the C1 CSI) would otherwise take it for the control it stands for.
  const Utf8Character character = DecodeUtf8(text.substr(at));
  if (character.status != Utf8Character::Status::Complete) return 0;
  if (character.value <= 0x9F) return 0;  // a C1 control
  return character.length;
}

std::string PrintableText(std::string_view text) {
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte >= 0x20 && byte < 0x7F) {
      out += static_cast<char>(byte);
      ++i;
    } else if (const std::size_t length = PrintableSequenceLength(text, i); length > 0) {
      out.append(text.substr(i, length));
      i += length;
    } else {
      out += '?';
      ++i;
    }
  }
  return out;
}

}  // namespace vek
