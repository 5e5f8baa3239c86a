// The one-line failure of the host, and text made safe to put in it.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace vek {

// The host cannot provide the machine: a machine file that cannot be created, opened or used, or
// a platform setting that makes no sense. what() is one line without the program name; vek and
// vekscreen print "PROGRAM: " + what() on stderr and exit 1.
class MachineFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// `text` made safe to show in a one-line message: control characters and malformed UTF-8 become
// '?', so nothing from a path or an argument reaches a terminal as a control sequence.
std::string PrintableText(std::string_view text);

}  // namespace vek
