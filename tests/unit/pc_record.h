// Machines in memory for the tests of the PC's rules and of the machine file, and the record
// read as the BIOS counts rows and columns: from 0.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "platform/virtual/virtual_machine.h"

namespace vek::testing {

using Vm = std::unique_ptr<VirtualMachine>;

inline Vm MachineWith(AdapterClass adapter, std::uint8_t columns = 80, std::uint8_t rows = 25) {
  MachineSettings settings;
  settings.adapter = adapter;
  settings.startColumns = columns;
  settings.startRows = rows;
  return VirtualMachine::CreateInMemory(settings);
}

inline std::uint8_t CharAt(const MachineRecord& r, int row, int column) {
  return r.textBuffer[(row * r.columns + column) * 2];
}
inline std::uint8_t AttrAt(const MachineRecord& r, int row, int column) {
  return r.textBuffer[(row * r.columns + column) * 2 + 1];
}
// The row's characters as text.
inline std::string RowText(const MachineRecord& r, int row) {
  std::string text;
  for (int column = 0; column < r.columns; ++column)
    text += static_cast<char>(CharAt(r, row, column));
  return text;
}
// Fills row r of the screen with the letter 'A' + r, attribute 0x07.
inline void LetterRows(VirtualMachine& vm) {
  auto& r = vm.Record();
  for (int row = 0; row < r.rows; ++row) {
    for (int column = 0; column < r.columns; ++column) {
      const std::uint8_t cell[2] = {static_cast<std::uint8_t>('A' + row % 26), 0x07};
      vm.StoreCells(static_cast<std::uint16_t>((row * r.columns + column) * 2), cell);
    }
  }
}
inline std::array<std::uint8_t, 3> Dac(const MachineRecord& r, int entry) {
  return {r.dac[entry][0], r.dac[entry][1], r.dac[entry][2]};
}
inline std::uint8_t Pixel(const MachineRecord& r, int x, int y) {
  return r.frameSegment[y * 320 + x];
}
inline std::pair<int, int> Cursor(VirtualMachine& vm, std::uint8_t page = 0) {
  const CursorState cursor = vm.GetCursor(page);
  return {cursor.row, cursor.column};
}

// Bytes through DOS's direct console output, the teletype.
inline void Type(VirtualMachine& vm, std::string_view bytes) {
  for (char c : bytes) vm.DirectConsoleOutput(static_cast<std::uint8_t>(c));
}

}  // namespace vek::testing
