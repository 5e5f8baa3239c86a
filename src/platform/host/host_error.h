// The one-line failure of the host, and text made safe to put in it.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vek {

// The host cannot provide the machine: a machine file that cannot be created, opened or used, a
// platform setting that makes no sense (VEK_POLL_RATE, VEK_GRAPHICS, TERM=dumb, VEK_DISPLAY=tty
// without a terminal), a directory of the platform's state that cannot be trusted. what() is one
// line without the program name; vek and vekscreen print "PROGRAM: " + what() on stderr and exit 1.
class HostError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The length of the UTF-8 sequence at `text[at]` when it is the shortest form of a character that
// may be shown (no C1 control, no surrogate, nothing above U+10FFFF), else 0. The one rule for
// every text that the programs and tools show in a message.
std::size_t PrintableSequenceLength(std::string_view text, std::size_t at);

// `text` made safe to show in a one-line message: control characters and every byte that is not
// part of a sequence PrintableSequenceLength accepts become '?', so nothing from a path or an
// argument reaches a terminal as a control sequence.
std::string PrintableText(std::string_view text);

}  // namespace vek
