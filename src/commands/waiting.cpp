// The key wait and the delay that a key can cut short. The delay is a count of keyboard polls,
// not a time.
#include <algorithm>
#include <cstdint>

#include "commands/commands.h"

namespace vek {
namespace {

constexpr std::string_view kDelayMissing = "error: delay time missing";
constexpr std::string_view kDelayTooLong = "error: delay time too long";
constexpr double kDelayFactor = 1000.0;
constexpr Single kLowerLimit = 1.0f;
constexpr Single kLongestDelayText = 3.0f;
constexpr Single kStep = -1.0f;
// The most empty polls one wait of the machine stands for (a day at the standard rate).
constexpr std::uint64_t kPollsPerWait = 1ull << 32;
// From here on a float has no fraction bits and steps of one may round.
constexpr double kExactSteps = 16777216.0;

// How many more steps of the countdown, after one that left `countdown` (at least 1), pass the
// check and poll: as long as the countdown is below 2^24 each step takes exactly one off, so
// countdown - 1 of them (whole steps); a countdown that one step no longer moves passes for
// ever; between the two, the steps are taken one at a time.
std::uint64_t StepsAhead(Single countdown) {
  const double value = countdown;
  if (value < kExactSteps) return static_cast<std::uint64_t>(value - 1.0);
  if (ToSingle(value + kStep) == countdown) return kPollsPerWait;
  return 0;
}

}  // namespace

void WaitForKey(Run& run) {
  // The polls that find nothing are stood for by waits of the machine, one sleep each.
  while (run.keyboard.PollKey().Empty()) {
    if (run.keyboard.InputEnded()) return;
    run.keyboard.SkipEmptyPolls(kPollsPerWait);
  }
  return EndProgram(run);
}

void DelayOrKey(Run& run) {
  StringSpace& strings = run.strings;
  ProgramVariables& vars = run.variables;
  vars.argumentLength =
      static_cast<Single>(static_cast<std::int16_t>(TextLength(vars.commandTail) - 4));
  // Cut before the checks: for DLY alone the count is 0 and the start lies past the end.
  strings.AssignText(
      strings.Substring(vars.commandTail, 5, RoundToInteger(vars.argumentLength + 1.0)),
      vars.argumentText);
  if (vars.argumentLength < kLowerLimit) {
    run.console.WriteLine(kDelayMissing);
    return EndProgram(run);
  }
  if (vars.argumentLength > kLongestDelayText) {
    run.console.WriteLine(kDelayTooLong);
    return EndProgram(run);
  }
  // Every step is rounded to Single, so from about 16777218 on the countdown stops falling and
  // only a key ends the wait.
  Single countdown = ToSingle(ParseNumber(vars.argumentText) * kDelayFactor);
  for (;;) {
    countdown = ToSingle(static_cast<double>(countdown) + kStep);
    if (countdown < kLowerLimit) return EndProgram(run);
    if (!run.keyboard.PollKey().Empty()) return EndProgram(run);
    if (run.keyboard.InputEnded()) return;
    // The steps ahead whose polls find nothing, counted as one wait of the machine: each took
    // one off the countdown (a countdown that no step moves stays).
    const std::uint64_t ahead = StepsAhead(countdown);
    const std::uint64_t skipped = run.keyboard.SkipEmptyPolls(std::min(ahead, kPollsPerWait));
    if (static_cast<double>(countdown) < kExactSteps) {
      countdown = ToSingle(static_cast<double>(countdown) - static_cast<double>(skipped));
    }
  }
}

}  // namespace vek
