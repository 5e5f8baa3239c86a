// The PC's rules on its record, as both presentations follow them: power-on state, the video BIOS
// of each adapter class, the colour-table ports and the teletype. Rows and columns here are the
// BIOS's, counted from 0.
#include "platform/pc/pc_machine.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <string>

#include "pc_record.h"
#include "platform/pc/font.h"
#include "platform/virtual/virtual_machine.h"

namespace vek {
namespace {

using namespace vek::testing;

// ---- power-on ----

TEST(PowerOn, StartUpModeFollowsTheSettings) {
  struct Case {
    AdapterClass adapter;
    std::uint8_t columns, rows;
    std::uint8_t mode, equipmentVideoBits;
    std::uint16_t shape;
  };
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
      // The cell checks are ASSERTs, so the first wrong cell ends the test instead of reporting up
      // to 4000 failures.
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
      {AdapterClass::Vga, 80, 25, KeyboardKind::Enhanced},
      {AdapterClass::Vga, 40, 25, KeyboardKind::Plain},
      {AdapterClass::Vga, 80, 50, KeyboardKind::Enhanced},
      {AdapterClass::Ega, 80, 43, KeyboardKind::Plain},
      {AdapterClass::Cga, 40, 25, KeyboardKind::Plain},
      {AdapterClass::Mono, 80, 25, KeyboardKind::Enhanced},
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
    // The pattern makes any byte that PowerOn leaves unset differ from the zeros of the other
    // record.
    std::memset(static_cast<void*>(used.get()), 0xA5, sizeof(MachineRecord));
    PowerOn(*used, settings);
    auto cleared = std::make_unique<MachineRecord>();
    std::memset(static_cast<void*>(cleared.get()), 0, sizeof(MachineRecord));
    PowerOnCleared(*cleared, settings);
    // The comparison covers the whole object, padding included. A new field must therefore be set
    // by PowerOn even when its start value is zero, and PowerOnCleared may skip only what is zero.
    EXPECT_EQ(std::memcmp(used.get(), cleared.get(), sizeof(MachineRecord)), 0);
  }
}

// In text modes a colour passes through two tables: the palette register picks an entry of the
// colour table, which holds red, green and blue from 0 to 63. Colour 6 goes through register value
// 20 to brown (42, 21, 0), and colours 8 to 15 go to entries 56 to 63. The last of the 17
// registers is the border.
TEST(PowerOn, StandardTextColoursAndColourMap) {
  Vm vm = MachineWith(AdapterClass::Vga);
  const auto& r = vm->Record();
  EXPECT_EQ(Dac(r, 0), (std::array<std::uint8_t, 3>{0, 0, 0}));
  EXPECT_EQ(Dac(r, 1), (std::array<std::uint8_t, 3>{0, 0, 42}));
  EXPECT_EQ(Dac(r, 20), (std::array<std::uint8_t, 3>{42, 21, 0}));
  EXPECT_EQ(Dac(r, 56), (std::array<std::uint8_t, 3>{21, 21, 21}));
  EXPECT_EQ(Dac(r, 57), (std::array<std::uint8_t, 3>{21, 21, 63}));
  EXPECT_EQ(Dac(r, 63), (std::array<std::uint8_t, 3>{63, 63, 63}));
  EXPECT_EQ(Dac(r, 64), (std::array<std::uint8_t, 3>{0, 0, 0}));
  const std::uint8_t expected[17] = {0, 1, 2, 3, 4, 5, 20, 7, 56, 57, 58, 59, 60, 61, 62, 63, 0};
  EXPECT_EQ(0, std::memcmp(r.paletteRegisters, expected, 17));
  EXPECT_EQ(r.dacWritePhase, 0);
}

// Bit 0x10 of this BIOS byte tells programs that an enhanced keyboard is present. The second
// machine is created without settings, so it pins the defaults: enhanced keyboard, DOS 6.22 and
// break checking off.
TEST(PowerOn, KeyboardKindAndDosVersionFromTheSettings) {
  MachineSettings settings;
  settings.dos = {5, 0};
  settings.keyboard = KeyboardKind::Plain;
  Vm plain = VirtualMachine::CreateInMemory(settings);
  EXPECT_EQ(plain->ReadBiosData(kBiosKeyboardFlags3) & 0x10, 0);
  EXPECT_EQ(plain->Version().major, 5);
  EXPECT_EQ(plain->Version().minor, 0);
  Vm enhanced = VirtualMachine::CreateInMemory();
  EXPECT_EQ(enhanced->ReadBiosData(kBiosKeyboardFlags3) & 0x10, 0x10);
  EXPECT_EQ(enhanced->Version().major, 6);
  EXPECT_EQ(enhanced->Version().minor, 22);
  EXPECT_FALSE(enhanced->BreakChecking());
}

// Rows and columns are judged together with the adapter: 43 rows pass on the EGA but 50 do not,
// and 40 columns pass on the EGA but not on the monochrome adapter.
TEST(PowerOn, SettingsThatNoAdapterHasAreRefused) {
  struct Case {
    AdapterClass adapter;
    std::uint8_t columns, rows;
    bool valid;
  };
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
    // CheckSettings returns a value only when it refuses, so an empty result means valid.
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
    // The mode before is read rather than assumed, because the monochrome adapter starts in mode 7
    // and the others in mode 3. A refused mode set leaves that mode in place.
    const std::uint8_t before = vm->GetMode().mode;
    vm->SetMode(c.mode);
    EXPECT_EQ(vm->GetMode().mode, c.set ? c.mode : before);
  }
}

// Everything the mode set must reset is first given another value: the text, the cursors of pages
// 0 and 3, and the cursor shape. Mode 1 has 40 columns, so cell (24, 39) is the last one on the
// screen.
TEST(SetMode, TextModeClearsTheScreenAndEveryCursor) {
  Vm vm = MachineWith(AdapterClass::Vga);
  LetterRows(*vm);
  vm->SetCursorPosition(0, 10, 20);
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
  // 0x83 is mode 3 with bit 7 set, which asks for the memory to be kept. The bit is not part of
  // the mode number reported afterwards. LetterRows gives row 0 the letter A, so row 2 holds C.
  vm->SetMode(0x83);
  EXPECT_EQ(vm->GetMode().mode, 3);
  EXPECT_EQ(RowText(vm->Record(), 2), std::string(80, 'C'));
}

// Three things are disturbed first: a colour entry, all the palette registers, and the port's
// place within a triple. If the phase were not reset, the next data byte would count as the second
// of a triple instead of the first.
TEST(SetMode, VgaTextModeReloadsTheStandardColours) {
  Vm vm = MachineWith(AdapterClass::Vga);
  vm->OutByte(kPortDacWriteIndex, 1);
  for (int i = 0; i < 3; ++i) vm->OutByte(kPortDacData, 63);
  const std::uint8_t odd[17] = {9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 5};
  vm->SetPaletteRegisters(odd);
  vm->OutByte(kPortDacWriteIndex, 7);
  vm->OutByte(kPortDacData, 1);  // a triple left half written
  vm->SetMode(3);
  const auto& r = vm->Record();
  EXPECT_EQ(Dac(r, 1), (std::array<std::uint8_t, 3>{0, 0, 42}));
  EXPECT_EQ(r.paletteRegisters[6], 20);
  EXPECT_EQ(r.paletteRegisters[16], 0);
  EXPECT_EQ(r.dacWritePhase, 0);
}

TEST(SetMode, GraphicsModeClearsTheFrameAndLoadsTheDefaultTable) {
  Vm vm = MachineWith(AdapterClass::Vga);
  LetterRows(*vm);
  // The span is taken before the mode set and read again after it, so the frame must stay at the
  // same place in memory for the life of the machine.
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
  // In this mode brown is at entry 6 itself, not at 20 as in the text table. The rings start at
  // entry 32 and have 24 entries each: entry 104 is 32 + 3 * 24, the start of ring 3, and 247 is
  // 32 + 8 * 24 + 23, the end of ring 8. Black follows from 248.
  EXPECT_EQ(Dac(r, 6), (std::array<std::uint8_t, 3>{42, 21, 0}));
  EXPECT_EQ(Dac(r, 15), (std::array<std::uint8_t, 3>{63, 63, 63}));
  EXPECT_EQ(Dac(r, 17), (std::array<std::uint8_t, 3>{5, 5, 5}));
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
  // The rows are the scan lines divided by the font's height of 8, rounded down. Selection 2 is
  // 400 lines and gives 50 rows, 1 is 350 lines and gives 43, and 0 is 200 lines and gives 25. The
  // EGA gets 43 whatever is selected, and the CGA and MCGA stay at 25.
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
    // The order matters: the selection comes before the mode set, the mode set always starts at 25
    // rows, and only loading the small font makes the screen taller.
    if (c.scanLines) vm->SelectScanLines(*c.scanLines);
    vm->SetMode(3);
    EXPECT_EQ(vm->Record().rows, 25);
    vm->LoadFont8x8();
    EXPECT_EQ(vm->Record().rows, c.rows);
    // The CGA and MCGA do not answer this query, so for them only the record's row count is
    // checked.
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
  struct Case {
    AdapterClass adapter;
    bool rows, ega, functionality;
    std::uint8_t combination;
    bool mode13;
  };
  // Where there is no functionality state, the combination and mode 13h columns are not compared
  // and only fill the row.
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
    ASSERT_EQ(state.has_value(), c.functionality);
    if (state) {
      EXPECT_EQ(state->displayCombination, c.combination);
      // The supported modes are one bit each, eight to a byte: mode 0x13 is 19, which is 2 * 8 +
      // 3, so byte 2, bit 3.
      EXPECT_EQ((state->supportedModes[2] & 0x08) != 0, c.mode13);
      EXPECT_EQ(state->rows, 25);
    }
  }
  Vm ega = MachineWith(AdapterClass::Ega);
  EXPECT_FALSE(ega->GetEgaInformation()->monochrome);
  EXPECT_EQ(ega->GetEgaInformation()->memoryKib64, 3);
}

// ---- video BIOS: cursor, scrolling, characters ----

TEST(Cursor, WordsInTheBiosDataAreaAreThePositions) {
  // Each page has two bytes, the column first and then the row, while the Cursor helper returns
  // the row first. Writing the bytes moves the cursor just as the BIOS call does, and page 0 is
  // not affected by page 1's bytes.
  Vm vm = MachineWith(AdapterClass::Vga);
  vm->SetCursorPosition(0, 5, 80);  // the pending wrap after the last column is kept
  EXPECT_EQ(vm->ReadBiosData(kBiosCursorWords), 80);
  EXPECT_EQ(vm->ReadBiosData(kBiosCursorWords + 1), 5);
  vm->WriteBiosData(kBiosCursorWords + 2, 7);  // page 1, column
  vm->WriteBiosData(kBiosCursorWords + 3, 9);  // page 1, row
  EXPECT_EQ(Cursor(*vm, 1), std::make_pair(9, 7));
  EXPECT_EQ(Cursor(*vm, 0), std::make_pair(5, 80));
  // The shape is shared by all pages: it is set without a page and read back through page 1.
  vm->SetCursorShape(0x2707);
  EXPECT_EQ(vm->GetCursor(1).shape, 0x2707);
}

TEST(ScrollUp, MovesTheWindowOnlyAndBlanksTheFreedRow) {
  Vm vm = MachineWith(AdapterClass::Vga);
  LetterRows(*vm);
  // The arguments are lines, attribute, top row, left column, bottom row and right column, with
  // both ends included. The window is rows 2 to 4, columns 10 to 19. Attributes move with their
  // characters, so only the freed row 4 gets 0x1E.
  vm->ScrollUp(1, 0x1E, 2, 10, 4, 19);
  const auto& r = vm->Record();
  EXPECT_EQ(RowText(r, 1), std::string(80, 'B'));
  EXPECT_EQ(RowText(r, 2), std::string(10, 'C') + std::string(10, 'D') + std::string(60, 'C'));
  EXPECT_EQ(RowText(r, 3), std::string(10, 'D') + std::string(10, 'E') + std::string(60, 'D'));
  EXPECT_EQ(RowText(r, 4), std::string(10, 'E') + std::string(10, ' ') + std::string(60, 'E'));
  EXPECT_EQ(AttrAt(r, 4, 10), 0x1E);
  EXPECT_EQ(AttrAt(r, 4, 20), 0x07);
  EXPECT_EQ(AttrAt(r, 3, 10), 0x07);
}

TEST(ScrollUp, ZeroOrTooManyLinesBlankTheWindow) {
  // The window has three rows, so 3 is the smallest count that leaves nothing to move. Zero is the
  // BIOS's way to ask for a cleared window, not for no scrolling.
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
  // The bottom and right edges of 200 are cut to row 24 and column 39, which leaves a window of
  // two rows. Row 23 takes the Y of row 24, and row 22 keeps its W.
  vm->ScrollUp(1, 0x07, 23, 0, 200, 200);
  const auto& r = vm->Record();
  EXPECT_EQ(RowText(r, 22), std::string(40, 'W'));
  EXPECT_EQ(RowText(r, 23), std::string(40, 'Y'));
  EXPECT_EQ(RowText(r, 24), std::string(40, ' '));
  // Nothing past the 40x25 screen was touched.
  EXPECT_EQ(r.textBuffer[40 * 25 * 2], 0x20);
  EXPECT_EQ(r.textBuffer[40 * 25 * 2 + 2], 0x20);
}

TEST(ScrollUp, GraphicsModeScrollsEightByEightCells) {
  Vm vm = MachineWith(AdapterClass::Vga);
  vm->SetMode(0x13);
  auto frame = vm->FrameSegment();
  // Each cell row is filled with its own number plus one, so a pixel's colour tells which row it
  // came from: 3 means cell row 2.
  for (int y = 0; y < 200; ++y)
    std::fill_n(&frame[y * 320], 320, static_cast<std::uint8_t>(y / 8 + 1));
  vm->ScrollUp(1, 0x07, 1, 2, 3, 4);  // cell rows 1 to 3, cell columns 2 to 4
  // Pixel takes x before y, unlike the text helpers, which take the row first. The window covers x
  // from 16 to 39 and y from 8 to 31, so the checks sit on its corners and just outside them. The
  // freed row gets colour 0, not the attribute passed in.
  const auto& r = vm->Record();
  EXPECT_EQ(Pixel(r, 16, 8), 3);   // cell row 1 now shows cell row 2
  EXPECT_EQ(Pixel(r, 39, 23), 4);  // cell row 2 shows cell row 3
  EXPECT_EQ(Pixel(r, 16, 24), 0);  // cell row 3 blanked with colour 0
  EXPECT_EQ(Pixel(r, 39, 31), 0);
  EXPECT_EQ(Pixel(r, 15, 8), 2);   // left of the window
  EXPECT_EQ(Pixel(r, 40, 24), 4);  // right of the window
  EXPECT_EQ(Pixel(r, 16, 32), 5);  // below the window
  // Zero lines over all 25 by 40 cells clears the picture, which is the first 320 * 200 = 64000
  // bytes of the segment.
  vm->ScrollUp(0, 0x07, 0, 0, 24, 39);
  EXPECT_TRUE(
      std::all_of(frame.begin(), frame.begin() + 64000, [](std::uint8_t b) { return b == 0; }));
}

TEST(WriteCharacter, CopiesAtTheCursorWhichStays) {
  Vm vm = MachineWith(AdapterClass::Vga);
  // Two cells are left in row 4, so the third copy lands in column 0 of row 5. The repeat count
  // runs on through the buffer, while the cursor stays where it was.
  vm->SetCursorPosition(0, 4, 78);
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
  // The fill differs from both colours a cell can get, so it shows that the unlit pixels are
  // written as 0 and that the next cell is left alone.
  std::fill(frame.begin(), frame.end(), 0x99);
  vm->SetCursorPosition(0, 2, 5);
  vm->WriteCharacter(0, 'A', 0x2C, 1);
  const auto& r = vm->Record();
  const auto glyph = Glyph8x8('A');
  int lit = 0;
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) {
      // The highest bit of a glyph row is its leftmost pixel. Cell row 2, column 5 starts at pixel
      // x 40, y 16.
      const bool on = (glyph[y] & (0x80 >> x)) != 0;
      lit += on;
      EXPECT_EQ(Pixel(r, 40 + x, 16 + y), on ? 0x2C : 0) << x << "," << y;
    }
  }
  // Without this a blank glyph would pass, as every pixel would be expected to be 0.
  EXPECT_GT(lit, 0);
  EXPECT_EQ(Pixel(r, 48, 16), 0x99);  // the next cell is untouched
  EXPECT_EQ(Cursor(*vm), std::make_pair(2, 5));
}

TEST(Border, SetOnColourAdaptersIntoTheLastPaletteRegister) {
  Vm vm = MachineWith(AdapterClass::Vga);
  vm->SetBorder(4);
  EXPECT_EQ(vm->Record().paletteRegisters[16], 4);
  Vm mcga = MachineWith(AdapterClass::Mcga);
  // All zeros would change register 5 if the call had an effect. It keeps the 5 it had at
  // power-on.
  const std::uint8_t registers[17] = {};
  mcga->SetPaletteRegisters(registers);  // the MCGA has no palette registers
  EXPECT_EQ(mcga->Record().paletteRegisters[5], 5);
}

// ---- colour-table ports ----

TEST(DacPorts, EntryAppliesAfterTheThirdByteWithSixBitsKept) {
  // The first two bytes are held back, so entry 9 still shows its power-on colour after them. Only
  // the low six bits count: 64 becomes 0, 255 becomes 63 and 130 becomes 2.
  Vm vm = MachineWith(AdapterClass::Vga);
  vm->OutByte(kPortDacWriteIndex, 9);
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
  // Setting an index starts a new triple. If the 10 and 11 were carried over, the 5 would complete
  // an entry and 6 and 7 would be left waiting.
  vm->OutByte(kPortDacWriteIndex, 2);
  EXPECT_EQ(Dac(vm->Record(), 1), (std::array<std::uint8_t, 3>{0, 0, 42}));
  for (int v : {5, 6, 7}) vm->OutByte(kPortDacData, static_cast<std::uint8_t>(v));
  EXPECT_EQ(Dac(vm->Record(), 2), (std::array<std::uint8_t, 3>{5, 6, 7}));
  EXPECT_EQ(Dac(vm->Record(), 1), (std::array<std::uint8_t, 3>{0, 0, 42}));
}

TEST(DacPorts, IndexWrapsFrom255ToZero) {
  Vm vm = MachineWith(AdapterClass::Mcga);
  vm->OutByte(kPortDacWriteIndex, 255);
  // Six bytes after a single index write: the first triple fills entry 255 and the second wraps
  // around to entry 0.
  for (int v : {1, 1, 1, 2, 2, 2}) vm->OutByte(kPortDacData, static_cast<std::uint8_t>(v));
  EXPECT_EQ(Dac(vm->Record(), 255), (std::array<std::uint8_t, 3>{1, 1, 1}));
  EXPECT_EQ(Dac(vm->Record(), 0), (std::array<std::uint8_t, 3>{2, 2, 2}));
}

// Both ways of setting colours are tried, the ports and the BIOS block call, and neither may
// change the table.
TEST(DacPorts, AdaptersWithoutADacIgnoreThem) {
  for (AdapterClass adapter : {AdapterClass::Ega, AdapterClass::Cga, AdapterClass::Mono}) {
    SCOPED_TRACE(AdapterClassName(adapter));
    Vm vm = MachineWith(adapter);
    const auto before = Dac(vm->Record(), 1);
    vm->OutByte(kPortDacWriteIndex, 1);
    for (int i = 0; i < 3; ++i) vm->OutByte(kPortDacData, 63);
    const std::uint8_t block[3] = {9, 9, 9};
    vm->SetColourBlock(1, block);
    EXPECT_EQ(Dac(vm->Record(), 1), before);
  }
}

TEST(DacPorts, ColourBlockLoadsEntriesAndLeavesTheIndexAfterThem) {
  Vm vm = MachineWith(AdapterClass::Vga);
  // Six bytes are two entries, 254 and 255. The block call masks to six bits as the ports do, so
  // 70 becomes 6. The index then stands at 0, where the next port writes go without a new index.
  const std::uint8_t block[6] = {70, 1, 2, 3, 4, 5};
  vm->SetColourBlock(254, block);
  EXPECT_EQ(Dac(vm->Record(), 254), (std::array<std::uint8_t, 3>{6, 1, 2}));
  EXPECT_EQ(Dac(vm->Record(), 255), (std::array<std::uint8_t, 3>{3, 4, 5}));
  for (int v : {7, 8, 9}) vm->OutByte(kPortDacData, static_cast<std::uint8_t>(v));
  EXPECT_EQ(Dac(vm->Record(), 0), (std::array<std::uint8_t, 3>{7, 8, 9}));
}

// Programs wait in a loop for these bits to change, so each wait must end within a limited number
// of reads. Bit 0 has to be seen both set and clear, and bit 3 has to be seen set, within 200
// reads.
TEST(StatusPort, RetraceBitsComeAndGo) {
  Vm vm = MachineWith(AdapterClass::Cga);
  bool set = false, clear = false, vertical = false;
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

TEST(Teletype, GlyphsKeepTheCellAttributeAndControlsMoveTheCursor) {
  Vm vm = MachineWith(AdapterClass::Vga);
  // Row 0 is blanked in an unusual attribute, so the test can tell a glyph that keeps the cell's
  // attribute from one that sets its own.
  vm->ScrollUp(0, 0x4E, 0, 0, 0, 79);
  // After "abc" the backspace moves to column 2 without erasing, X replaces the c, the carriage
  // return goes to column 0 and Z replaces the a. The line feed then moves from (0, 1) to (1, 1).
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
  EXPECT_EQ(CharAt(r, 1, 0), 0x1B);
  EXPECT_EQ(CharAt(r, 1, 1), 0x00);
}

TEST(Teletype, LastColumnWrapsToTheNextRow) {
  Vm vm = MachineWith(AdapterClass::Vga);
  // The wrap happens as soon as column 79 is written, not when the next glyph arrives: x and y
  // fill the row and the cursor is already at (4, 0).
  vm->SetCursorPosition(0, 3, 78);
  Type(*vm, "xy");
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
  // The line feed cannot move below row 24, so the text moves up one row and the cursor stays on
  // the last one.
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
  EXPECT_EQ(CharAt(r, 23, 79), '!');
  EXPECT_EQ(Cursor(*vm), std::make_pair(24, 0));
}

TEST(Teletype, TallScreenScrollsAtItsOwnBottom) {
  Vm vm = MachineWith(AdapterClass::Vga, 80, 50);
  LetterRows(*vm);
  // Row 49 is the last of 50. A scroll that assumed 25 rows would leave rows 48 and 49 unchanged.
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
      // The teletype has no attribute to follow in graphics mode, so lit pixels get colour 7 and
      // the rest 0.
      EXPECT_EQ(Pixel(r, x, y), (glyph[y] & (0x80 >> x)) ? 7 : 0);
    }
  }
  EXPECT_EQ(Cursor(*vm), std::make_pair(0, 1));
  vm->SetCursorPosition(0, 0, 39);
  Type(*vm, "H");
  EXPECT_EQ(Cursor(*vm), std::make_pair(1, 0));  // 40 columns in the graphics mode
}

}  // namespace
}  // namespace vek
