#include "commands/commands.h"

namespace vek {

Text ReadCommandTail(Run& run) {
  const std::string_view area = run.machine.CommandLineText();
  std::size_t start = 0;
  while (start < area.size() && area[start] == ' ') ++start;
  std::string bytes;
  for (std::size_t i = start; i < area.size(); ++i) {
    char c = area[i];
    // A zero byte ends the text as a carriage return does.
    if (c == '\r' || c == '\0') break;
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 0x20);
    bytes += c;
  }
  return run.strings.Make(bytes);
}

void Dispatcher(Run& run) {
  StringSpace& strings = run.strings;
  ProgramVariables& vars = run.variables;
  strings.AssignText(ReadCommandTail(run), vars.commandTail);
  const Text& tail = vars.commandTail;

  // The tests read the tail where it is: LEFT$ of the tail compared with a keyword is its first
  // bytes compared, and the string space, empty at this point, always has room for the few bytes
  // that LEFT$ would take, so no test can fail or differ.
  const std::string_view bytes = tail.Bytes();
  auto firstThree = [&](std::string_view keyword) { return bytes.substr(0, 3) == keyword; };
  auto whole = [&](std::string_view keyword) { return bytes == keyword; };

  if (firstThree("PIC")) return ShowPicture(run);
  if (firstThree("PAL")) {
    strings.AssignText(strings.Substring(tail, 5, TextLength(tail)), vars.argumentText);
    return SetOneColour(run);
  }
  if (firstThree("DLY")) return DelayOrKey(run);
  if (firstThree("CEN")) return CentreText(run);
  if (whole("FILL")) return FillPattern(run);
  if (firstThree("STA")) return StatusBox(run);
  if (whole("ZORP")) return Greeting(run);
  if (whole("HOME")) return CursorHome(run);
  if (whole("KEY")) return WaitForKey(run);
  if (whole("HL")) return HorizontalLine(run);
  if (firstThree("MSG")) return MessageBox(run);
  // One combined test: the five equalities as -1 or 0, joined with a bitwise or.
  const int usage = -int{whole("")} | -int{whole("-?")} | -int{whole("HELP")} | -int{whole("?")} |
                    -int{whole("LIST")};
  if (usage != 0) return ShowUsage(run);
  if (bytes.substr(0, 4) == "CTXT") return ColouredText(run);
  return EndProgram(run);
}

}  // namespace vek
