// The boxed message in the middle of the screen and the status box at its top.
#include "commands/commands.h"

namespace vek {
namespace {

constexpr std::string_view kBlank = " ";
constexpr std::string_view kTwoBlanks = "  ";
constexpr std::string_view kStatusLabel = " Status >";
constexpr std::string_view kTextMissing = "error: text missing";
constexpr std::string_view kMessageTooLong = "error: text too long";
constexpr std::string_view kStatusTooLong = "error: status text too long";
constexpr int kMessageLimit = 50;
constexpr int kStatusLimit = 55;

constexpr std::string_view kTopLeft = "\xC9";
constexpr std::string_view kTopRight = "\xBB";
constexpr std::string_view kBottomLeft = "\xC8";
constexpr std::string_view kBottomRight = "\xBC";
constexpr std::string_view kHorizontal = "\xCD";
constexpr std::string_view kVertical = "\xBA";
constexpr int kFrameInside = 57;

// n, the length of the text from position 5 on (position 4 is skipped whatever it holds),
// checked against 1 to `limit` before anything is drawn. False when the check wrote its error and
// ended the run.
bool MeasureText(Run& run, int limit, std::string_view tooLong) {
  const std::int16_t n = static_cast<std::int16_t>(TextLength(run.variables.commandTail) - 4);
  run.variables.argumentLength = static_cast<Single>(n);
  if (run.variables.argumentLength < 1) {
    run.console.WriteLine(kTextMissing);
    EndProgram(run);
    return false;
  }
  if (static_cast<double>(run.variables.argumentLength) > limit) {
    run.console.WriteLine(tooLong);
    EndProgram(run);
    return false;
  }
  return true;
}

void BlankRow(TextConsole& console, std::int16_t row, std::int16_t column, std::int16_t n) {
  console.MoveCursor(row, column);
  console.WriteText(kBlank);
  for (int i = 0; i < n + 2; ++i) console.WriteText(kBlank);
  console.WriteLine(kBlank);
}

}  // namespace

void MessageBox(Run& run) {
  TextConsole& console = run.console;
  ProgramVariables& vars = run.variables;
  if (!MeasureText(run, kMessageLimit, kMessageTooLong)) return;
  // 38 - n/2, halves to the even neighbour.
  const Single middle = ToSingle(40.0 - vars.argumentLength / 2.0);
  const std::int16_t column = static_cast<std::int16_t>(RoundToInteger(middle) - 2);
  const std::int16_t n = RoundToInteger(vars.argumentLength);
  run.strings.AssignText(run.strings.Substring(vars.commandTail, 5, n), vars.argumentText);

  BlankRow(console, 12, column, n);
  console.MoveCursor(13, column);
  console.WriteText(kTwoBlanks);
  console.WriteText(vars.argumentText);
  console.WriteLine(kTwoBlanks);
  BlankRow(console, 14, column, n);
  return EndProgram(run);
}

void StatusBox(Run& run) {
  TextConsole& console = run.console;
  ProgramVariables& vars = run.variables;
  if (!MeasureText(run, kStatusLimit, kStatusTooLong)) return;
  // Each blank is a text of its own, so the wrap after each 80th one blanks rows 1 to 3 whole.
  console.MoveCursor(1, 1);
  for (int i = 0; i < 240; ++i) console.WriteText(kBlank);
  console.MoveCursor(2, 1);
  console.WriteLine(kStatusLabel);
  console.MoveCursor(2, 13);
  console.WriteLine(
      run.strings.Substring(vars.commandTail, 5, RoundToInteger(vars.argumentLength)));

  console.MoveCursor(1, 11);
  console.WriteText(kTopLeft);
  for (int i = 0; i < kFrameInside; ++i) console.WriteText(kHorizontal);
  console.WriteText(kTopRight);
  console.MoveCursor(2, 11);
  console.WriteLine(kVertical);
  console.MoveCursor(2, 69);
  console.WriteText(kVertical);
  console.MoveCursor(3, 11);
  console.WriteText(kBottomLeft);
  for (int i = 0; i < kFrameInside; ++i) console.WriteText(kHorizontal);
  console.WriteLine(kBottomRight);
  return EndProgram(run);
}

}  // namespace vek
