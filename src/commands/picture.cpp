// The 256-colour picture with its palette, and the setting of one colour-table entry.
#include <cstdint>

#include "commands/commands.h"

namespace vek {
namespace {

constexpr std::string_view kPictureExtension = ".pic";
constexpr std::string_view kPaletteExtension = ".pal";
constexpr std::string_view kHexPrefix = "&H";

std::int16_t HexField(Run& run, std::int16_t position, std::int16_t length) {
  StringSpace& strings = run.strings;
  // The prefix is joined on so that ParseNumber reads the digits as hexadecimal: for "1 3F0010",
  // position 3 and length 2 cut "3F", and "&H3F" gives 63.
  return RoundToInteger(ParseNumber(
      strings.JoinText(Text::Constant(kHexPrefix),
                       strings.Substring(run.variables.argumentText, position, length))));
}

}  // namespace

void SetColourEntry(Machine& machine, const std::int16_t& index, const std::int16_t& red,
                    const std::int16_t& green, const std::int16_t& blue) {
  // The order is fixed by the hardware: the index first, then red, green and blue through the one
  // data port.
  machine.OutByte(kPortDacWriteIndex, static_cast<std::uint8_t>(index & 0xFF));
  machine.OutByte(kPortDacData, static_cast<std::uint8_t>(red & 0xFF));
  machine.OutByte(kPortDacData, static_cast<std::uint8_t>(green & 0xFF));
  machine.OutByte(kPortDacData, static_cast<std::uint8_t>(blue & 0xFF));
}

void LoadPaletteFile(Run& run, const Text& name) {
  FileLayer& files = run.files;
  std::int16_t fileNumber = files.FreeFileNumber();
  files.OpenBinary(name, fileNumber);
  // A read at or past the end of the file leaves a zero byte, so missing components are black.
  std::uint8_t buffer[1] = {0};
  auto nextComponent = [&]() -> std::int16_t {
    files.ReadBytes(fileNumber, buffer);
    return CharacterCode(FixedBufferText(run.strings, buffer));
  };
  for (std::int16_t entry = 0; entry <= 255; ++entry) {
    // Three separate statements keep the file order. As arguments of one call the reads could
    // happen in any order, since C++ leaves that open.
    const std::int16_t red = nextComponent();
    const std::int16_t green = nextComponent();
    const std::int16_t blue = nextComponent();
    // The index is written anew for every entry; the port's own step is not relied on.
    SetColourEntry(run.machine, entry, red, green, blue);
  }
  const std::int16_t numbers[1] = {fileNumber};
  files.CloseFile(numbers);
}

void ShowPicture(Run& run) {
  StringSpace& strings = run.strings;
  ProgramVariables& vars = run.variables;
  run.console.PrepareScreen();
  // The console's cursor record is set anew only after a real mode switch; a kept graphics screen
  // keeps its cursor too.
  if (run.display.EnterGraphicsMode() == ModeSwitch::Set) {
    run.console.SetPosition(1, 1);
    const CursorState cursor = run.machine.GetCursor(0);
    // The machine counts rows and columns from 0, the console from 1.
    run.console.SetPosition(cursor.row + 1, cursor.column + 1);
  }
  run.display.SetLoadSegment(kFrameBufferSegment);
  // The command word and its blank take four characters, so the name starts at the fifth: for "PIC
  // ROSE" the length is 8 - 4 = 4 and the cut gives "ROSE".
  vars.argumentLength =
      static_cast<Single>(static_cast<std::int16_t>(TextLength(vars.commandTail) - 4));
  Text pictureBaseName;
  strings.AssignText(strings.Substring(vars.commandTail, 5, RoundToInteger(vars.argumentLength)),
                     pictureBaseName);
  // Uses the load segment set above, so SetLoadSegment has to come first. The palette follows the
  // picture, which until then is shown in the colours already in the table.
  run.files.LoadMemoryImage(strings.JoinText(pictureBaseName, Text::Constant(kPictureExtension)), 0,
                            true, run.display.LoadSegment());
  Text paletteFileName;
  strings.AssignText(strings.JoinText(pictureBaseName, Text::Constant(kPaletteExtension)),
                     paletteFileName);
  LoadPaletteFile(run, paletteFileName);
  strings.ReleaseText(paletteFileName);
  while (run.keyboard.PollKey().Empty()) {
    if (run.keyboard.InputEnded()) return;
    run.keyboard.SkipEmptyPolls(std::uint64_t{1} << 32);
  }
  return EndProgram(run);
}

void SetOneColour(Run& run) {
  // The argument has the form "1 3F0010": one digit for the index, a separator that is skipped,
  // then two digits for each component, here 63, 0 and 16.
  const std::int16_t index = HexField(run, 1, 1);
  const std::int16_t red = HexField(run, 3, 2);
  const std::int16_t green = HexField(run, 5, 2);
  const std::int16_t blue = HexField(run, 7, 2);
  SetColourEntry(run.machine, index, red, green, blue);
  return EndProgram(run);
}

}  // namespace vek
