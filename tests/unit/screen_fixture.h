// Machines in memory for tests of the console and the commands, with helpers to read the screen.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "console/text_console.h"
#include "display/display_state.h"
#include "platform/pc/bios_data.h"
#include "platform/pc/cp437.h"
#include "platform/virtual/virtual_machine.h"
#include "runtime/program.h"

namespace vek::testing {

inline std::uint8_t CellOf(const MachineRecord& r, int row, int column) {
  return r.textBuffer[((row - 1) * r.columns + (column - 1)) * 2];
}
inline std::uint8_t AttrOf(const MachineRecord& r, int row, int column) {
  return r.textBuffer[((row - 1) * r.columns + (column - 1)) * 2 + 1];
}
// The row (1-based) as UTF-8, trailing blanks removed.
inline std::string LineOf(const MachineRecord& r, int row) {
  std::string out;
  for (int column = 1; column <= r.columns; ++column)
    AppendCp437AsUtf8(CellOf(r, row, column), out);
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}
// Every row followed by a newline, trailing blanks and trailing empty rows removed.
inline std::string ScreenOf(const MachineRecord& r) {
  std::vector<std::string> lines;
  for (int row = 1; row <= r.rows; ++row) lines.push_back(LineOf(r, row));
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  std::string out;
  for (const std::string& line : lines) out += line + "\n";
  return out;
}
// The cursor word of page 0, 1-based: where the next program continues.
inline std::pair<int, int> CursorOf(const MachineRecord& r) {
  return {BiosCursorRow(r, 0) + 1, BiosCursorColumn(r, 0) + 1};
}
inline void SetCursorOf(MachineRecord& r, int row, int column) {
  PutBiosCursor(r, 0, row - 1, column - 1);
}
// Fills every cell with `character` in attribute 0x07.
inline void FillScreenOf(MachineRecord& r, char character) {
  for (int i = 0; i < r.columns * r.rows; ++i) {
    r.textBuffer[i * 2] = static_cast<std::uint8_t>(character);
    r.textBuffer[i * 2 + 1] = 0x07;
  }
}
// A screen given as rows, for comparison with ScreenOf.
inline std::string Rows(std::initializer_list<std::string_view> rows) {
  std::vector<std::string> lines;
  for (std::string_view row : rows) {
    std::string line(row);
    while (!line.empty() && line.back() == ' ') line.pop_back();
    lines.push_back(line);
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  std::string out;
  for (const std::string& line : lines) out += line + "\n";
  return out;
}

// A machine that keeps its state from one run of the program to the next, like a machine file.
class ScreenMachine {
 public:
  explicit ScreenMachine(const MachineSettings& settings = {})
      : record_(std::make_unique<MachineRecord>()) {
    *record_ = VirtualMachine::CreateInMemory(settings)->Record();
  }

  // One run with `commandLine` (the text after the program name); returns the exit code and keeps
  // the redirected output in Output().
  int Run(std::string_view commandLine, InMemoryStreams streams = {}) {
    auto machine = VirtualMachine::CreateInMemory({}, commandLine, std::move(streams));
    machine->Record() = *record_;
    machine->SetPollRate(pollRate_);
    const int code = RunProgram(*machine);
    *record_ = machine->Record();
    output_ = machine->RedirectedOutput();
    return code;
  }
  // A key that the next run finds in the keyboard buffer.
  void Key(std::uint8_t character, std::uint8_t scan) {
    MachineRecord& r = *record_;
    r.keyRing[r.keyTail % kKeyboardRingKeys][0] = character;
    r.keyRing[r.keyTail % kKeyboardRingKeys][1] = scan;
    ++r.keyTail;
  }
  std::size_t KeysWaiting() const { return record_->keyTail - record_->keyHead; }
  // Keyboard status requests a second in the runs after this; 0 (the default): unpaced.
  void SetPollRate(std::uint32_t perSecond) { pollRate_ = perSecond; }

  MachineRecord& Record() { return *record_; }
  const std::string& Output() const { return output_; }
  std::string Screen() const { return ScreenOf(*record_); }
  std::string Line(int row) const { return LineOf(*record_, row); }
  std::pair<int, int> Cursor() const { return CursorOf(*record_); }
  std::uint8_t Attr(int row, int column) const { return AttrOf(*record_, row, column); }

 private:
  std::unique_ptr<MachineRecord> record_;
  std::string output_;
  std::uint32_t pollRate_ = 0;
};

// The console of one run on its own, for the rules below the commands.
struct ConsoleRun {
  explicit ConsoleRun(const MachineSettings& settings = {}, InMemoryStreams streams = {},
                      std::pair<int, int> cursor = {1, 1})
      : machine(VirtualMachine::CreateInMemory(settings, {}, std::move(streams))),
        display(*machine),
        console(*machine, display) {
    SetCursorOf(machine->Record(), cursor.first, cursor.second);
  }
  // The start-up steps of the display and the console.
  void Open(Redirected output = Redirected::No) {
    display.RecordStartupDisplay();
    console.OpenConsole(output);
  }
  // The end-of-run step, as the shut-down does it.
  void End() {
    if (!console.ScreenUsed()) return;
    if (display.RestoreStartupMode() == ModeSwitch::Set) console.SetPosition(1, 1);
    console.RestoreCursor();
  }
  MachineRecord& Record() { return machine->Record(); }
  std::string Screen() { return ScreenOf(Record()); }
  std::pair<int, int> Position() const { return {console.Row(), console.Column()}; }

  std::unique_ptr<VirtualMachine> machine;
  Display display;
  TextConsole console;
};

}  // namespace vek::testing
