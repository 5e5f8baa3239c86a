// The TerminalMachine's keyboard, cursor query and terminal modes, on a pseudo-terminal whose
// master side the test writes as the terminal would.
#include "platform/terminal/terminal_machine.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "picture_decoders.h"
#include "platform/pc/glyphs.h"
#include "platform/picture/block_symbols.h"
#include "platform/picture/graphics_text.h"
#include "platform/picture/sixel.h"
#include "platform/terminal/frame_presenter.h"
#include "pseudo_terminal.h"

namespace vek {
namespace {

TerminalOptions TestOptions(int answerTimeoutMs = 2000) {
  TerminalOptions options;
  options.pollRatePerSecond = 0;
  options.handleSignals = false;
  options.answerTimeoutMs = answerTimeoutMs;
  return options;
}

TerminalEndpoints On(const PseudoTerminal& pty) {
  return {pty.Slave(), pty.Slave(), pty.Slave(), pty.Slave()};
}

// A colour table of 256 different entries, written through the DAC's ports as a program does;
// `dac` gets the 6-bit values.
void LoadColourTable(TerminalMachine& machine, std::uint8_t (&dac)[768]) {
  for (int i = 0; i < 256; ++i) {
    dac[i * 3] = static_cast<std::uint8_t>(i % 64);
    dac[i * 3 + 1] = static_cast<std::uint8_t>((i * 5 + 3) % 64);
    dac[i * 3 + 2] = static_cast<std::uint8_t>(63 - i / 4);
    machine.OutByte(0x3C8, static_cast<std::uint8_t>(i));
    for (int k = 0; k < 3; ++k) machine.OutByte(0x3C9, dac[i * 3 + k]);
  }
}

// What reached the terminal up to the program's wait for a key, where the picture is shown. A
// picture is larger than the pty holds: the terminal's side reads while the machine writes.
std::string WrittenWhileShown(PseudoTerminal& pty, TerminalMachine& machine) {
  std::string written;
  std::atomic<bool> shown{false};
  std::thread terminal([&] {
    while (!shown) {
      written += pty.Written();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    written += pty.Written();
  });
  machine.KeyWaiting(KeyboardServices::Enhanced);
  shown = true;
  terminal.join();
  return written;
}

// The picture as the machine presents it: the 256-colour screen, frame and colour table written
// as a program writes them, shown when the program waits, and decoded back from what reached the
// terminal: every pixel has its DAC entry's colour (the sixel register's percents, kitty's 8-bit
// RGB).
TEST(TerminalMachine, EachPresentationDecodesToTheFrameThroughTheDac) {
  for (const GraphicsProtocol protocol : {GraphicsProtocol::Sixel, GraphicsProtocol::Kitty}) {
    SCOPED_TRACE(protocol == GraphicsProtocol::Sixel ? "sixel" : "kitty");
    PseudoTerminal pty;
    pty.Type("\x1b[1;1R\x1b[?62;4c");  // the answers to the cursor query, there at once
    TerminalOptions options = TestOptions();
    options.graphics = protocol;
    TerminalMachine machine(On(pty), " PIC X", options);
    machine.SetMode(0x13);
    std::uint8_t dac[768];
    LoadColourTable(machine, dac);
    const std::span<std::uint8_t> frame = machine.FrameSegment();
    for (int y = 0; y < 200; ++y) {
      for (int x = 0; x < 320; ++x) {
        frame[static_cast<std::size_t>(y) * 320 + static_cast<std::size_t>(x)] =
            static_cast<std::uint8_t>(x < 160 ? x / 10 + (y / 10) * 16 : x * 7 + y * 13);
      }
    }
    const std::string written = WrittenWhileShown(pty, machine);
    const std::size_t start =
        written.find(protocol == GraphicsProtocol::Sixel ? "\x1bP" : "\x1b_Ga=T");
    ASSERT_NE(start, std::string::npos) << "no picture reached the terminal";
    const testing_pictures::Image image =
        protocol == GraphicsProtocol::Sixel ? testing_pictures::DecodeSixel(written.substr(start))
                                            : testing_pictures::DecodeKitty(written.substr(start));
    ASSERT_EQ(image.width, 320);
    ASSERT_EQ(image.height, 200);
    ASSERT_EQ(image.pixels.size(), 64000u);
    for (std::size_t i = 0; i < image.pixels.size(); ++i) {
      const std::size_t entry = frame[i];
      std::array<int, 3> expected{};
      for (std::size_t k = 0; k < 3; ++k) {
        expected[k] = protocol == GraphicsProtocol::Sixel ? SixelPercent(dac[entry * 3 + k])
                                                          : (dac[entry * 3 + k] * 255 + 31) / 63;
      }
      ASSERT_EQ(image.pixels[i], expected) << "pixel " << i % 320 << "," << i / 320;
    }
  }
}

// In kitty itself (kittyScales) the picture goes at 1x for kitty to scale into whole cells: at
// 80x25 cells of 12x24 pixels, scale 2, the box is 54x17 cells (648x408 pixels) and the PNG
// 324x204, the picture in its top left corner; to another terminal the picture goes at 2x.
TEST(TerminalMachine, KittyItselfIsSentThePictureAt1xInWholeCells) {
  for (const bool kittyScales : {false, true}) {
    SCOPED_TRACE(kittyScales ? "kitty itself" : "another terminal");
    PseudoTerminal pty;
    winsize size{};
    size.ws_row = 25;
    size.ws_col = 80;
    size.ws_xpixel = 960;
    size.ws_ypixel = 600;
    ASSERT_EQ(ioctl(pty.Slave(), TIOCSWINSZ, &size), 0);
    pty.Type("\x1b[1;1R\x1b[?62;4c");
    TerminalOptions options = TestOptions();
    options.graphics = GraphicsProtocol::Kitty;
    options.kittyScales = kittyScales;
    TerminalMachine machine(On(pty), " PIC X", options);
    machine.SetMode(0x13);
    std::uint8_t dac[768];
    LoadColourTable(machine, dac);
    // 200 entries used, so one is free for the margin.
    const std::span<std::uint8_t> frame = machine.FrameSegment();
    for (std::size_t i = 0; i < 64000; ++i)
      frame[i] = static_cast<std::uint8_t>((i % 320 / 3 + i / 320 * 7) % 200);
    const std::string written = WrittenWhileShown(pty, machine);
    const std::size_t start = written.find("\x1b_Ga=T");
    ASSERT_NE(start, std::string::npos) << "no picture reached the terminal";
    const testing_pictures::Image image = testing_pictures::DecodeKitty(written.substr(start));
    const int scale = kittyScales ? 1 : 2;
    EXPECT_EQ(image.keys.find("c=54,r=17,") != std::string::npos, kittyScales) << image.keys;
    ASSERT_EQ(image.width, kittyScales ? 324 : 640);
    ASSERT_EQ(image.height, kittyScales ? 204 : 400);
    for (int y = 0; y < 200 * scale; ++y) {
      for (int x = 0; x < 320 * scale; ++x) {
        const std::size_t entry = frame[static_cast<std::size_t>(y / scale) * 320 + x / scale];
        std::array<int, 3> expected{};
        for (std::size_t k = 0; k < 3; ++k) expected[k] = (dac[entry * 3 + k] * 255 + 31) / 63;
        ASSERT_EQ(image.pixels[static_cast<std::size_t>(y) * image.width + x], expected)
            << "pixel " << x << "," << y;
      }
    }
  }
}

// A symbol picture is the fitter's own: the cells of a flat picture whose edges look like
// characters of the 8x8 font (the half blocks, an underscore) stay symbols, and only what the
// program wrote as text (through the teletype and function 09h) is written as text over them.
TEST(TerminalMachine, OnlyTheProgramsTextIsWrittenAsTextOverSymbols) {
  PseudoTerminal pty;
  pty.Type("\x1b[1;1R\x1b[?62;4c");
  TerminalOptions options = TestOptions();
  options.graphics = GraphicsProtocol::Symbols;
  TerminalMachine machine(On(pty), " PIC X", options);
  machine.SetMode(0x13);
  std::uint8_t dac[768];
  LoadColourTable(machine, dac);
  const std::span<std::uint8_t> frame = machine.FrameSegment();
  std::fill(frame.begin(), frame.begin() + 64000, std::uint8_t{1});
  const FrameBytes frameBytes(frame.data(), kFrameSegmentBytes);
  DrawGlyph8x8(frameBytes, 5, 2, 0xDE, 14);  // ▐
  DrawGlyph8x8(frameBytes, 5, 3, 0xDC, 14);  // ▄
  DrawGlyph8x8(frameBytes, 6, 3, '_', 14);
  machine.SetCursorPosition(0, 24, 0);
  for (const char c : std::string_view("Hi")) machine.Teletype(static_cast<std::uint8_t>(c));
  machine.SetCursorPosition(0, 10, 30);
  machine.WriteCharacter(0, 'x', 12, 2);
  const std::string written = WrittenWhileShown(pty, machine);
  const std::span<const std::uint8_t, 768> table(dac, 768);
  std::vector<std::uint8_t> under(frame.begin(), frame.begin() + 64000);
  for (const auto& [row, column] : {std::pair{24, 0}, {24, 1}, {10, 30}, {10, 31}}) {
    for (int y = 0; y < 8; ++y) {
      std::fill_n(under.begin() + (row * 8 + y) * 320 + column * 8, 8, std::uint8_t{0});
    }
  }
  const std::string symbols = BlockSymbols(under, table, 80, 25, SymbolColours::Indexed256);
  const std::size_t at = written.find(symbols);
  ASSERT_NE(at, std::string::npos) << "the symbols are not the fitter's";
  TextCells text;
  text.Drawn(24, 0, 1, 'H', kTeletypeGraphicsColour);
  text.Drawn(24, 1, 1, 'i', kTeletypeGraphicsColour);
  text.Drawn(10, 30, 2, 'x', 12);
  const std::string over = TextOverSymbols(std::span<const std::uint8_t>(frame.data(), 64000),
                                           table, text, 80, 25, SymbolColours::Indexed256);
  EXPECT_EQ(written.substr(at + symbols.size(), over.size()), over);
  EXPECT_NE(over.find("xx"), std::string::npos);
  EXPECT_NE(over.find("Hi"), std::string::npos);
}

// The scale of a sixel fits the terminal and the largest sixel it takes: xterm (by its XTVERSION
// answer) shows none larger than 1000x1000 unless it says otherwise, so a maximised xterm gets
// scale 3, not 5. Where the pty carries no size in pixels, the terminal's answer about its cell
// gives it.
TEST(TerminalMachine, TheSixelFitsTheTerminalAndItsLargestSixel) {
  struct Case {
    const char* what;
    int pixelWidth;  // the pty's
    int pixelHeight;
    const char* answers;  // to the picture's probe, before its DA1
    int scale;
  };
  const Case cases[] = {
      {"xterm, maximised", 1914, 1176, "\x1bP>|XTerm(379)\x1b\\", 3},
      {"xterm with a larger maxGraphicSize", 1914, 1176,
       "\x1bP>|XTerm(379)\x1b\\\x1b[?2;0;2000;2000S", 5},
      {"another terminal", 1914, 1176, "", 5},
      {"no pixels on the pty, a cell of 11x24", 0, 0, "\x1b[6;24;11t", 5},
      {"no pixels anywhere", 0, 0, "", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PseudoTerminal pty;
    winsize size{};
    size.ws_row = 49;
    size.ws_col = 174;
    size.ws_xpixel = static_cast<unsigned short>(c.pixelWidth);
    size.ws_ypixel = static_cast<unsigned short>(c.pixelHeight);
    ASSERT_EQ(ioctl(pty.Slave(), TIOCSWINSZ, &size), 0);
    pty.Type(std::string("\x1b[1;1R\x1b[?62;4c") + c.answers + "\x1b[?62;4c");
    TerminalMachine machine(On(pty), " PIC X", TestOptions());
    machine.SetMode(0x13);
    std::uint8_t dac[768];
    LoadColourTable(machine, dac);
    const std::span<std::uint8_t> frame = machine.FrameSegment();
    for (std::size_t i = 0; i < 64000; ++i) frame[i] = static_cast<std::uint8_t>(i % 251);
    const std::string written = WrittenWhileShown(pty, machine);
    const std::size_t start = written.find("\x1bP");
    ASSERT_NE(start, std::string::npos) << "no sixel reached the terminal";
    const testing_pictures::Image image = testing_pictures::DecodeSixel(written.substr(start));
    EXPECT_EQ(image.width, 320 * c.scale);
    EXPECT_EQ(image.height, 200 * c.scale);
  }
}

TEST(TerminalMachine, KeysTypedBeforeTheCursorAnswerStayKeys) {
  PseudoTerminal pty;
  // The answers are already there when the machine asks, with type-ahead before and after.
  pty.Type("ab\x1b[7;9R\x1b[?62;22cc");
  TerminalMachine machine(On(pty), " KEY", TestOptions());
  const CursorState cursor = machine.GetCursor(0);
  EXPECT_EQ(cursor.row, 6);
  EXPECT_EQ(cursor.column, 8);
  EXPECT_NE(pty.Written().find("\x1b[6n\x1b[c"), std::string::npos);
  EXPECT_EQ(machine.ReadKey(KeyboardServices::Enhanced), (KeyCode{'a', 0x1E}));
  EXPECT_EQ(machine.ReadKey(KeyboardServices::Enhanced), (KeyCode{'b', 0x30}));
  EXPECT_EQ(machine.ReadKey(KeyboardServices::Enhanced), (KeyCode{'c', 0x2E}));
}

TEST(TerminalMachine, ATerminalThatDoesNotAnswerLeavesTheCursorAtTheTopLeft) {
  PseudoTerminal pty;
  TerminalMachine machine(On(pty), " KEY", TestOptions(20));
  const CursorState cursor = machine.GetCursor(0);
  EXPECT_EQ(cursor.row, 0);
  EXPECT_EQ(cursor.column, 0);
  // A late answer is not taken for a key.
  pty.Type("\x1b[7;9R\x1b[?62;22c");
  EXPECT_FALSE(machine.KeyWaiting(KeyboardServices::Enhanced));
}

TEST(TerminalMachine, RawModeOnlyWhileReadingKeysAndThenTheModesAsFound) {
  PseudoTerminal pty;
  const termios before = pty.Modes();
  ASSERT_NE(before.c_lflag & ICANON, 0u);
  {
    TerminalMachine machine(On(pty), " KEY", TestOptions());
    EXPECT_EQ(pty.Modes().c_lflag, before.c_lflag) << "raw before any key was read";
    EXPECT_FALSE(machine.KeyWaiting(KeyboardServices::Enhanced));
    const termios reading = pty.Modes();
    EXPECT_EQ(reading.c_lflag & (ICANON | ECHO | ISIG), 0u);
    EXPECT_EQ(reading.c_iflag & ICRNL, 0u);
  }
  const termios after = pty.Modes();
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
}

TEST(TerminalMachine, KeyWaitingTakesOneKeyAndLeavesTheRestWithTheTerminal) {
  PseudoTerminal pty;
  pty.Type("xyz");
  {
    TerminalMachine machine(On(pty), " KEY", TestOptions());
    EXPECT_TRUE(machine.KeyWaiting(KeyboardServices::Enhanced));
    EXPECT_TRUE(machine.KeyWaiting(KeyboardServices::Enhanced)) << "waiting does not remove";
    EXPECT_EQ(machine.ReadKey(KeyboardServices::Enhanced), (KeyCode{'x', 0x2D}));
  }
  // The keys the run did not take are still there for the next program.
  char rest[8] = {};
  pollfd p{pty.Slave(), POLLIN, 0};
  ASSERT_GT(poll(&p, 1, 1000), 0);
  EXPECT_EQ(read(pty.Slave(), rest, sizeof rest), 2);
  EXPECT_EQ(std::string(rest, 2), "yz");
}

TEST(TerminalMachine, KeysAsTheTwoKeyboardServicesGiveThem) {
  PseudoTerminal pty;
  TerminalMachine machine(On(pty), " KEY", TestOptions());
  pty.Type("\x1b[A");
  EXPECT_EQ(machine.ReadKey(KeyboardServices::Enhanced), (KeyCode{0xE0, 0x48}));
  pty.Type("\x1b[A");
  EXPECT_EQ(machine.ReadKey(KeyboardServices::Standard), (KeyCode{0x00, 0x48}));
  // The standard service does not know F11; the key after it comes through.
  pty.Type("\x1b[23~\x1bOP");
  EXPECT_EQ(machine.ReadKey(KeyboardServices::Standard), (KeyCode{0x00, 0x3B}));
  // Ctrl-C is a key like any other.
  pty.Type("\x03");
  EXPECT_EQ(machine.ReadKey(KeyboardServices::Enhanced), (KeyCode{0x03, 0x2E}));
}

TEST(TerminalMachine, LoneEscIsTheEscKeyOnceNothingFollows) {
  PseudoTerminal pty;
  TerminalMachine machine(On(pty), " KEY", TestOptions());
  pty.Type("\x1b");
  EXPECT_EQ(machine.ReadKey(KeyboardServices::Enhanced), (KeyCode{0x1B, 0x01}));
  pty.Type(
      "\x1b"
      "a");
  EXPECT_EQ(machine.ReadKey(KeyboardServices::Enhanced), (KeyCode{0x00, 0x1E}));  // Alt-A
}

TEST(TerminalMachine, KeyboardStatusRequestsAreCountedAndNeverWait) {
  PseudoTerminal pty;
  TerminalMachine machine(On(pty), " KEY", TestOptions());
  for (int i = 0; i < 1000; ++i) ASSERT_FALSE(machine.KeyWaiting(KeyboardServices::Enhanced));
  EXPECT_EQ(machine.KeyboardPolls(), 1000u);
}

// Redirected output is gathered, and whatever the run does next that could let someone look (a
// key or keyboard-status request, a read of standard input, a file request) finds every byte
// written before it already in the pipe.
TEST(TerminalMachine, RedirectedOutputIsOutBeforeEveryWaitReadAndFileRequest) {
  struct Case {
    const char* name;
    void (*next)(TerminalMachine&);
  };
  const Case cases[] = {
      {"keyboard status", [](TerminalMachine& m) { m.KeyWaiting(KeyboardServices::Enhanced); }},
      {"standard input", [](TerminalMachine& m) { m.ReadStandardInput(); }},
      {"file open",
       [](TerminalMachine& m) {
         m.OpenFile("C:\\NO\\SUCH.PAL", FileAccess::ReadOnly, FileSharing::Compatibility);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PseudoTerminal pty;
    int outFds[2];
    int inFds[2];
    ASSERT_EQ(pipe(outFds), 0);
    ASSERT_EQ(pipe(inFds), 0);
    fcntl(outFds[0], F_SETFL, O_NONBLOCK);
    close(inFds[1]);  // standard input at its end: the read returns at once
    {
      TerminalMachine machine({pty.Slave(), pty.Slave(), inFds[0], outFds[1]}, "", TestOptions());
      machine.WriteStandardOutput("error: x\r\n");
      c.next(machine);
      char buffer[32] = {};
      EXPECT_EQ(read(outFds[0], buffer, sizeof buffer), 10);
      EXPECT_EQ(std::string(buffer, 10), "error: x\r\n");
      machine.WriteStandardOutput("y");
    }
    char tail = 0;
    EXPECT_EQ(read(outFds[0], &tail, 1), 1) << "the last byte is out by the end of the run";
    EXPECT_EQ(tail, 'y');
    for (int fd : {outFds[0], outFds[1], inFds[0]}) close(fd);
  }
}

TEST(TerminalMachine, StandardHandlesAreTheConsoleOnlyWhenTheyAreThisTerminal) {
  PseudoTerminal pty;
  PseudoTerminal other;
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  {
    TerminalMachine machine(On(pty), "", TestOptions());
    const DeviceInformation console = machine.GetDeviceInformation(1);
    EXPECT_TRUE(console.isDevice && console.consoleInput && console.consoleOutput);
  }
  {
    TerminalMachine machine({pty.Slave(), pty.Slave(), other.Slave(), pipeFds[1]}, "",
                            TestOptions());
    const DeviceInformation otherTerminal = machine.GetDeviceInformation(0);
    EXPECT_TRUE(otherTerminal.isDevice);
    EXPECT_FALSE(otherTerminal.consoleInput || otherTerminal.consoleOutput);
    const DeviceInformation pipeOut = machine.GetDeviceInformation(1);
    EXPECT_FALSE(pipeOut.isDevice || pipeOut.consoleOutput);
    // Redirected output gets the bytes as they are; the terminal gets none of them.
    EXPECT_TRUE(machine.WriteStandardOutput("o\x1Bk"));
  }
  // Gathered, they are out by the end of the run.
  char buffer[8] = {};
  EXPECT_EQ(read(pipeFds[0], buffer, sizeof buffer), 3);
  EXPECT_EQ(std::string(buffer, 3), "o\x1bk");
  EXPECT_EQ(pty.Written().find('o'), std::string::npos);
  close(pipeFds[0]);
  close(pipeFds[1]);
}

TEST(TerminalMachine, ControlBytesOfATextReachTheTerminalAsGlyphs) {
  PseudoTerminal pty;
  pty.Type("\x1b[1;1R\x1b[?62;22c");
  {
    TerminalMachine machine(On(pty), "", TestOptions());
    const std::uint8_t cells[] = {0x1B, 0x07, '[', 0x07, '2', 0x07, 'J', 0x07, 0x9B, 0x07};
    machine.StoreCells(0, cells);
  }
  const std::string written = pty.Written();
  EXPECT_EQ(written.find("\x1b[2J"), std::string::npos);
  EXPECT_NE(written.find("\u2190"), std::string::npos) << "0x1B shows its arrow";
  EXPECT_NE(written.find("\u00A2"), std::string::npos) << "0x9B shows the cent sign";
  for (char c : written) {
    const auto byte = static_cast<unsigned char>(c);
    EXPECT_TRUE(byte == 0x1B || byte >= 0x20) << "control byte " << int{byte};
  }
}

TEST(TerminalMachine, ALostTerminalEndsTheRunAsAHangup) {
  EXPECT_EXIT(
      {
        PseudoTerminal pty;
        TerminalMachine machine(On(pty), " KEY", TestOptions());
        pty.CloseMaster();
        machine.ReadKey(KeyboardServices::Enhanced);
      },
      ::testing::KilledBySignal(SIGHUP), "");
}

}  // namespace
}  // namespace vek
