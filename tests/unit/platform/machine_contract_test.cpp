// The Machine contract, one typed suite run on both back ends: the VirtualMachine, and the
// TerminalMachine on a pseudo-terminal (a VGA with an enhanced keyboard in the terminal's 80x25
// text mode). Whatever a program can see through the services, and the PC's state behind them,
// is the same on both: the power-on BIOS bytes, modes, cursor words, scrolls, written characters,
// the colour-table ports, the palette registers, the status port, the keyboard services.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "display/display_state.h"
#include "platform/pc/bios_data.h"
#include "platform/pc/colours.h"
#include "platform/pc/keys.h"
#include "platform/terminal/terminal_machine.h"
#include "platform/virtual/virtual_machine.h"
#include "pseudo_terminal.h"
#include "readerless_pipe.h"

namespace vek {
namespace {

constexpr std::string_view kLongCommandLine =
    " 0123456789012345678901234567890123456789012345678901234567890123456789"
    "0123456789012345678901234567890123456789012345678901234567890123456789";

// The virtual machine, powered on as a machine file is by default.
class VirtualBackEnd {
 public:
  VirtualBackEnd() : machine_(VirtualMachine::CreateInMemory({}, kLongCommandLine)) {}
  PcMachine& Machine() { return *machine_; }
  void Press(std::string_view keyName) {
    machine_->File().PushKey(*KeyFromName(keyName, KeyboardKind::Enhanced));
  }
  // `run` on a run of a new machine file whose standard output is `fd`: the process's own
  // handle 1 is `fd` while the machine lives.
  static void RunWithOutputInto(int fd, const std::function<void(PcMachine&)>& run) {
    char directory[] = "/tmp/vek-contract-XXXXXX";
    ASSERT_NE(mkdtemp(directory), nullptr);
    std::fflush(stdout);
    const int saved = dup(STDOUT_FILENO);
    ASSERT_GE(saved, 0);
    dup2(fd, STDOUT_FILENO);
    {
      auto machine = VirtualMachine::OpenForRun(std::string(directory) + "/machine", "", 0);
      run(*machine);
    }
    dup2(saved, STDOUT_FILENO);
    close(saved);
    std::filesystem::remove_all(directory);
  }

 private:
  std::unique_ptr<VirtualMachine> machine_;
};

// The terminal machine on a pseudo-terminal of 80x25 whose other side answers the cursor query
// at once and is read all the time, so no write ever waits for room.
class TerminalBackEnd {
 public:
  TerminalBackEnd() {
    reader_ = std::thread([this] {
      char buffer[4096];
      std::string seen;
      while (!stop_) {
        pollfd p{pty_.Master(), POLLIN, 0};
        if (poll(&p, 1, 10) <= 0) continue;
        const ssize_t n = read(pty_.Master(), buffer, sizeof buffer);
        if (n <= 0) break;
        // The cursor query (with DA1) is answered as a terminal at the top left answers it.
        seen.append(buffer, static_cast<std::size_t>(n));
        if (seen.find("\x1b[6n") != std::string::npos) {
          pty_.Type("\x1b[1;1R\x1b[?62;22c");
          seen.clear();
        }
        if (seen.size() > 8) seen.erase(0, seen.size() - 8);
      }
    });
    TerminalOptions options;
    options.pollRatePerSecond = 0;
    options.handleSignals = false;
    options.answerTimeoutMs = 2000;
    machine_ = std::make_unique<TerminalMachine>(
        TerminalEndpoints{pty_.Slave(), pty_.Slave(), pty_.Slave(), pty_.Slave()}, kLongCommandLine,
        options);
  }
  ~TerminalBackEnd() {
    machine_.reset();
    stop_ = true;
    reader_.join();
  }
  PcMachine& Machine() { return *machine_; }
  // Types the key as xterm sends it.
  void Press(std::string_view keyName) {
    if (keyName == "Up") return pty_.Type("\x1b[A");
    if (keyName == "F11") return pty_.Type("\x1b[23~");
    if (keyName == "Ctrl-Home") return pty_.Type("\x1b[1;5H");
    if (keyName == "Enter") return pty_.Type("\r");
    pty_.Type(keyName);
  }
  // `run` on a terminal machine of a pseudo-terminal whose standard output is `fd`.
  static void RunWithOutputInto(int fd, const std::function<void(PcMachine&)>& run) {
    PseudoTerminal pty;
    TerminalOptions options;
    options.pollRatePerSecond = 0;
    options.handleSignals = false;
    options.answerTimeoutMs = 20;
    TerminalMachine machine({pty.Slave(), pty.Slave(), pty.Slave(), fd}, "", options);
    run(machine);
  }

 private:
  PseudoTerminal pty_;
  std::atomic<bool> stop_{false};
  std::thread reader_;
  std::unique_ptr<TerminalMachine> machine_;
};

template <class BackEnd>
class MachineContract : public ::testing::Test {
 protected:
  PcMachine& M() { return backEnd_.Machine(); }
  const MachineRecord& R() { return backEnd_.Machine().Record(); }
  void Press(std::string_view keyName) { backEnd_.Press(keyName); }
  std::uint8_t Char(int row, int column) {
    return R().textBuffer[(row * R().columns + column) * 2];
  }
  std::uint8_t Attr(int row, int column) {
    return R().textBuffer[(row * R().columns + column) * 2 + 1];
  }

  BackEnd backEnd_;
};

class BackEndNames {
 public:
  template <class T>
  static std::string GetName(int) {
    return std::is_same_v<T, VirtualBackEnd> ? "Virtual" : "Terminal";
  }
};

using BackEnds = ::testing::Types<VirtualBackEnd, TerminalBackEnd>;

// Whether a test compares the back end with a virtual machine: a virtual machine compared with
// an identical one cannot differ.
template <class BackEnd>
constexpr bool kComparedWithVirtual = !std::is_same_v<BackEnd, VirtualBackEnd>;
TYPED_TEST_SUITE(MachineContract, BackEnds, BackEndNames);

// The BIOS data area at power-on, byte by byte: a VGA in mode 3 with 25 rows of 16 scan lines,
// no diskette drive but a coprocessor (equipment byte 0x22), the VGA's flags for 400 lines
// (0x51), an enhanced keyboard.
TYPED_TEST(MachineContract, PowerOnBiosBytes) {
  struct Byte {
    std::uint16_t offset;
    std::uint8_t value;
  };
  for (const Byte& b :
       {Byte{kBiosEquipmentByte, 0x22}, Byte{kBiosVideoMode, 3}, Byte{kBiosColumns, 80},
        Byte{kBiosRowsMinusOne, 24}, Byte{kBiosCharacterHeight, 16}, Byte{kBiosVgaFlags, 0x51},
        Byte{kBiosEgaSwitches, 0x09}, Byte{kBiosKeyboardFlags3, 0x10}, Byte{kBiosCursorEnd, 0x07},
        Byte{kBiosCursorStart, 0x06}}) {
    EXPECT_EQ(this->M().ReadBiosData(b.offset), b.value) << "offset " << b.offset;
  }
  EXPECT_EQ(this->M().MachineModel(), 0xFC);
  EXPECT_EQ(this->M().Version().major, 6);
  EXPECT_EQ(this->M().Version().minor, 22);
  EXPECT_FALSE(this->M().BreakChecking());
  // The whole data area, past the cursor word the terminal fills from its answer, as the
  // virtual machine has it (a comparison only the terminal can fail).
  if constexpr (kComparedWithVirtual<TypeParam>) {
    VirtualBackEnd reference;
    EXPECT_EQ(std::memcmp(this->R().biosData, reference.Machine().Record().biosData, 256), 0);
  }
}

TYPED_TEST(MachineContract, CommandLineIsCutTo126BytesAndEndsInCarriageReturn) {
  const std::string_view text = this->M().CommandLineText();
  EXPECT_EQ(text, std::string(kLongCommandLine.substr(0, 126)) + "\r");
}

TYPED_TEST(MachineContract, ModeSetAndQuery) {
  VideoMode mode = this->M().GetMode();
  EXPECT_EQ(mode.mode, 3);
  EXPECT_EQ(mode.columns, 80);
  EXPECT_EQ(mode.page, 0);
  this->M().SetCursorPosition(0, 5, 6);
  this->M().SetMode(0x13);
  mode = this->M().GetMode();
  EXPECT_EQ(mode.mode, 0x13);
  EXPECT_EQ(mode.columns, 40);
  EXPECT_EQ(this->M().GetCursor(0).row, 0) << "a mode set puts the cursor at the top left";
  EXPECT_EQ(this->M().GetCursor(0).column, 0);
  EXPECT_EQ(this->M().ReadBiosData(kBiosVideoMode), 0x13);
  this->M().SetMode(0x01);
  EXPECT_EQ(this->M().GetMode().columns, 40);
  EXPECT_EQ(this->M().CharacterRows(), 25);
  // 350 lines and the 8x8 font make 43 rows.
  this->M().SelectScanLines(1);
  this->M().SetMode(0x03);
  this->M().LoadFont8x8();
  EXPECT_EQ(this->M().CharacterRows(), 43);
  EXPECT_EQ(this->M().ReadBiosData(kBiosRowsMinusOne), 42);
  EXPECT_EQ(this->M().ReadBiosData(kBiosVgaFlags) & 0x90, 0x00);
  const auto state = this->M().GetFunctionalityState();
  ASSERT_TRUE(state.has_value());
  EXPECT_EQ(state->rows, 43);
  EXPECT_NE(state->supportedModes[2] & 0x08, 0) << "mode 0x13 is there";
}

TYPED_TEST(MachineContract, CursorWordsAndTheServicesAgree) {
  this->M().SetCursorPosition(0, 10, 20);
  EXPECT_EQ(this->M().ReadBiosData(kBiosCursorWords), 20);
  EXPECT_EQ(this->M().ReadBiosData(kBiosCursorWords + 1), 10);
  // A byte written moves the cursor as the service would; the column past the last is kept.
  this->M().WriteBiosData(kBiosCursorWords, 80);
  const CursorState cursor = this->M().GetCursor(0);
  EXPECT_EQ(cursor.row, 10);
  EXPECT_EQ(cursor.column, 80);
  this->M().SetCursorShape(0x2707);
  EXPECT_EQ(this->M().GetCursor(0).shape, 0x2707);
  // Another page keeps a cursor of its own.
  this->M().SetCursorPosition(2, 3, 4);
  EXPECT_EQ(this->M().GetCursor(2).row, 3);
  EXPECT_EQ(this->M().GetCursor(0).row, 10);
}

TYPED_TEST(MachineContract, ScrollMovesTheWindowAndBlanksWithTheAttribute) {
  for (int row = 0; row < 25; ++row) {
    const std::uint8_t cells[4] = {static_cast<std::uint8_t>('A' + row), 0x07,
                                   static_cast<std::uint8_t>('a' + row), 0x07};
    this->M().StoreCells(static_cast<std::uint16_t>(row * 160), cells);
  }
  this->M().ScrollUp(2, 0x1E, 5, 0, 9, 0);  // one column, rows 5 to 9
  EXPECT_EQ(this->Char(5, 0), 'A' + 7);
  EXPECT_EQ(this->Char(7, 0), 'A' + 9);
  EXPECT_EQ(this->Char(8, 0), ' ');
  EXPECT_EQ(this->Attr(9, 0), 0x1E);
  EXPECT_EQ(this->Char(5, 1), 'a' + 5) << "outside the window";
  EXPECT_EQ(this->Char(10, 0), 'A' + 10);
  this->M().ScrollUp(0, 0x70, 0, 0, 255, 255);  // blank all, clipped to the screen
  EXPECT_EQ(this->Char(24, 79), ' ');
  EXPECT_EQ(this->Attr(0, 0), 0x70);
}

TYPED_TEST(MachineContract, WriteCharacterAtTheCursorLeavesTheCursor) {
  this->M().SetCursorPosition(0, 3, 78);
  this->M().WriteCharacter(0, 'Z', 0x4F, 3);
  EXPECT_EQ(this->Char(3, 78), 'Z');
  EXPECT_EQ(this->Char(3, 79), 'Z');
  EXPECT_EQ(this->Char(4, 0), 'Z') << "the run goes on into the next row";
  EXPECT_EQ(this->Attr(4, 0), 0x4F);
  EXPECT_EQ(this->Char(4, 1), ' ');
  EXPECT_EQ(this->M().GetCursor(0).column, 78);
  // In the 256-colour mode the glyph goes into the frame buffer in the colour given.
  this->M().SetMode(0x13);
  this->M().WriteCharacter(0, 0xDB, 9, 1);
  const std::span<std::uint8_t> frame = this->M().FrameSegment();
  EXPECT_EQ(frame[0], 9);
  EXPECT_EQ(frame[7 * 320 + 7], 9);
  EXPECT_EQ(frame[8], 0);
}

TYPED_TEST(MachineContract, ColourTablePortsApplyAfterTheThirdByte) {
  this->M().OutByte(kPortDacWriteIndex, 200);
  EXPECT_EQ(this->M().InByte(kPortDacWriteIndex), 200);
  this->M().OutByte(kPortDacData, 10);
  this->M().OutByte(kPortDacData, 20);
  EXPECT_NE(this->R().dac[200][1], 20) << "two bytes change nothing";
  this->M().OutByte(kPortDacData, 64 + 30);
  EXPECT_EQ(this->R().dac[200][0], 10);
  EXPECT_EQ(this->R().dac[200][1], 20);
  EXPECT_EQ(this->R().dac[200][2], 30) << "the low 6 bits";
  EXPECT_EQ(this->M().InByte(kPortDacWriteIndex), 201) << "the index moves on";
  // A block load through the BIOS leaves the index after the block.
  const std::uint8_t block[6] = {1, 2, 3, 4, 5, 6};
  this->M().SetColourBlock(254, block);
  EXPECT_EQ(this->R().dac[255][2], 6);
  EXPECT_EQ(this->M().InByte(kPortDacWriteIndex), 0);
}

TYPED_TEST(MachineContract, PaletteRegistersAndBorder) {
  std::array<std::uint8_t, 17> registers{};
  for (int i = 0; i < 17; ++i) registers[i] = static_cast<std::uint8_t>(63 - i);
  this->M().SetPaletteRegisters(registers);
  EXPECT_EQ(this->R().paletteRegisters[1], 62);
  this->M().SetBorder(5);
  EXPECT_EQ(this->R().paletteRegisters[16], 5);
  // A mode set brings the standard map back.
  this->M().SetMode(0x03);
  EXPECT_EQ(this->R().paletteRegisters[6], 20);
  EXPECT_EQ(this->R().paletteRegisters[16], 0);
}

// Bit 0 comes and goes, bit 3 shows now and then, and never without bit 0 (the display is off
// all through a vertical retrace); both back ends give the same sequence (which only the
// terminal's can fail to be).
TYPED_TEST(MachineContract, StatusPortRetraceBits) {
  VirtualBackEnd reference;
  bool horizontal = false, vertical = false;
  int verticalReads = 0;
  for (int i = 0; i < 256; ++i) {
    const std::uint8_t status = this->M().InByte(kPortCgaStatus);
    if constexpr (kComparedWithVirtual<TypeParam>) {
      EXPECT_EQ(status, reference.Machine().InByte(kPortCgaStatus)) << "read " << i;
    }
    if ((status & 0x08) != 0) {
      EXPECT_EQ(status & 0x01, 0x01) << "read " << i;
      ++verticalReads;
    }
    horizontal |= (status & 1) == 0;
    vertical |= (status & 8) != 0;
  }
  EXPECT_TRUE(horizontal);
  EXPECT_TRUE(vertical);
  EXPECT_LT(verticalReads, 256 / 8) << "the vertical retrace is a short part of the frame";
}

// The standard services (00h, 01h) give the cursor block's keys as the keypad's and drop the keys
// the 84-key keyboard lacks; the enhanced services give every key as it is.
TYPED_TEST(MachineContract, StandardAndEnhancedKeyboardServices) {
  this->Press("F11");
  this->Press("Up");
  this->Press("a");
  this->Press("Ctrl-Home");
  EXPECT_EQ(this->M().ReadKey(KeyboardServices::Standard), (KeyCode{0x00, 0x48}));
  EXPECT_EQ(this->M().ReadKey(KeyboardServices::Standard), (KeyCode{'a', 0x1E}));
  EXPECT_EQ(this->M().ReadKey(KeyboardServices::Standard), (KeyCode{0x00, 0x77}));
  EXPECT_FALSE(this->M().KeyWaiting(KeyboardServices::Standard));
  this->Press("F11");
  this->Press("Up");
  EXPECT_TRUE(this->M().KeyWaiting(KeyboardServices::Enhanced));
  EXPECT_EQ(this->M().ReadKey(KeyboardServices::Enhanced), (KeyCode{0x00, 0x85}));
  EXPECT_EQ(this->M().ReadKey(KeyboardServices::Enhanced), (KeyCode{0xE0, 0x48}));
  EXPECT_EQ(this->R().keyboardPolls, 2u);
}

// Standard output into a pipe whose reader has gone: each write is refused, dropped and reported
// as done, as on a full disk, and the run goes on to its end. SIGPIPE is at its default here, as
// a process may inherit it, so a back end that let it through would end the whole test.
TYPED_TEST(MachineContract, WritesIntoAPipeWithoutReaderAreDroppedAndTheRunGoesOn) {
  ReaderlessPipe output;
  ASSERT_TRUE(output.Ready());
  bool reportedDone = true;
  bool keyWaiting = true;
  bool ended = false;
  TypeParam::RunWithOutputInto(output.WriteEnd(), [&](PcMachine& m) {
    // More than one gathering's worth, so some go out while the program writes, the rest at the
    // wait and at the end.
    for (int i = 0; i < 20000; ++i) reportedDone = m.WriteStandardOutput("x") && reportedDone;
    keyWaiting = m.KeyWaiting(KeyboardServices::Enhanced);
    reportedDone = m.WriteStandardOutput("y") && reportedDone;
    ended = true;
  });
  EXPECT_TRUE(ended);
  EXPECT_TRUE(reportedDone);
  EXPECT_FALSE(keyWaiting);
}

// The filter both back ends use, on the keys that only a machine file's ring can hold: the
// enhanced keyboard's keypad Enter and slash (scan 0xE0) read as the main keys, and the 0xF0
// codes are dropped.
TEST(StandardKeyboardFilter, EnhancedKeypadAndF0Codes) {
  EXPECT_EQ(ForStandardServices({0x0D, 0xE0}), (KeyCode{0x0D, 0x1C}));
  EXPECT_EQ(ForStandardServices({0x2F, 0xE0}), (KeyCode{0x2F, 0x35}));
  EXPECT_EQ(ForStandardServices({0xF0, 0x10}), std::nullopt);
  EXPECT_EQ(ForStandardServices({0xE0, 0x4B}), (KeyCode{0x00, 0x4B}));
  EXPECT_EQ(ForStandardServices({0x00, 0x86}), std::nullopt);
  EXPECT_EQ(ForStandardServices({0x61, 0x1E}), (KeyCode{0x61, 0x1E}));
}

// The colour table the program loads for the 256-colour mode is the adapter's own standard table,
// and its first 16 entries are the text colours the adapter shows through its standard map.
TEST(DefaultColourTable, IsTheAdaptersStandardTable) {
  std::array<std::uint8_t, 768> adapter{};
  LoadGraphicsColours(adapter);
  EXPECT_EQ(DefaultColourTable(), adapter);
  std::array<std::uint8_t, 768> text{};
  LoadTextColours(text);
  for (int colour = 0; colour < 16; ++colour) {
    SCOPED_TRACE(colour);
    const int entry = kStandardPaletteRegisters[colour];
    for (int component = 0; component < 3; ++component) {
      EXPECT_EQ(text[entry * 3 + component], DefaultColourTable()[colour * 3 + component]);
    }
  }
}

}  // namespace
}  // namespace vek
