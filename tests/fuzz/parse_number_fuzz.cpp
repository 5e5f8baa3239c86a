// ParseNumber on arbitrary bytes. Besides the sanitizers' findings, every text must give either a
// finite double that is never negative zero or one of the conversion's two failures, and the
// outcome must not change when a blank is put in front or a byte that fits nothing is put behind.
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "failures/run_time_error.h"
#include "values/number.h"
#include "values/text.h"

namespace {

struct Outcome {
  bool failed = false;
  int code = 0;
  double value = 0;

  bool operator==(const Outcome& other) const {
    return failed == other.failed && code == other.code &&
           (failed || (value == other.value && std::signbit(value) == std::signbit(other.value)));
  }
};

Outcome Parse(std::string_view bytes) {
  Outcome outcome;
  try {
    outcome.value = vek::ParseNumber(vek::Text::Constant(bytes));
  } catch (const vek::RunTimeError& error) {
    outcome.failed = true;
    outcome.code = vek::FailureNumber(error.code);
  }
  return outcome;
}

void Check(bool holds, const char* what, std::string_view bytes) {
  if (holds) return;
  std::fprintf(stderr, "invariant broken: %s (text of %zu bytes)\n", what, bytes.size());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // A text value is at most 32767 bytes, and one more is appended below.
  if (size >= vek::kMaxTextLength) return 0;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const Outcome outcome = Parse(bytes);

  if (outcome.failed) {
    Check(outcome.code == 6 || outcome.code == 13, "a failure other than 6 or 13", bytes);
    Check(outcome.code != 13 || bytes.find_first_of("%&") != std::string_view::npos,
          "13 without a type character", bytes);
  } else {
    Check(std::isfinite(outcome.value), "a value that is not finite", bytes);
    Check(std::fabs(outcome.value) < DBL_MAX, "a value at the largest double", bytes);
    Check(!(outcome.value == 0 && std::signbit(outcome.value)), "negative zero", bytes);
  }

  // The hexadecimal and octal forms give 32-bit integers and never overflow.
  const std::size_t first = bytes.find_first_not_of(" \t\n");
  if (first != std::string_view::npos && bytes[first] == '&') {
    Check(!outcome.failed || outcome.code == 13, "6 in the hexadecimal or octal form", bytes);
    Check(outcome.failed || (outcome.value == std::trunc(outcome.value) &&
                             outcome.value >= -2147483648.0 && outcome.value <= 2147483647.0),
          "a hexadecimal or octal value that is no 32-bit integer", bytes);
  }

  // Leading blanks are skipped and do not count against the scan limit.
  Check(Parse(" " + std::string(bytes)) == outcome, "a leading blank changed the outcome", bytes);
  // The end of the text reads like a byte that fits nothing, so such a byte changes nothing.
  Check(Parse(std::string(bytes) + "X") == outcome, "a trailing X changed the outcome", bytes);
  return 0;
}
