// Centred text on the current line and text in one of the colours 1 to 7.
#include "commands/commands.h"

namespace vek {
namespace {

constexpr std::string_view kTextMissing = "error: text missing";
constexpr std::string_view kTextTooLong = "error: text too long";
constexpr std::string_view kOnlyColours = "error: only colors 1-7";
constexpr int kColouredTailLimit = 70;

}  // namespace

void CentreText(Run& run) {
  StringSpace& strings = run.strings;
  ProgramVariables& vars = run.variables;
  vars.argumentLength =
      static_cast<Single>(static_cast<std::int16_t>(TextLength(vars.commandTail) - 5));
  if (vars.argumentLength < 1) {
    run.console.WriteLine(kTextMissing);
    return EndProgram(run);
  }
  // The tail from position 5 to its end; position 4 is skipped whatever it holds.
  strings.AssignText(
      strings.Substring(vars.commandTail, 5, RoundToInteger(vars.argumentLength + 1.0)),
      vars.argumentText);
  const double length = TextLength(vars.commandTail);
  run.console.TabToColumn(RoundToInteger(39.0 - (length / 2.0 - 5.0)));
  run.console.WriteText("");
  run.console.WriteLine(vars.argumentText);
  return EndProgram(run);
}

void ColouredText(Run& run) {
  StringSpace& strings = run.strings;
  ProgramVariables& vars = run.variables;
  vars.argumentLength = static_cast<Single>(TextLength(vars.commandTail));
  // The tail from the colour digit (position 6) on.
  strings.AssignText(
      strings.Substring(vars.commandTail, 6, RoundToInteger(vars.argumentLength - 2.0)),
      vars.argumentText);
  const Single textColour = ToSingle(ParseNumber(strings.LeftPart(vars.argumentText, 1)));
  if (vars.argumentLength > kColouredTailLimit) {
    run.console.WriteLine(kTextTooLong);
    return EndProgram(run);
  }
  if ((textColour < 1) | (textColour > 7)) {
    run.console.WriteLine(kOnlyColours);
    return EndProgram(run);
  }
  run.console.SetForeground(RoundToInteger(textColour));
  run.console.WriteLine(
      strings.Substring(vars.argumentText, 3, RoundToInteger(vars.argumentLength - 2.0)));
  return EndProgram(run);
}

}  // namespace vek
