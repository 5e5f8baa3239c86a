// The texts of the numbered failures.
#pragma once

#include <string_view>

namespace vek {

// The message of a failure code; "Unprintable error" for a code without one.
std::string_view FailureMessage(int code);

}  // namespace vek
