// The texts of the numbered failures.
#pragma once

#include <string_view>

#include "failures/run_time_error.h"

namespace vek {

// The message of a failure code; "Unprintable error" for a code without one.
std::string_view FailureMessage(FailureCode code);

}  // namespace vek
