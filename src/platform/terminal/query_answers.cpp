/*
 * Sorts a parsed control sequence into one of three pixel-size answers, or returns nothing so that
 * CsiItem can go on to try it as a key.
 */
#include "platform/terminal/query_answers.h"

namespace vek {

std::optional<TerminalInput> SizeAnswer(std::uint8_t marker, bool intermediates, std::uint8_t final,
                                        const std::vector<int>& parameters) {
  if (intermediates || parameters.size() < 3) return std::nullopt;
  TerminalInput answer;
  if (marker == '?' && final == 'S' && parameters.size() == 4 && parameters[0] == 2 &&
      parameters[1] == 0) {
    answer.kind = TerminalInput::Kind::SixelGeometry;
    answer.width = parameters[2];
    answer.height = parameters[3];
  } else if (marker == 0 && final == 't' && parameters.size() == 3 &&
             (parameters[0] == 4 || parameters[0] == 6)) {
    answer.kind =
        parameters[0] == 4 ? TerminalInput::Kind::TextAreaPixels : TerminalInput::Kind::CellSize;
    // Parameters 6, 16, 8 with final 't' give a CellSize 8 wide and 16 high.
    answer.height = parameters[1];
    answer.width = parameters[2];
  } else {
    return std::nullopt;
  }
  // An empty field arrives from Parameters as -1, so this drops it along with zero.
  if (answer.width <= 0 || answer.height <= 0) return std::nullopt;
  return answer;
}

}  // namespace vek
