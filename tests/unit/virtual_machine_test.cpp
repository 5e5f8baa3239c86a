// The emulated PC: power-on state, the video BIOS of each adapter class, the colour-table ports,
// the teletype, the DOS standard handles, the keyboard ring and the machine file on disk.
// Rows and columns here are the BIOS's, counted from 0.
#include "platform/virtual/virtual_machine.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/pc/font.h"
#include "platform/virtual/machine_file.h"

namespace vek {
namespace {

using Vm = std::unique_ptr<VirtualMachine>;

// Settings not passed here keep their defaults, so the keyboard kind and DOS version are those of
// a plain MachineSettings. The machine lives in memory only, which lets tests build one per case
// without touching the disk.
Vm MachineWith(AdapterClass adapter, std::uint8_t columns = 80, std::uint8_t rows = 25) {
  MachineSettings settings;
  settings.adapter = adapter;
  settings.startColumns = columns;
  settings.startRows = rows;
  return VirtualMachine::CreateInMemory(settings);
}

// A cell is two bytes, character first, and the row length comes from the record, so the offset
// follows the current mode: row 1, column 0 is byte 160 at 80 columns but byte 80 at 40. There is
// no range check; the caller keeps row and column on the screen.
std::uint8_t CharAt(const MachineRecord& r, int row, int column) {
  return r.textBuffer[(row * r.columns + column) * 2];
}
std::uint8_t AttrAt(const MachineRecord& r, int row, int column) {
  return r.textBuffer[(row * r.columns + column) * 2 + 1];
}
// The row's characters as text.
std::string RowText(const MachineRecord& r, int row) {
  std::string text;
  for (int column = 0; column < r.columns; ++column)
    text += static_cast<char>(CharAt(r, row, column));
  return text;
}
// Fills row r of the screen with the letter 'A' + r, attribute 0x07.
void LetterRows(VirtualMachine& vm) {
  // StoreCells takes a byte offset, hence the doubling. The letters repeat after 26 rows, which
  // matters on tall screens: row 26 is 'A' again and row 49 is 'X'. Tests that scroll must work
  // out the expected letter the same way.
  auto& r = vm.Record();
  for (int row = 0; row < r.rows; ++row) {
    for (int column = 0; column < r.columns; ++column) {
      const std::uint8_t cell[2] = {static_cast<std::uint8_t>('A' + row % 26), 0x07};
      vm.StoreCells(static_cast<std::uint16_t>((row * r.columns + column) * 2), cell);
    }
  }
}
// Returns a copy rather than a view, so a test can hold an entry's value from before some port
// writes and compare it with the table afterwards.
std::array<std::uint8_t, 3> Dac(const MachineRecord& r, int entry) {
  return {r.dac[entry][0], r.dac[entry][1], r.dac[entry][2]};
}
// Graphics mode keeps one byte per pixel and 320 bytes per line from the start of the frame
// segment, so pixel (16, 8) is byte 8 * 320 + 16 = 2576.
std::uint8_t Pixel(const MachineRecord& r, int x, int y) { return r.frameSegment[y * 320 + x]; }
// The pair is row first, then column, in the order SetCursorPosition takes them after the page.
// Plain ints make a failed comparison print numbers instead of characters.
std::pair<int, int> Cursor(VirtualMachine& vm, std::uint8_t page = 0) {
  const CursorState cursor = vm.GetCursor(page);
  return {cursor.row, cursor.column};
}

// ---- power-on ----

TEST(PowerOn, StartUpModeFollowsTheSettings) {
  struct Case {
    AdapterClass adapter;
    std::uint8_t columns, rows;
    std::uint8_t mode, equipmentVideoBits;
    std::uint16_t shape;
  };
  // On the colour adapters the width picks the mode, 3 for 80 columns and 1 for 40. Extra rows
  // change neither mode number nor cursor shape, so 80x43 and 80x50 still report mode 3 and
  // 0x0607. Mono starts in mode 7 with a shape of its own.
  const Case cases[] = {
      {AdapterClass::Vga, 80, 25, 3, 0x20, 0x0607}, {AdapterClass::Vga, 40, 25, 1, 0x10, 0x0607},
      {AdapterClass::Vga, 80, 43, 3, 0x20, 0x0607}, {AdapterClass::Vga, 80, 50, 3, 0x20, 0x0607},
      {AdapterClass::Ega, 80, 43, 3, 0x20, 0x0607}, {AdapterClass::Mcga, 80, 25, 3, 0x20, 0x0607},
      {AdapterClass::Cga, 40, 25, 1, 0x10, 0x0607}, {AdapterClass::Mono, 80, 25, 7, 0x30, 0x0B0C},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(AdapterClassName(c.adapter)) + " " + std::to_string(c.columns) + "x" +
                 std::to_string(c.rows));
    Vm vm = MachineWith(c.adapter, c.columns, c.rows);
    const VideoMode mode = vm->GetMode();
    EXPECT_EQ(mode.mode, c.mode);
    EXPECT_EQ(mode.columns, c.columns);
    EXPECT_EQ(mode.page, 0);
    EXPECT_EQ(vm->Record().rows, c.rows);
    EXPECT_EQ(vm->GetCursor(0).shape, c.shape);
    EXPECT_EQ(Cursor(*vm), std::make_pair(0, 0));
    EXPECT_EQ(vm->ReadBiosData(kBiosEquipmentByte) & 0x30, c.equipmentVideoBits);
    EXPECT_EQ(vm->MachineModel(), 0xFC);
    // Every cell of the screen is a blank in light grey on black.
    for (int row = 0; row < c.rows; ++row) {
      // ASSERT stops at the first wrong cell; EXPECT would report up to 4000 failures for one bad
      // screen.
      for (int column = 0; column < c.columns; ++column) {
        ASSERT_EQ(CharAt(vm->Record(), row, column), 0x20);
        ASSERT_EQ(AttrAt(vm->Record(), row, column), 0x07);
      }
    }
  }
}

// The power-on of a cleared record (the terminal's, fresh from calloc) leaves every byte as the
// power-on of any record does, whatever was there before.
TEST(PowerOn, OnAClearedRecordEveryByteIsAsOnAnyRecord) {
  struct Case {
    AdapterClass adapter;
    std::uint8_t columns, rows;
    KeyboardKind keyboard;
  };
  const Case cases[] = {
      {AdapterClass::Vga, 80, 25, KeyboardKind::Enhanced}, {AdapterClass::Vga, 40, 25, KeyboardKind::Plain},
      {AdapterClass::Vga, 80, 50, KeyboardKind::Enhanced}, {AdapterClass::Ega, 80, 43, KeyboardKind::Plain},
      {AdapterClass::Cga, 40, 25, KeyboardKind::Plain},    {AdapterClass::Mono, 80, 25, KeyboardKind::Enhanced},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(AdapterClassName(c.adapter)) + " " + std::to_string(c.columns) + "x" +
                 std::to_string(c.rows));
    MachineSettings settings;
    settings.adapter = c.adapter;
    settings.startColumns = c.columns;
    settings.startRows = c.rows;
    settings.keyboard = c.keyboard;
    auto used = std::make_unique<MachineRecord>();
    // The 0xA5 pattern plays the part of an old record's leftovers. Any byte that PowerOn fails to
    // set keeps this value and shows up in the comparison below. The cast to void* tells the
    // compiler that overwriting the object's raw bytes is intended.
    std::memset(static_cast<void*>(used.get()), 0xA5, sizeof(MachineRecord));
    PowerOn(*used, settings);
    auto cleared = std::make_unique<MachineRecord>();
    std::memset(static_cast<void*>(cleared.get()), 0, sizeof(MachineRecord));
    PowerOnCleared(*cleared, settings);
    // The comparison covers the whole record, padding included. It holds only if PowerOn writes
    // every byte, and if PowerOnCleared writes each byte that must not be zero. A new field set in
    // one of the two functions and forgotten in the other fails here.
    EXPECT_EQ(std::memcmp(used.get(), cleared.get(), sizeof(MachineRecord)), 0);
  }
}

TEST(PowerOn, StandardTextColoursAndColourMap) {
  Vm vm = MachineWith(AdapterClass::Vga);
  const auto& r = vm->Record();
  // In text modes the first 64 entries follow the EGA's six colour bits: bits 0 to 2 add 42 to
  // blue, green and red, bits 3 to 5 add 21 to the same. Entry 20 is binary 010100, red 42 plus
  // green 21, which is brown. Entry 57 is 111001, so 21 everywhere and 42 more in blue.
  EXPECT_EQ(Dac(r, 0), (std::array<std::uint8_t, 3>{0, 0, 0}));
  EXPECT_EQ(Dac(r, 1), (std::array<std::uint8_t, 3>{0, 0, 42}));
  EXPECT_EQ(Dac(r, 20), (std::array<std::uint8_t, 3>{42, 21, 0}));
  EXPECT_EQ(Dac(r, 56), (std::array<std::uint8_t, 3>{21, 21, 21}));
  EXPECT_EQ(Dac(r, 57), (std::array<std::uint8_t, 3>{21, 21, 63}));
  EXPECT_EQ(Dac(r, 63), (std::array<std::uint8_t, 3>{63, 63, 63}));
  EXPECT_EQ(Dac(r, 64), (std::array<std::uint8_t, 3>{0, 0, 0}));
  // Registers 0 to 15 map a text colour to a table entry and the seventeenth is the border. Colour
  // 6 goes to entry 20 to get brown instead of dark yellow, and the bright colours 8 to 15 go to
  // entries 56 to 63.
  const std::uint8_t expected[17] = {0, 1, 2, 3, 4, 5, 20, 7, 56, 57, 58, 59, 60, 61, 62, 63, 0};
  EXPECT_EQ(0, std::memcmp(r.paletteRegisters, expected, 17));
  EXPECT_EQ(r.dacWritePhase, 0);
}

TEST(PowerOn, KeyboardKindAndDosVersionFromTheSettings) {
  MachineSettings settings;
  settings.dos = {5, 0};
  settings.keyboard = KeyboardKind::Plain;
  Vm plain = VirtualMachine::CreateInMemory(settings);
  // Bit 4 of this BIOS byte tells programs that an enhanced keyboard is installed, so it must
  // follow the keyboard setting.
  EXPECT_EQ(plain->ReadBiosData(kBiosKeyboardFlags3) & 0x10, 0);
  EXPECT_EQ(plain->Version().major, 5);
  EXPECT_EQ(plain->Version().minor, 0);
  Vm enhanced = VirtualMachine::CreateInMemory();
  EXPECT_EQ(enhanced->ReadBiosData(kBiosKeyboardFlags3) & 0x10, 0x10);
  EXPECT_EQ(enhanced->Version().major, 6);
  EXPECT_EQ(enhanced->Version().minor, 22);
  EXPECT_FALSE(enhanced->BreakChecking());
}

TEST(PowerOn, SettingsThatNoAdapterHasAreRefused) {
  struct Case {
    AdapterClass adapter;
    std::uint8_t columns, rows;
    bool valid;
  };
  // The table fixes the limits: 43 rows are accepted on EGA and VGA, 50 rows on VGA but not EGA,
  // and mono has no 40-column screen. Widths and heights between the standard ones, such as 60
  // columns or 30 rows, are refused even on VGA.
  const Case cases[] = {
      {AdapterClass::Vga, 80, 50, true},  {AdapterClass::Ega, 40, 43, true},
      {AdapterClass::Ega, 80, 50, false}, {AdapterClass::Mcga, 80, 43, false},
      {AdapterClass::Cga, 80, 43, false}, {AdapterClass::Mono, 40, 25, false},
      {AdapterClass::Vga, 60, 25, false}, {AdapterClass::Vga, 80, 30, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(AdapterClassName(c.adapter)) + " " + std::to_string(c.columns) + "x" +
                 std::to_string(c.rows));
    MachineSettings settings;
    settings.adapter = c.adapter;
    settings.startColumns = c.columns;
    settings.startRows = c.rows;
    // CheckSettings returns a value when it objects and nothing when the settings are good, hence
    // the negation.
    EXPECT_EQ(!CheckSettings(settings).has_value(), c.valid);
  }
}

// ---- video BIOS: modes ----

TEST(SetMode, EachClassSetsOnlyItsOwnModes) {
  struct Case {
    AdapterClass adapter;
    std::uint8_t mode;
    bool set;
  };
  const Case cases[] = {
      {AdapterClass::Vga, 0x13, true},   {AdapterClass::Mcga, 0x13, true},
      {AdapterClass::Ega, 0x13, false},  {AdapterClass::Cga, 0x13, false},
      {AdapterClass::Mono, 0x13, false}, {AdapterClass::Vga, 7, true},
      {AdapterClass::Cga, 7, false},     {AdapterClass::Mono, 3, false},
      {AdapterClass::Ega, 1, true},      {AdapterClass::Cga, 2, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(AdapterClassName(c.adapter)) + " mode " + std::to_string(c.mode));
    Vm vm = MachineWith(c.adapter);
    // A mode the adapter lacks must leave the current one in force, so the expected value for a
    // refused mode is whatever power-on chose: 3 on the colour adapters and 7 on mono.
    const std::uint8_t before = vm->GetMode().mode;
    vm->SetMode(c.mode);
    EXPECT_EQ(vm->GetMode().mode, c.set ? c.mode : before);
  }
}

TEST(SetMode, TextModeClearsTheScreenAndEveryCursor) {
  Vm vm = MachineWith(AdapterClass::Vga);
  LetterRows(*vm);
  vm->SetCursorPosition(0, 10, 20);
  // Page 3 is not the displayed page. Moving its cursor checks that the mode set homes the cursors
  // of hidden pages too.
  vm->SetCursorPosition(3, 4, 5);
  vm->SetCursorShape(0x2707);
  vm->SetMode(1);
  const auto& r = vm->Record();
  EXPECT_EQ(vm->GetMode().columns, 40);
  EXPECT_EQ(RowText(r, 0), std::string(40, ' '));
  EXPECT_EQ(AttrAt(r, 24, 39), 0x07);
  EXPECT_EQ(Cursor(*vm), std::make_pair(0, 0));
  EXPECT_EQ(Cursor(*vm, 3), std::make_pair(0, 0));
  EXPECT_EQ(vm->GetCursor(0).shape, 0x0607);
}

TEST(SetMode, KeepMemoryBitLeavesTheScreen) {
  Vm vm = MachineWith(AdapterClass::Vga);
  LetterRows(*vm);
  // Bit 7 of the mode number asks the BIOS to keep the screen memory, so 0x83 is mode 3 without
  // the clear. The bit is a request and not part of the mode: GetMode reports plain 3.
  vm->SetMode(0x83);
  EXPECT_EQ(vm->GetMode().mode, 3);
  EXPECT_EQ(RowText(vm->Record(), 2), std::string(80, 'C'));
}

TEST(SetMode, VgaTextModeReloadsTheStandardColours) {
  Vm vm = MachineWith(AdapterClass::Vga);
  vm->OutByte(kPortDacWriteIndex, 1);
  for (int i = 0; i < 3; ++i) vm->OutByte(kPortDacData, 63);
  // Seventeen values, the last being the border. None of the entries checked below has its
  // standard value here, so a mode set that skipped the palette registers would be noticed.
  const std::uint8_t odd[17] = {9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 5};
  vm->SetPaletteRegisters(odd);
  vm->OutByte(kPortDacWriteIndex, 7);
  vm->OutByte(kPortDacData, 1);  // a triple left half written
  vm->SetMode(3);
  const auto& r = vm->Record();
  EXPECT_EQ(Dac(r, 1), (std::array<std::uint8_t, 3>{0, 0, 42}));
  EXPECT_EQ(r.paletteRegisters[6], 20);
  EXPECT_EQ(r.paletteRegisters[16], 0);
  // One byte of a triple was pending when the mode was set. If the phase survived, the next colour
  // byte sent would be taken as the green of a triple and every later colour would be shifted.
  EXPECT_EQ(r.dacWritePhase, 0);
}

TEST(SetMode, GraphicsModeClearsTheFrameAndLoadsTheDefaultTable) {
  Vm vm = MachineWith(AdapterClass::Vga);
  LetterRows(*vm);
  // The view is taken before the mode set and read after it, which relies on the machine keeping
  // its frame segment in the same memory across modes. The fill with 0x55 makes sure that the
  // zeros found later come from the mode set.
  auto frame = vm->FrameSegment();
  std::fill(frame.begin(), frame.end(), 0x55);
  vm->SetCursorPosition(0, 3, 3);
  vm->SetMode(0x13);
  const auto& r = vm->Record();
  EXPECT_EQ(vm->GetMode().columns, 40);
  EXPECT_EQ(r.rows, 25);
  EXPECT_EQ(vm->CharacterRows(), 25);
  EXPECT_EQ(Cursor(*vm), std::make_pair(0, 0));
  EXPECT_TRUE(std::all_of(frame.begin(), frame.end(), [](std::uint8_t b) { return b == 0; }));
  EXPECT_EQ(Dac(r, 6), (std::array<std::uint8_t, 3>{42, 21, 0}));
  EXPECT_EQ(Dac(r, 15), (std::array<std::uint8_t, 3>{63, 63, 63}));
  EXPECT_EQ(Dac(r, 17), (std::array<std::uint8_t, 3>{5, 5, 5}));
  // Entries 32 to 247 are nine rings of 24 hues, so ring n starts at 32 + 24 * n: ring 3 at 104,
  // and the last hue of ring 8 at 32 + 192 + 23 = 247. Within a ring red is hue 8 and green hue
  // 16, so entry 45, hue 13, lies just past yellow. The entries from 248 on are black.
  EXPECT_EQ(Dac(r, 32), (std::array<std::uint8_t, 3>{0, 0, 63}));     // ring 0: blue
  EXPECT_EQ(Dac(r, 40), (std::array<std::uint8_t, 3>{63, 0, 0}));     // red
  EXPECT_EQ(Dac(r, 45), (std::array<std::uint8_t, 3>{47, 63, 0}));    // from yellow to green
  EXPECT_EQ(Dac(r, 104), (std::array<std::uint8_t, 3>{0, 0, 28}));    // ring 3: dark blue
  EXPECT_EQ(Dac(r, 247), (std::array<std::uint8_t, 3>{11, 12, 16}));  // ring 8, last position
  EXPECT_EQ(Dac(r, 248), (std::array<std::uint8_t, 3>{0, 0, 0}));
  // The text buffer is other memory and keeps its contents.
  EXPECT_EQ(r.textBuffer[2 * 80 * 2], 'C');
}

TEST(SetMode, TallTextRowsFromScanLinesAndTheSmallFont) {
  struct Case {
    AdapterClass adapter;
    std::optional<std::uint8_t> scanLines;  // function 12h/30h before the mode set
    std::uint8_t rows;                      // after mode 3 and the 8x8 font
  };
  // Selections 0, 1 and 2 stand for 200, 350 and 400 scan lines. With glyphs 8 lines high that
  // gives 25, 43 (350 / 8 rounded down) and 50 rows. The EGA stays at 43 rows even when 2 is
  // selected, and on CGA and MCGA the font load leaves 25 rows.
  const Case cases[] = {
      {AdapterClass::Vga, 2, 50},  {AdapterClass::Vga, 1, 43},
      {AdapterClass::Vga, 0, 25},  {AdapterClass::Ega, std::nullopt, 43},
      {AdapterClass::Ega, 2, 43},  {AdapterClass::Cga, 2, 25},
      {AdapterClass::Mcga, 1, 25},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(AdapterClassName(c.adapter)) + " select " +
                 (c.scanLines ? std::to_string(*c.scanLines) : "none"));
    Vm vm = MachineWith(c.adapter);
    if (c.scanLines) vm->SelectScanLines(*c.scanLines);
    vm->SetMode(3);
    // The mode set alone gives 25 rows whatever number of lines was selected. The extra rows
    // appear only when the small font is loaded, so the two calls must come in this order.
    EXPECT_EQ(vm->Record().rows, 25);
    vm->LoadFont8x8();
    EXPECT_EQ(vm->Record().rows, c.rows);
    // Only some classes answer this query; the record's row count checked above is the one that
    // exists for all of them.
    if (vm->CharacterRows()) {
      EXPECT_EQ(*vm->CharacterRows(), c.rows);
    }
    // The bottom row of a tall screen is addressable and blank.
    EXPECT_EQ(CharAt(vm->Record(), c.rows - 1, 79), 0x20);
  }
  // A mode set afterwards is 25 rows again, with the 400 lines still selected.
  Vm vm = MachineWith(AdapterClass::Vga, 80, 50);
  vm->SetMode(3);
  EXPECT_EQ(vm->Record().rows, 25);
  vm->LoadFont8x8();
  EXPECT_EQ(vm->Record().rows, 50);
}

TEST(AdapterQueries, OnlyTheClassesThatHaveThemAnswer) {
  // The last two fields describe the functionality state, so they are compared only for classes
  // that return one. In the other rows they are mere fillers.
  struct Case {
    AdapterClass adapter;
    bool rows, ega, functionality;
    std::uint8_t combination;
    bool mode13;
  };
  const Case cases[] = {
      {AdapterClass::Vga, true, true, true, 0x08, true},
      {AdapterClass::Mcga, false, false, true, 0x0C, true},
      {AdapterClass::Ega, true, true, false, 0, false},
      {AdapterClass::Cga, false, false, false, 0, false},
      {AdapterClass::Mono, false, false, false, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(AdapterClassName(c.adapter));
    Vm vm = MachineWith(c.adapter);
    EXPECT_EQ(vm->CharacterRows().has_value(), c.rows);
    EXPECT_EQ(vm->GetEgaInformation().has_value(), c.ega);
    const auto state = vm->GetFunctionalityState();
    // This must be an ASSERT: if the answer is there when it should not be, or the reverse, the
    // checks inside the following block would mean nothing.
    ASSERT_EQ(state.has_value(), c.functionality);
    if (state) {
      EXPECT_EQ(state->displayCombination, c.combination);
      // The supported modes are a bit map with eight modes to a byte. Byte 2 covers modes 0x10 to
      // 0x17, and bit 3 of it is mode 0x13.
      EXPECT_EQ((state->supportedModes[2] & 0x08) != 0, c.mode13);
      EXPECT_EQ(state->rows, 25);
    }
  }
  Vm ega = MachineWith(AdapterClass::Ega);
  EXPECT_FALSE(ega->GetEgaInformation()->monochrome);
  // The BIOS reports EGA memory in steps of 64 KiB counted from zero, so 3 means 256 KiB.
  EXPECT_EQ(ega->GetEgaInformation()->memoryKib64, 3);
}

// ---- video BIOS: cursor, scrolling, characters ----

TEST(Cursor, WordsInTheBiosDataAreaAreThePositions) {
  Vm vm = MachineWith(AdapterClass::Vga);
  vm->SetCursorPosition(0, 5, 80);  // the pending wrap after the last column is kept
  // Each page has two bytes here, column first and row second, with page n at offset 2 * n.
  // Programs may write them directly, so GetCursor has to read its answer from these bytes and not
  // from a separate copy.
  EXPECT_EQ(vm->ReadBiosData(kBiosCursorWords), 80);
  EXPECT_EQ(vm->ReadBiosData(kBiosCursorWords + 1), 5);
  vm->WriteBiosData(kBiosCursorWords + 2, 7);  // page 1, column
  vm->WriteBiosData(kBiosCursorWords + 3, 9);  // page 1, row
  EXPECT_EQ(Cursor(*vm, 1), std::make_pair(9, 7));
  EXPECT_EQ(Cursor(*vm, 0), std::make_pair(5, 80));
  vm->SetCursorShape(0x2707);
  // One shape serves all pages: it was set without naming a page and is read back through page 1.
  EXPECT_EQ(vm->GetCursor(1).shape, 0x2707);
}

TEST(ScrollUp, MovesTheWindowOnlyAndBlanksTheFreedRow) {
  Vm vm = MachineWith(AdapterClass::Vga);
  LetterRows(*vm);
  // The arguments are lines, fill attribute, top, left, bottom and right, with both corners inside
  // the window. Rows 2 to 4 and columns 10 to 19 move up by one, so row 2 takes the 'D's of row 3
  // there and row 4 is blanked.
  vm->ScrollUp(1, 0x1E, 2, 10, 4, 19);
  const auto& r = vm->Record();
  EXPECT_EQ(RowText(r, 1), std::string(80, 'B'));
  EXPECT_EQ(RowText(r, 2), std::string(10, 'C') + std::string(10, 'D') + std::string(60, 'C'));
  EXPECT_EQ(RowText(r, 3), std::string(10, 'D') + std::string(10, 'E') + std::string(60, 'D'));
  EXPECT_EQ(RowText(r, 4), std::string(10, 'E') + std::string(10, ' ') + std::string(60, 'E'));
  EXPECT_EQ(AttrAt(r, 4, 10), 0x1E);
  // Column 20 is the first one right of the window, and row 3 was moved rather than freed. Both
  // keep 0x07, so the fill attribute reaches only the freed cells.
  EXPECT_EQ(AttrAt(r, 4, 20), 0x07);
  EXPECT_EQ(AttrAt(r, 3, 10), 0x07);
}

TEST(ScrollUp, ZeroOrTooManyLinesBlankTheWindow) {
  // Zero is the BIOS's way to ask for a blank window, 3 is exactly the window's height, and 200 is
  // far more than it. All three must end alike, and none may reach row 3.
  for (int lines : {0, 3, 200}) {
    SCOPED_TRACE(lines);
    Vm vm = MachineWith(AdapterClass::Vga);
    LetterRows(*vm);
    vm->ScrollUp(static_cast<std::uint8_t>(lines), 0x40, 0, 0, 2, 79);
    const auto& r = vm->Record();
    for (int row = 0; row <= 2; ++row) EXPECT_EQ(RowText(r, row), std::string(80, ' '));
    EXPECT_EQ(AttrAt(r, 2, 79), 0x40);
    EXPECT_EQ(RowText(r, 3), std::string(80, 'D'));
  }
}

TEST(ScrollUp, WindowBeyondTheScreenIsClipped) {
  Vm vm = MachineWith(AdapterClass::Vga, 40);
  LetterRows(*vm);
  // The far corner is cut back to row 24, column 39. Row 23 then takes row 24's 'Y' and row 24 is
  // freed. Without the clipping, the offsets would run into the text memory behind the screen.
  vm->ScrollUp(1, 0x07, 23, 0, 200, 200);
  const auto& r = vm->Record();
  EXPECT_EQ(RowText(r, 22), std::string(40, 'W'));
  EXPECT_EQ(RowText(r, 23), std::string(40, 'Y'));
  EXPECT_EQ(RowText(r, 24), std::string(40, ' '));
  // Nothing past the 40x25 screen was touched.
  EXPECT_EQ(r.textBuffer[40 * 25 * 2], 0x20);
  // The 40x25 screen ends at byte 2000. This looks two bytes further on, because the odd byte
  // between is an attribute.
  EXPECT_EQ(r.textBuffer[40 * 25 * 2 + 2], 0x20);
}

TEST(ScrollUp, GraphicsModeScrollsEightByEightCells) {
  Vm vm = MachineWith(AdapterClass::Vga);
  vm->SetMode(0x13);
  auto frame = vm->FrameSegment();
  // Every band of eight lines gets its cell row plus one, so cell row 0 is filled with 1. That
  // keeps the value 0 free to mean blanked.
  for (int y = 0; y < 200; ++y)
    std::fill_n(&frame[y * 320], 320, static_cast<std::uint8_t>(y / 8 + 1));
  vm->ScrollUp(1, 0x07, 1, 2, 3, 4);  // cell rows 1 to 3, cell columns 2 to 4
  const auto& r = vm->Record();
  EXPECT_EQ(Pixel(r, 16, 8), 3);   // cell row 1 now shows cell row 2
  EXPECT_EQ(Pixel(r, 39, 23), 4);  // cell row 2 shows cell row 3
  EXPECT_EQ(Pixel(r, 16, 24), 0);  // cell row 3 blanked with colour 0
  EXPECT_EQ(Pixel(r, 39, 31), 0);
  EXPECT_EQ(Pixel(r, 15, 8), 2);   // left of the window
  EXPECT_EQ(Pixel(r, 40, 24), 4);  // right of the window
  EXPECT_EQ(Pixel(r, 16, 32), 5);  // below the window
  // Zero lines over the full 40x25 cells clears the picture. The check below stops at 64000 bytes,
  // which is 320 * 200, because the bytes after that are not part of the screen.
  vm->ScrollUp(0, 0x07, 0, 0, 24, 39);
  EXPECT_TRUE(
      std::all_of(frame.begin(), frame.begin() + 64000, [](std::uint8_t b) { return b == 0; }));
}

TEST(WriteCharacter, CopiesAtTheCursorWhichStays) {
  Vm vm = MachineWith(AdapterClass::Vga);
  vm->SetCursorPosition(0, 4, 78);
  // Three copies from column 78 fill 78 and 79 and run on to the start of row 5. The repeat goes
  // on through the text memory and does not stop at the row's end.
  vm->WriteCharacter(0, 'x', 0x1F, 3);
  const auto& r = vm->Record();
  EXPECT_EQ(CharAt(r, 4, 78), 'x');
  EXPECT_EQ(CharAt(r, 4, 79), 'x');
  EXPECT_EQ(CharAt(r, 5, 0), 'x');
  EXPECT_EQ(AttrAt(r, 5, 0), 0x1F);
  EXPECT_EQ(CharAt(r, 5, 1), ' ');
  EXPECT_EQ(Cursor(*vm), std::make_pair(4, 78));
}

TEST(WriteCharacter, GraphicsModeDrawsTheGlyphInTheAttributeColour) {
  Vm vm = MachineWith(AdapterClass::Vga);
  vm->SetMode(0x13);
  auto frame = vm->FrameSegment();
  // A fill that is neither the glyph's colour nor 0 shows which pixels were drawn: the glyph's
  // background must become 0, while the neighbouring cell keeps 0x99.
  std::fill(frame.begin(), frame.end(), 0x99);
  vm->SetCursorPosition(0, 2, 5);
  vm->WriteCharacter(0, 'A', 0x2C, 1);
  const auto& r = vm->Record();
  const auto glyph = Glyph8x8('A');
  int lit = 0;
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) {
      // The highest bit of a glyph byte is the leftmost pixel. The cell at row 2, column 5 begins
      // at pixel x = 40, y = 16.
      const bool on = (glyph[y] & (0x80 >> x)) != 0;
      lit += on;
      EXPECT_EQ(Pixel(r, 40 + x, 16 + y), on ? 0x2C : 0) << x << "," << y;
    }
  }
  // Guards the loop above against proving nothing: with an empty glyph, a cell that was merely
  // cleared would pass.
  EXPECT_GT(lit, 0);
  EXPECT_EQ(Pixel(r, 48, 16), 0x99);  // the next cell is untouched
  EXPECT_EQ(Cursor(*vm), std::make_pair(2, 5));
}

TEST(Border, SetOnColourAdaptersIntoTheLastPaletteRegister) {
  Vm vm = MachineWith(AdapterClass::Vga);
  vm->SetBorder(4);
  EXPECT_EQ(vm->Record().paletteRegisters[16], 4);
  Vm mcga = MachineWith(AdapterClass::Mcga);
  const std::uint8_t registers[17] = {};
  mcga->SetPaletteRegisters(registers);  // the MCGA has no palette registers
  // Register 5 still holds its power-on value of 5. Had the zeros been accepted, it would read 0.
  EXPECT_EQ(mcga->Record().paletteRegisters[5], 5);
}

// ---- colour-table ports ----

TEST(DacPorts, EntryAppliesAfterTheThirdByteWithSixBitsKept) {
  Vm vm = MachineWith(AdapterClass::Vga);
  vm->OutByte(kPortDacWriteIndex, 9);
  // Only the low six bits count: 64 becomes 0, 255 becomes 63 and 130 becomes 2. After two bytes
  // the entry must still show its power-on colour, which for entry 9 is 0, 0, 63, so that a
  // half-sent colour is not seen.
  vm->OutByte(kPortDacData, 64);
  vm->OutByte(kPortDacData, 255);
  EXPECT_EQ(Dac(vm->Record(), 9), (std::array<std::uint8_t, 3>{0, 0, 63}));
  vm->OutByte(kPortDacData, 130);
  EXPECT_EQ(Dac(vm->Record(), 9), (std::array<std::uint8_t, 3>{0, 63, 2}));
  // The index moved on: the next triple fills entry 10.
  for (int v : {1, 2, 3}) vm->OutByte(kPortDacData, static_cast<std::uint8_t>(v));
  EXPECT_EQ(Dac(vm->Record(), 10), (std::array<std::uint8_t, 3>{1, 2, 3}));
}

TEST(DacPorts, NewIndexAbandonsAPartialTriple) {
  Vm vm = MachineWith(AdapterClass::Vga);
  vm->OutByte(kPortDacWriteIndex, 1);
  vm->OutByte(kPortDacData, 10);
  vm->OutByte(kPortDacData, 11);
  // Writing the index starts a new triple and drops the 10 and 11 already sent. Entry 1 therefore
  // keeps its blue, and the 5 that follows is a red, not the missing blue of entry 1.
  vm->OutByte(kPortDacWriteIndex, 2);
  EXPECT_EQ(Dac(vm->Record(), 1), (std::array<std::uint8_t, 3>{0, 0, 42}));
  for (int v : {5, 6, 7}) vm->OutByte(kPortDacData, static_cast<std::uint8_t>(v));
  EXPECT_EQ(Dac(vm->Record(), 2), (std::array<std::uint8_t, 3>{5, 6, 7}));
  EXPECT_EQ(Dac(vm->Record(), 1), (std::array<std::uint8_t, 3>{0, 0, 42}));
}

TEST(DacPorts, IndexWrapsFrom255ToZero) {
  Vm vm = MachineWith(AdapterClass::Mcga);
  vm->OutByte(kPortDacWriteIndex, 255);
  // The second triple is sent without setting the index again. After entry 255 the index wraps to
  // 0, so nothing is written past the end of the table.
  for (int v : {1, 1, 1, 2, 2, 2}) vm->OutByte(kPortDacData, static_cast<std::uint8_t>(v));
  EXPECT_EQ(Dac(vm->Record(), 255), (std::array<std::uint8_t, 3>{1, 1, 1}));
  EXPECT_EQ(Dac(vm->Record(), 0), (std::array<std::uint8_t, 3>{2, 2, 2}));
}

TEST(DacPorts, AdaptersWithoutADacIgnoreThem) {
  for (AdapterClass adapter : {AdapterClass::Ega, AdapterClass::Cga, AdapterClass::Mono}) {
    SCOPED_TRACE(AdapterClassName(adapter));
    Vm vm = MachineWith(adapter);
    const auto before = Dac(vm->Record(), 1);
    vm->OutByte(kPortDacWriteIndex, 1);
    for (int i = 0; i < 3; ++i) vm->OutByte(kPortDacData, 63);
    const std::uint8_t block[3] = {9, 9, 9};
    // The BIOS call is a second way into the same table, so it has to be refused along with the
    // ports on these adapters.
    vm->SetColourBlock(1, block);
    EXPECT_EQ(Dac(vm->Record(), 1), before);
  }
}

TEST(DacPorts, ColourBlockLoadsEntriesAndLeavesTheIndexAfterThem) {
  Vm vm = MachineWith(AdapterClass::Vga);
  // The 70 is cut to six bits as on the ports and becomes 6. The block fills entries 254 and 255
  // and leaves the index wrapped to 0, which is where the next triple sent through the port lands.
  const std::uint8_t block[6] = {70, 1, 2, 3, 4, 5};
  vm->SetColourBlock(254, block);
  EXPECT_EQ(Dac(vm->Record(), 254), (std::array<std::uint8_t, 3>{6, 1, 2}));
  EXPECT_EQ(Dac(vm->Record(), 255), (std::array<std::uint8_t, 3>{3, 4, 5}));
  for (int v : {7, 8, 9}) vm->OutByte(kPortDacData, static_cast<std::uint8_t>(v));
  EXPECT_EQ(Dac(vm->Record(), 0), (std::array<std::uint8_t, 3>{7, 8, 9}));
}

TEST(StatusPort, RetraceBitsComeAndGo) {
  Vm vm = MachineWith(AdapterClass::Cga);
  bool set = false, clear = false, vertical = false;
  // Programs spin on this port until a retrace bit changes, so both states of bit 0, and bit 3
  // being set, must turn up within a bounded number of reads. If the bits stood still, such a
  // program would hang.
  for (int i = 0; i < 200; ++i) {
    const std::uint8_t status = vm->InByte(kPortCgaStatus);
    (status & 1 ? set : clear) = true;
    vertical |= (status & 8) != 0;
  }
  EXPECT_TRUE(set);
  EXPECT_TRUE(clear);
  EXPECT_TRUE(vertical);
}

// ---- the teletype (DOS console output to the screen) ----

void Type(VirtualMachine& vm, std::string_view bytes) {
  // Bytes go out one at a time through DOS direct console output, so they follow standard output:
  // to the screen normally, or to the collected text when output is redirected. The cast keeps
  // bytes above 0x7F from turning negative.
  for (char c : bytes) vm.DirectConsoleOutput(static_cast<std::uint8_t>(c));
}

TEST(Teletype, GlyphsKeepTheCellAttributeAndControlsMoveTheCursor) {
  Vm vm = MachineWith(AdapterClass::Vga);
  // Blanking row 0 with another attribute first shows that typed glyphs replace the character only
  // and keep the colour they find.
  vm->ScrollUp(0, 0x4E, 0, 0, 0, 79);
  // The backspace only moves the cursor, so X replaces c. The carriage return goes to column 0,
  // where Z replaces a, leaving "ZbX". The line feed then moves from column 1 of row 0 to column 1
  // of row 1.
  Type(*vm, "abc\bX\rZ\n");
  const auto& r = vm->Record();
  EXPECT_EQ(RowText(r, 0).substr(0, 4), "ZbX ");
  EXPECT_EQ(AttrAt(r, 0, 0), 0x4E);
  EXPECT_EQ(Cursor(*vm), std::make_pair(1, 1));  // LF keeps the column
  Type(*vm, "\a\a");
  EXPECT_EQ(r.bells, 2u);
  EXPECT_EQ(Cursor(*vm), std::make_pair(1, 1));
  EXPECT_EQ(CharAt(r, 1, 1), ' ');
  // Backspace at column 0 stays; 0x1B and 0x00 are glyphs.
  Type(*vm, std::string("\r\b\x1B\0", 4));
  // The carriage return leads to column 0 and the backspace has nowhere to go, so the escape byte
  // is drawn there and the zero byte next to it. The explicit length of 4 is needed because the
  // string contains a zero.
  EXPECT_EQ(CharAt(r, 1, 0), 0x1B);
  EXPECT_EQ(CharAt(r, 1, 1), 0x00);
}

TEST(Teletype, LastColumnWrapsToTheNextRow) {
  Vm vm = MachineWith(AdapterClass::Vga);
  vm->SetCursorPosition(0, 3, 78);
  Type(*vm, "xy");
  // The wrap happens as soon as column 79 is written and does not wait for the next glyph.
  EXPECT_EQ(Cursor(*vm), std::make_pair(4, 0));
  Type(*vm, "z");
  EXPECT_EQ(CharAt(vm->Record(), 4, 0), 'z');
  // A cursor word left at the pending column wraps before the glyph.
  vm->SetCursorPosition(0, 6, 80);
  Type(*vm, "w");
  EXPECT_EQ(CharAt(vm->Record(), 7, 0), 'w');
  EXPECT_EQ(Cursor(*vm), std::make_pair(7, 1));
}

TEST(Teletype, LineEndOnTheLastRowScrollsTheWholeScreen) {
  Vm vm = MachineWith(AdapterClass::Vga);
  LetterRows(*vm);
  vm->SetCursorPosition(0, 24, 5);
  Type(*vm, "\r\n");
  const auto& r = vm->Record();
  EXPECT_EQ(RowText(r, 0), std::string(80, 'B'));
  EXPECT_EQ(RowText(r, 23), std::string(80, 'Y'));
  EXPECT_EQ(RowText(r, 24), std::string(80, ' '));
  EXPECT_EQ(Cursor(*vm), std::make_pair(24, 0));
  // Writing the last cell of the screen scrolls as well.
  vm->SetCursorPosition(0, 24, 79);
  Type(*vm, "!");
  // The glyph is written to row 24 first and the scroll follows, which carries it up to row 23.
  // The cursor stays on the last row, at column 0.
  EXPECT_EQ(CharAt(r, 23, 79), '!');
  EXPECT_EQ(Cursor(*vm), std::make_pair(24, 0));
}

TEST(Teletype, TallScreenScrollsAtItsOwnBottom) {
  Vm vm = MachineWith(AdapterClass::Vga, 80, 50);
  LetterRows(*vm);
  // Row 49 is the last row of this screen. A teletype that took 25 rows for granted would scroll
  // at the wrong place or move the cursor off the screen.
  vm->SetCursorPosition(0, 49, 0);
  Type(*vm, "\n");
  EXPECT_EQ(RowText(vm->Record(), 48), std::string(80, 'X'));  // row 49 was 'X' ('A' + 49 % 26)
  EXPECT_EQ(RowText(vm->Record(), 49), std::string(80, ' '));
}

TEST(Teletype, GraphicsModeDrawsInColourSeven) {
  Vm vm = MachineWith(AdapterClass::Vga);
  vm->SetMode(0x13);
  Type(*vm, "H");
  const auto glyph = Glyph8x8('H');
  const auto& r = vm->Record();
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) {
      EXPECT_EQ(Pixel(r, x, y), (glyph[y] & (0x80 >> x)) ? 7 : 0);
    }
  }
  EXPECT_EQ(Cursor(*vm), std::make_pair(0, 1));
  vm->SetCursorPosition(0, 0, 39);
  Type(*vm, "H");
  EXPECT_EQ(Cursor(*vm), std::make_pair(1, 0));  // 40 columns in the graphics mode
}

// ---- DOS standard handles ----

TEST(StandardHandles, RedirectedOutputTakesTheBytesAsTheyAre) {
  // The streams are given as a pair: the bytes of a redirected standard input, or nothing for the
  // keyboard, and then the kind of standard output. Input stays on the console here, so handle 0
  // is still a device while handle 1 is not.
  Vm vm = VirtualMachine::CreateInMemory({}, " X", {std::nullopt, StandardOutput::Redirected});
  Type(*vm, "a\r\n\a");
  EXPECT_TRUE(vm->WriteStandardOutput("b"));
  EXPECT_EQ(vm->RedirectedOutput(), "a\r\n\ab");
  // When redirected, the bell is just another byte for the file: it is passed on above and not
  // counted as a ring here.
  EXPECT_EQ(vm->Record().bells, 0u);
  EXPECT_EQ(CharAt(vm->Record(), 0, 0), ' ');
  EXPECT_FALSE(vm->GetDeviceInformation(1).isDevice);
  EXPECT_TRUE(vm->GetDeviceInformation(0).isDevice);
  EXPECT_TRUE(vm->GetDeviceInformation(0).consoleInput);
}

TEST(StandardHandles, RefusedOutputIsReportedAndLeavesTheScreen) {
  Vm vm = VirtualMachine::CreateInMemory({}, "", {std::nullopt, StandardOutput::Refusing});
  EXPECT_FALSE(vm->WriteStandardOutput("a"));
  // Direct console output has no result to report a refusal with, so the byte is simply dropped;
  // it must not fall back to the screen.
  vm->DirectConsoleOutput('b');
  EXPECT_EQ(vm->RedirectedOutput(), "");
  EXPECT_EQ(CharAt(vm->Record(), 0, 0), ' ');
}

TEST(StandardHandles, ConsoleOutputGoesToTheScreen) {
  Vm vm = VirtualMachine::CreateInMemory();
  EXPECT_TRUE(vm->WriteStandardOutput("q"));
  EXPECT_EQ(CharAt(vm->Record(), 0, 0), 'q');
  EXPECT_TRUE(vm->GetDeviceInformation(1).isDevice);
  EXPECT_TRUE(vm->GetDeviceInformation(1).consoleOutput);
}

TEST(StandardHandles, RedirectedInputGivesEveryByteThenTheEnd) {
  Vm vm =
      VirtualMachine::CreateInMemory({}, "", {std::string("a\0\xFE", 3), StandardOutput::Console});
  EXPECT_EQ(vm->ReadStandardInput(), 'a');
  EXPECT_EQ(vm->ReadStandardInput(), 0x00);
  EXPECT_EQ(vm->ReadStandardInput(), 0xFE);
  // The end is reported as no value, so it cannot be confused with the zero byte read before, and
  // asking again gives the same answer.
  EXPECT_EQ(vm->ReadStandardInput(), std::nullopt);
  EXPECT_EQ(vm->ReadStandardInput(), std::nullopt);
  EXPECT_FALSE(vm->GetDeviceInformation(0).isDevice);
}

TEST(Dos, CommandLineEndsInCarriageReturnAndIsCutAt126Bytes) {
  Vm vm = VirtualMachine::CreateInMemory({}, " MSG Hello");
  EXPECT_EQ(vm->CommandLineText(), " MSG Hello\r");
  Vm longer = VirtualMachine::CreateInMemory({}, std::string(200, 'x'));
  // The carriage return is added after the cut and not counted in the 126, which makes 127 bytes
  // at the longest.
  EXPECT_EQ(longer->CommandLineText(), std::string(126, 'x') + "\r");
}

TEST(Dos, VectorsAndBreakCheckingAreKept) {
  Vm vm = VirtualMachine::CreateInMemory();
  const std::uint32_t old = vm->GetInterruptVector(0x24);
  EXPECT_NE(old, vm->GetInterruptVector(0x23));
  vm->SetInterruptVector(0x24, 0x12345678);
  EXPECT_EQ(vm->GetInterruptVector(0x24), 0x12345678u);
  vm->SetBreakChecking(true);
  EXPECT_TRUE(vm->BreakChecking());
  // The flag is kept in the machine record itself, so it is part of what the machine file stores.
  EXPECT_EQ(vm->Record().breakChecking, 1);
}

// ---- keyboard ----

TEST(Keyboard, KeysComeOutInOrderAndWaitingDoesNotTakeThem) {
  Vm vm = VirtualMachine::CreateInMemory();
  EXPECT_FALSE(vm->KeyWaiting(KeyboardServices::Enhanced));
  // A key is a character and a scan code. The pair of zeros is a key like any other and must not
  // be taken for an empty buffer, and a character of 0 or 0xE0 marks keys that have no plain
  // character.
  const KeyCode keys[] = {{'a', 0x1E}, {0, 0}, {0, 0x3B}, {0xE0, 0x48}};
  for (KeyCode key : keys) vm->File().PushKey(key);
  EXPECT_TRUE(vm->KeyWaiting(KeyboardServices::Enhanced));
  EXPECT_TRUE(vm->KeyWaiting(KeyboardServices::Enhanced));
  EXPECT_EQ(vm->File().KeysWaiting(), 4u);
  for (KeyCode key : keys) EXPECT_EQ(vm->ReadKey(KeyboardServices::Enhanced), key);
  EXPECT_FALSE(vm->KeyWaiting(KeyboardServices::Enhanced));
  // Four status requests were made: one before the pushes, two after them and one at the end.
  // Neither the four reads nor KeysWaiting adds to the count.
  EXPECT_EQ(vm->File().KeyboardPolls(), 4u);
}

TEST(Keyboard, EveryStatusRequestIsCountedInTheFile) {
  Vm vm = VirtualMachine::CreateInMemory();
  vm->SetPollRate(0);
  for (int i = 0; i < 1000; ++i)
    vm->KeyWaiting(i % 2 ? KeyboardServices::Standard : KeyboardServices::Enhanced);
  vm->File().PushKey({'x', 0x2D});
  vm->ReadKey(KeyboardServices::Enhanced);  // reading is no status request
  EXPECT_EQ(vm->Record().keyboardPolls, 1000u);
}

TEST(Keyboard, StandardServicesTranslateOrDropEnhancedKeys) {
  Vm vm = VirtualMachine::CreateInMemory();
  const KeyCode pushed[] = {{0xE0, 0x48}, {0, 0x85}, {0xF0, 0x1A}, {0x0D, 0xE0}, {0, 0x3B}};
  for (KeyCode key : pushed) vm->File().PushKey(key);
  // The standard services hide the enhanced codes: the arrow's 0xE0 prefix becomes 0, and the
  // keypad Enter 0x0D/0xE0 gets the main key's scan code 0x1C. An F11, or a key with prefix 0xF0,
  // has no standard form and is removed from the ring, so it cannot block the F1 behind it.
  EXPECT_EQ(vm->ReadKey(KeyboardServices::Standard), (KeyCode{0, 0x48}));
  EXPECT_TRUE(vm->KeyWaiting(KeyboardServices::Standard));  // F11 and the F0 key are dropped
  EXPECT_EQ(vm->ReadKey(KeyboardServices::Standard), (KeyCode{0x0D, 0x1C}));
  EXPECT_EQ(vm->ReadKey(KeyboardServices::Standard), (KeyCode{0, 0x3B}));
  EXPECT_EQ(vm->File().KeysWaiting(), 0u);
}

TEST(Keyboard, FullRingMakesThePusherWaitAndLosesNothing) {
  Vm vm = VirtualMachine::CreateInMemory();
  // Over three times the ring's room forces the pusher to block and the ring positions to be
  // reused several times. Checking each character in turn would show a lost, doubled or reordered
  // key.
  const int total = static_cast<int>(kKeyboardRingKeys) * 3 + 5;
  std::thread pusher([&] {
    for (int i = 0; i < total; ++i) vm->File().PushKey({static_cast<std::uint8_t>(i), 0x10});
  });
  for (int i = 0; i < total; ++i) {
    ASSERT_EQ(vm->ReadKey(KeyboardServices::Enhanced).character, static_cast<std::uint8_t>(i));
  }
  pusher.join();
  EXPECT_EQ(vm->File().KeysWaiting(), 0u);
}

TEST(Keyboard, DiscardKeysAndWaitTakesOnlyAKeyTypedAfterwards) {
  Vm vm = VirtualMachine::CreateInMemory();
  vm->File().PushKey({'a', 0x1E});
  vm->File().PushKey({'b', 0x30});
  // Pushed only once the discard has emptied the ring, so the wait has something to end it.
  std::thread typist([&] {
    while (vm->File().KeysWaiting() != 0) std::this_thread::yield();
    vm->File().PushKey({'c', 0x2E});
    vm->File().PushKey({'d', 0x20});
  });
  vm->DiscardKeysAndWait();
  // The wait ends with 'c' and may return before 'd' has been pushed, so the thread must be
  // finished before the keys are counted.
  typist.join();
  EXPECT_EQ(vm->File().KeysWaiting(), 1u);
  EXPECT_EQ(vm->ReadKey(KeyboardServices::Enhanced).character, 'd');
}

// ---- the machine file on disk ----

class MachineFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name into this array, so it cannot be a string constant. It makes
    // the directory with mode 0700, which the machine file's checks on its directory depend on.
    char pattern[] = "/tmp/vek-machine-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    directory_ = pattern;
    path_ = directory_ + "/machine";
  }
  void TearDown() override { std::system(("rm -rf '" + directory_ + "'").c_str()); }

  std::string Contents(const std::string& path) const {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  void Write(const std::string& path, const std::string& bytes) const {
    // Opening the stream empties an existing file and writes into it, so the file's permissions
    // stay as they were. Tests that damage a file this way still reach the check on its contents
    // instead of one on its mode.
    std::ofstream(path, std::ios::binary) << bytes;
  }
  // Expects every way of opening `path` to be refused with a message naming `why`, and the file
  // to stay exactly as it was.
  void ExpectRefused(const std::string& why) {
    const std::string before = Contents(path_);
    for (int way = 0; way < 3; ++way) {
      SCOPED_TRACE(way);
      try {
        if (way == 0) MachineFile::OpenForRun(path_);
        if (way == 1) MachineFile::OpenReadOnly(path_);
        if (way == 2) MachineFile::OpenForKeyboard(path_);
        // Reached only when the open succeeded. The message must fit on one line, which is why a
        // newline in it also counts as a failure below.
        ADD_FAILURE() << "not refused";
      } catch (const HostError& error) {
        const std::string message = error.what();
        EXPECT_NE(message.find(path_ + ": not a vek machine file"), std::string::npos) << message;
        EXPECT_NE(message.find(why), std::string::npos) << message;
        EXPECT_EQ(message.find('\n'), std::string::npos);
      }
    }
    EXPECT_EQ(Contents(path_), before);
  }

  std::string directory_;
  std::string path_;
};

TEST_F(MachineFileTest, MissingFileIsCreatedPoweredOnWithModeSixHundred) {
  {
    // The block closes the file before it is examined, so the size and mode are those a finished
    // run leaves behind. The file is the bare record, hence its exact size.
    MachineFile file = MachineFile::OpenForRun(path_);
    EXPECT_EQ(file.Record().mode, 3);
    EXPECT_EQ(file.Record().textBuffer[0], 0x20);
  }
  struct stat status {};
  ASSERT_EQ(stat(path_.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u);
  EXPECT_EQ(static_cast<std::size_t>(status.st_size), sizeof(MachineRecord));
  // No temporary file is left beside it.
  EXPECT_EQ(std::system(("test $(ls -A '" + directory_ + "' | wc -l) -eq 1").c_str()), 0);
}

TEST_F(MachineFileTest, StateOutlivesTheRun) {
  {
    auto vm = VirtualMachine::OpenForRun(path_, "", 0);
    vm->SetCursorPosition(0, 7, 9);
    vm->Teletype('Q');
  }
  MachineFile monitor = MachineFile::OpenReadOnly(path_);
  // The cursor was put at column 9 and the glyph moved it on by one. The character itself is at
  // byte (7 * 80 + 9) * 2 = 1138.
  EXPECT_EQ(monitor.Record().biosData[kBiosCursorWords], 10);
  EXPECT_EQ(monitor.Record().textBuffer[(7 * 80 + 9) * 2], 'Q');
}

TEST_F(MachineFileTest, TruncatedFileIsRefusedAndLeftAlone) {
  { MachineFile::OpenForRun(path_); }
  Write(path_, Contents(path_).substr(0, 5000));
  ExpectRefused("wrong size");
}

TEST_F(MachineFileTest, WrongMagicIsRefusedAndLeftAlone) {
  { MachineFile::OpenForRun(path_); }
  std::string bytes = Contents(path_);
  bytes[0] = 'X';
  Write(path_, bytes);
  ExpectRefused("wrong magic");
}

TEST_F(MachineFileTest, OtherFormatVersionIsRefusedAndLeftAlone) {
  { MachineFile::OpenForRun(path_); }
  std::string bytes = Contents(path_);
  bytes[offsetof(MachineRecord, formatVersion)] = 7;
  Write(path_, bytes);
  ExpectRefused("format version 7");
}

TEST_F(MachineFileTest, NoFileIsCreatedInADirectoryOthersMayWrite) {
  ASSERT_EQ(chmod(directory_.c_str(), 0777), 0);
  EXPECT_THROW(MachineFile::OpenForRun(path_), HostError);
  // Refusing is not enough; nothing may have been created along the way either.
  EXPECT_NE(access(path_.c_str(), F_OK), 0);
}

// Expects every way of opening `path`, power-on too, to be refused with one line that names the
// path and says `why`, and the file to stay exactly as it was.
void ExpectEveryOpenRefused(const std::string& path, const std::string& why) {
  std::ifstream in(path, std::ios::binary);
  const std::string before{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  for (int way = 0; way < 4; ++way) {
    SCOPED_TRACE(way);
    try {
      if (way == 0) MachineFile::OpenForRun(path);
      if (way == 1) MachineFile::OpenReadOnly(path);
      if (way == 2) MachineFile::OpenForKeyboard(path);
      if (way == 3) MachineFile::PowerOnFile(path, {});
      ADD_FAILURE() << "not refused";
    } catch (const HostError& error) {
      const std::string message = error.what();
      // Searching backwards from position 0 can match only at the start, so this checks that the
      // message begins with the path.
      EXPECT_EQ(message.rfind(path + ": ", 0), 0u) << message;
      EXPECT_NE(message.find(why), std::string::npos) << message;
      EXPECT_EQ(message.find('\n'), std::string::npos);
    }
  }
  std::ifstream after(path, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(after), std::istreambuf_iterator<char>()),
            before);
}

// An existing machine file is used only where no one else could have put it or could change it
// while it is used: a regular file of the user's own that only the user may write, in a directory
// of the user's own that only the user may change.
TEST_F(MachineFileTest, MachineFilesOthersCouldChangeAreRefused) {
  struct Case {
    const char* what;
    mode_t fileMode;
    mode_t directoryMode;
    const char* why;
  };
  const Case cases[] = {
      {"the group may write the file", 0620, 0700, "others may write to the machine file (mode 0620)"},
      {"anyone may write the file", 0666, 0700, "others may write to the machine file (mode 0666)"},
      {"anyone may change the directory", 0600, 01777, "where others may create and remove files"},
      {"the group may change the directory", 0600, 0770, "where others may create and remove files"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    { MachineFile::OpenForRun(path_); }
    ASSERT_EQ(chmod(path_.c_str(), c.fileMode), 0);
    ASSERT_EQ(chmod(directory_.c_str(), c.directoryMode), 0);
    ExpectEveryOpenRefused(path_, c.why);
    // Both steps prepare the next case: a file is not created in a directory open to others, and a
    // file left here would keep the permissions just given to it.
    ASSERT_EQ(chmod(directory_.c_str(), 0700), 0);
    ASSERT_EQ(unlink(path_.c_str()), 0);
  }
}

// A symbolic link is followed to the file it names, and that file's directory is the one checked.
TEST_F(MachineFileTest, SymbolicLinksAreJudgedByWhereTheyLead) {
  const std::string shared = directory_ + "/shared";
  const std::string own = directory_ + "/own";
  ASSERT_EQ(mkdir(shared.c_str(), 0700), 0);
  ASSERT_EQ(mkdir(own.c_str(), 0700), 0);
  { MachineFile::OpenForRun(shared + "/machine"); }
  { MachineFile::OpenForRun(own + "/machine"); }
  // The directory is opened to others only now, because the machine file could not have been
  // created in it otherwise.
  ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
  ASSERT_EQ(symlink((shared + "/machine").c_str(), path_.c_str()), 0);
  // The message has to name the shared directory. The link itself lies in a private directory, so
  // a check on the link's own place would have let this file through.
  ExpectEveryOpenRefused(path_, "lies in " + shared + ", where others may create and remove files");
  ASSERT_EQ(unlink(path_.c_str()), 0);
  ASSERT_EQ(symlink((own + "/machine").c_str(), path_.c_str()), 0);
  EXPECT_NO_THROW(MachineFile::OpenForRun(path_));
  ASSERT_EQ(chmod(shared.c_str(), 0700), 0);
}

TEST_F(MachineFileTest, MachineFilesOfAnotherUserAreRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs root";
  constexpr uid_t kOther = 54321;
  { MachineFile::OpenForRun(path_); }
  // A group of -1 leaves the group unchanged.
  ASSERT_EQ(chown(path_.c_str(), kOther, static_cast<gid_t>(-1)), 0);
  ExpectEveryOpenRefused(path_, "the machine file belongs to uid 54321, not to this user");
  // The file goes back to root before the directory is given away, so that the directory's owner
  // is the only thing left to refuse and its message is the one seen.
  ASSERT_EQ(chown(path_.c_str(), 0, static_cast<gid_t>(-1)), 0);
  ASSERT_EQ(chown(directory_.c_str(), kOther, static_cast<gid_t>(-1)), 0);
  ExpectEveryOpenRefused(path_, "which is not the user's own directory (owned by uid 54321)");
  ASSERT_EQ(chown(directory_.c_str(), 0, static_cast<gid_t>(-1)), 0);
}

// A keyboard buffer that says more keys wait than it has room for would make every pusher wait
// for ever: it is refused when the file opens, a full one is not, and power-on mends it.
TEST_F(MachineFileTest, KeyboardRingHoldingMoreThanItsRoomIsRefused) {
  { MachineFile::OpenForRun(path_); }
  const auto setRing = [&](std::uint32_t head, std::uint32_t tail) {
    std::string bytes = Contents(path_);
    std::memcpy(&bytes[offsetof(MachineRecord, keyHead)], &head, sizeof head);
    std::memcpy(&bytes[offsetof(MachineRecord, keyTail)], &tail, sizeof tail);
    Write(path_, bytes);
  };
  struct Case {
    std::uint32_t head;
    std::uint32_t tail;
    bool usable;
  };
  // The number of waiting keys is tail minus head in 32-bit arithmetic, and the ring holds 64. 69
  // - 5 is a full ring and 70 - 5 is one too many, while 5 - 10 wraps to a huge number. 0x30 -
  // 0xFFFFFFF0 wraps to 0x40, which is 64 again, so a tail below its head is not by itself a
  // fault.
  for (const Case& c : {Case{5, 69, true}, Case{5, 70, false}, Case{10, 5, false},
                        Case{0xFFFFFFF0u, 0x30u, true}, Case{0xFFFFFFF0u, 0x31u, false}}) {
    SCOPED_TRACE(std::to_string(c.head) + " " + std::to_string(c.tail));
    setRing(c.head, c.tail);
    for (int way = 0; way < 3; ++way) {
      SCOPED_TRACE(way);
      try {
        if (way == 0) MachineFile::OpenForRun(path_);
        if (way == 1) MachineFile::OpenReadOnly(path_);
        if (way == 2) MachineFile::OpenForKeyboard(path_);
        EXPECT_TRUE(c.usable);
      } catch (const HostError& error) {
        EXPECT_FALSE(c.usable) << error.what();
        EXPECT_NE(std::string(error.what()).find("keyboard buffer is damaged"), std::string::npos);
      }
    }
  }
  { MachineFile::PowerOnFile(path_, {}); }
  EXPECT_EQ(MachineFile::OpenForKeyboard(path_).KeysWaiting(), 0u);
}

TEST_F(MachineFileTest, PowerOnRefusesAFileThatIsNoMachineFile) {
  Write(path_, "precious notes\n");
  // Power-on may overwrite a damaged machine file but not some other file, such as one named by a
  // typing mistake.
  EXPECT_THROW(MachineFile::PowerOnFile(path_, {}), HostError);
  EXPECT_EQ(Contents(path_), "precious notes\n");
}

TEST_F(MachineFileTest, PowerOnReplacesADamagedMachineFile) {
  { MachineFile::OpenForRun(path_); }
  // The first 100 bytes still carry the magic at the start of the record, which is what sets this
  // file apart from the notes in the test above.
  Write(path_, Contents(path_).substr(0, 100));
  MachineSettings settings;
  settings.startColumns = 40;
  { MachineFile::PowerOnFile(path_, settings); }
  MachineFile file = MachineFile::OpenReadOnly(path_);
  EXPECT_EQ(file.Record().mode, 1);
}

TEST_F(MachineFileTest, PowerOnReinitialisesInPlaceSoAMonitorSeesIt) {
  { MachineFile::OpenForRun(path_); }
  // Both views are opened before the power-on. If power-on put a new file in place of the old one,
  // they would go on looking at the old one: the monitor would miss mode 7 and the later key would
  // reach no one.
  MachineFile monitor = MachineFile::OpenReadOnly(path_);
  MachineFile pusher = MachineFile::OpenForKeyboard(path_);
  pusher.PushKey({'a', 0x1E});
  MachineSettings settings;
  settings.adapter = AdapterClass::Mono;
  { MachineFile::PowerOnFile(path_, settings); }
  EXPECT_EQ(monitor.Record().mode, 7);
  EXPECT_EQ(monitor.KeysWaiting(), 0u);
  pusher.PushKey({'b', 0x30});
  EXPECT_EQ(monitor.KeysWaiting(), 1u);
}

// A run in another process waits in ReadKey, holding the run lock; keys pushed from here reach
// it, monitors read the machine meanwhile, and another run could not start.
TEST_F(MachineFileTest, KeysReachARunThatWaitsHoldingTheLock) {
  { MachineFile::OpenForRun(path_); }
  int toParent[2];
  ASSERT_EQ(pipe(toParent), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The child ends with the test, whatever happens to it: a child left waiting for keys would
    // hold the test runner's output open.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // If the parent ended before the death signal was requested, no signal will come. The child
    // has then been handed to another process, so it looks for that itself.
    if (getppid() == 1) _exit(2);
    auto vm = VirtualMachine::OpenForRun(path_, "", 0);
    const char locked = 'L';
    // Sent only after OpenForRun has returned, so once the parent reads it the lock is held and
    // the probe below cannot come too early.
    if (write(toParent[1], &locked, 1) != 1) _exit(2);
    for (int i = 0; i < 70; ++i) {
      const KeyCode key = vm->ReadKey(KeyboardServices::Enhanced);
      const char bytes[2] = {static_cast<char>(key.character), static_cast<char>(key.scan)};
      if (write(toParent[1], bytes, 2) != 2) _exit(2);
    }
    // Leaves without running the test framework's exit code or flushing output buffers copied from
    // the parent.
    _exit(0);
  }
  // With the parent's copy of the write end closed, a read returns at once if the child dies. Left
  // open, it would wait for ever.
  close(toParent[1]);
  // Should a check below fail, the child must not wait for keys forever.
  struct Reaper {
    pid_t child;
    ~Reaper() {
      // WNOHANG gives 0 only while the child is still running. A child that has already ended is
      // collected by this very call, so the kill goes only to a live one.
      if (child > 0 && waitpid(child, nullptr, WNOHANG) == 0) {
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
      }
    }
  } reaper{child};
  char ready = 0;
  ASSERT_EQ(read(toParent[0], &ready, 1), 1);

  const int probe = open(path_.c_str(), O_RDWR);
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  lock.l_len = 1;
  // These locks belong to the open file and not to the process, and the probe is an open of its
  // own, so taking the lock must fail as long as the run holds the first byte.
  EXPECT_NE(fcntl(probe, F_OFD_SETLK, &lock), 0) << "the run lock is not held";
  close(probe);

  MachineFile monitor = MachineFile::OpenReadOnly(path_);
  EXPECT_EQ(monitor.Record().mode, 3);
  MachineFile keyboard = MachineFile::OpenForKeyboard(path_);
  // More keys than the ring holds: the pusher waits for the run to take some.
  for (int i = 0; i < 70; ++i) keyboard.PushKey({static_cast<std::uint8_t>('0' + i), 0x0B});
  // The answers are read only after all 70 keys are pushed. This works because the child's 141
  // bytes fit into the pipe; if they did not, the child would block on writing, the ring would
  // stay full and both sides would wait for each other.
  for (int i = 0; i < 70; ++i) {
    char bytes[2];
    ASSERT_EQ(read(toParent[0], bytes, 2), 2);
    EXPECT_EQ(static_cast<std::uint8_t>(bytes[0]), '0' + i);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // Tells the reaper that the child is already collected. Its number may by then belong to another
  // process.
  reaper.child = 0;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  close(toParent[0]);
}

// A monitor tells a run that sleeps for a key from one that works, and sees each wait begin: a
// sleep, or a run's first keyboard poll (its further polls are the same wait). A sleep flag left
// behind by a run that died in its sleep is gone once the next run takes the file.
TEST_F(MachineFileTest, MonitorSeesEachKeyWaitBeginAndTheRunSleep) {
  { MachineFile::OpenForRun(path_); }
  MachineFile monitor = MachineFile::OpenReadOnly(path_);
  const std::uint32_t before = monitor.KeyWaitsBegun();
  {
    MachineFile run = MachineFile::OpenForRun(path_);
    EXPECT_EQ(monitor.KeyWaitsBegun(), before) << "an open alone counted a wait";
    EXPECT_FALSE(monitor.RunSleepsForKey());
    // The key is pushed only after the monitor has seen the sleep. A key pushed earlier would let
    // WaitForKey return without sleeping, and there would be nothing to count.
    std::thread typist([&] {
      while (!monitor.RunSleepsForKey()) std::this_thread::yield();
      MachineFile::OpenForKeyboard(path_).PushKey({'k', 0x25});
    });
    run.WaitForKey();
    typist.join();
    EXPECT_FALSE(monitor.RunSleepsForKey()) << "the flag outlived the wait";
    EXPECT_EQ(monitor.KeyWaitsBegun(), before + 1);
    // A key already waiting ends the wait at once: no sleep, no wait to see.
    run.WaitForKey();
    EXPECT_FALSE(monitor.RunSleepsForKey());
    EXPECT_EQ(monitor.KeyWaitsBegun(), before + 1);
    // WaitForKey leaves the key in the ring, so it is taken out here; the polling runs further
    // down then start with an empty buffer.
    run.TakeKey();
    // What a run killed in its sleep leaves behind.
    run.Record().keyWaitState |= 1u;
    EXPECT_TRUE(monitor.RunSleepsForKey());
  }
  { MachineFile::OpenForRun(path_); }
  EXPECT_FALSE(monitor.RunSleepsForKey()) << "a stale flag survived the next run's start";
  // Each run polls three times yet adds one wait. With the one sleep above, that makes the three
  // expected below.
  for (int run = 0; run < 2; ++run) {
    auto vm = VirtualMachine::OpenForRun(path_, "", 0);
    for (int poll = 0; poll < 3; ++poll) vm->KeyWaiting(KeyboardServices::Enhanced);
  }
  EXPECT_EQ(monitor.KeyWaitsBegun(), before + 3) << "each polling run is one wait";
  { MachineFile::PowerOnFile(path_, MachineSettings{}); }
  EXPECT_EQ(monitor.KeyWaitsBegun(), before + 3) << "power-on set the count back";
}

TEST(PrintableText, ControlCharactersNeverPassThrough) {
  EXPECT_EQ(PrintableText("a\x1B[2Jb"), "a?[2Jb");
  EXPECT_EQ(PrintableText("caf\xC3\xA9"), "caf\xC3\xA9");
  // The literal is split because a hexadecimal escape takes in every hex digit that follows, so
  // the 3 and the 1 would have become part of it. The two bytes are one control character, U+009B,
  // and each is replaced by its own question mark.
  EXPECT_EQ(PrintableText("\xC2\x9B"
                          "31m"),
            "??31m");  // C1 CSI in UTF-8
  EXPECT_EQ(PrintableText("\xFF\n"), "??");
}

// Only the shortest form of a character that may be shown passes, whatever its length.
TEST(PrintableText, OnlyShortestFormsOfShowableCharactersPass) {
  struct Case {
    const char* what;
    std::string_view text;
    std::string_view shown;
  };
  // A refused sequence gives one question mark per byte, so the text keeps its length. The
  // overlong forms decode to ordinary values: E0 82 9B is 0x9B and C0 AF is 0x2F, the slash.
  // Checking only the decoded value would miss the slash, and checking only the lead byte would
  // miss both three-byte forms.
  const Case cases[] = {
      {"two bytes", "\xC3\xA9", "\xC3\xA9"},
      {"three bytes", "\xE2\x94\x80", "\xE2\x94\x80"},
      {"four bytes", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"the last code point", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
      {"C1 CSI in three bytes", "\xE0\x82\x9B", "???"},
      {"C1 CSI in four bytes", "\xF0\x80\x82\x9B", "????"},
      {"overlong slash", "\xC0\xAF", "??"},
      {"overlong in three bytes", "\xE0\x80\xAF", "???"},
      {"surrogate", "\xED\xA0\x80", "???"},
      {"above U+10FFFF", "\xF4\x90\x80\x80", "????"},
      {"cut short", "a\xE2\x94", "a??"},
      {"lone continuation", "\x9B[2J", "?[2J"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(PrintableText(c.text), c.shown);
  }
}

}  // namespace
}  // namespace vek
