// The key wait and the delay that a key can cut short. The delay is a count of keyboard polls,
// not a time.
#include "commands/commands.h"

namespace vek {
namespace {

constexpr std::string_view kDelayMissing = "error: delay time missing";
constexpr std::string_view kDelayTooLong = "error: delay time too long";
constexpr double kDelayFactor = 1000.0;
constexpr Single kLowerLimit = 1.0f;
constexpr Single kLongestDelayText = 3.0f;
constexpr Single kStep = -1.0f;

}  // namespace

void WaitForKey(Run& run) {
  while (run.keyboard.PollKey().Empty()) {
    if (run.keyboard.InputEnded()) return;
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
  }
}

}  // namespace vek
