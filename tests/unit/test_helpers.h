// Small helpers the unit tests share: bytes shown in hexadecimal, the failure an operation raises,
// the end of a child process that checks something.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "failures/run_time_error.h"

namespace vek {

// Each byte as two hexadecimal digits and a blank: "1B 5B 41 ", so a difference shows byte by byte.
inline std::string Hex(std::string_view bytes) {
  std::string out;
  char buffer[4];
  for (unsigned char c : bytes) {
    std::snprintf(buffer, sizeof buffer, "%02X ", c);
    out += buffer;
  }
  return out;
}

// The run-time error that `operation` raises, or nothing when it raises none.
template <typename Operation>
std::optional<RunTimeError> FailureOf(Operation&& operation) {
  try {
    operation();
  } catch (const RunTimeError& error) {
    return error;
  }
  return std::nullopt;
}

// Waits for a forked child that tells a broken check by its exit code: it must end with 0.
inline void ExpectChildSucceeds(pid_t child) {
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace vek
