// The same command sequences on a VirtualMachine and through the TerminalMachine into libvterm
// (an in-process terminal behind a pseudo-terminal) end with the same characters, colours and
// cursor.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>
#include <vterm.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/pc/bios_data.h"
#include "platform/pc/cp437.h"
#include "platform/terminal/terminal_machine.h"
#include "platform/terminal/terminal_output.h"
#include "runtime/program.h"
#include "screen_fixture.h"

namespace vek {
namespace {

// The parts of libvterm the test uses.
struct Vterm {
  decltype(&vterm_new) New;
  decltype(&vterm_free) Free;
  decltype(&vterm_set_utf8) SetUtf8;
  decltype(&vterm_obtain_screen) ObtainScreen;
  decltype(&vterm_obtain_state) ObtainState;
  decltype(&vterm_screen_reset) ScreenReset;
  decltype(&vterm_screen_set_callbacks) ScreenSetCallbacks;
  decltype(&vterm_screen_enable_altscreen) EnableAltscreen;
  decltype(&vterm_input_write) InputWrite;
  decltype(&vterm_output_set_callback) OutputSetCallback;
  decltype(&vterm_screen_get_cell) GetCell;
  decltype(&vterm_state_get_cursorpos) GetCursorPos;
};

// libvterm is linked into this test: without it the test does not build, so it never passes by
// not running.
const Vterm* LoadVterm() {
  static const Vterm v{vterm_new,
                       vterm_free,
                       vterm_set_utf8,
                       vterm_obtain_screen,
                       vterm_obtain_state,
                       vterm_screen_reset,
                       vterm_screen_set_callbacks,
                       vterm_screen_enable_altscreen,
                       vterm_input_write,
                       vterm_output_set_callback,
                       vterm_screen_get_cell,
                       vterm_state_get_cursorpos};
  return &v;
}

// A terminal of 25 rows and 80 columns: libvterm fed by the master side of a pseudo-terminal,
// its answers (to DSR and DA1) sent back, while a TerminalMachine works on the slave side.
class VtermTerminal {
 public:
  explicit VtermTerminal(const Vterm& v, int rows = 25, int columns = 80) : v_(v) {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    grantpt(master_);
    unlockpt(master_);
    slave_ = open(ptsname(master_), O_RDWR | O_NOCTTY);
    winsize size{};
    size.ws_row = static_cast<unsigned short>(rows);
    size.ws_col = static_cast<unsigned short>(columns);
    ioctl(slave_, TIOCSWINSZ, &size);
    // No echo and no line editing, as a terminal program would leave the line between runs:
    // the terminal's answers must not be echoed onto its own screen.
    termios modes{};
    tcgetattr(slave_, &modes);
    cfmakeraw(&modes);
    tcsetattr(slave_, TCSANOW, &modes);
    vt_ = v_.New(rows, columns);
    v_.SetUtf8(vt_, 1);
    screen_ = v_.ObtainScreen(vt_);
    v_.EnableAltscreen(screen_, 1);
    callbacks_.settermprop = [](VTermProp prop, VTermValue* value, void* user) {
      if (prop == VTERM_PROP_CURSORVISIBLE)
        static_cast<VtermTerminal*>(user)->cursorVisible_ = value->boolean;
      return 1;
    };
    v_.ScreenSetCallbacks(screen_, &callbacks_, this);
    v_.ScreenReset(screen_, 1);
    v_.OutputSetCallback(
        vt_,
        [](const char* bytes, size_t length, void* user) {
          auto* self = static_cast<VtermTerminal*>(user);
          if (write(self->master_, bytes, length) < 0) self->failed_ = true;
        },
        this);
  }
  ~VtermTerminal() {
    v_.Free(vt_);
    close(slave_);
    close(master_);
  }

  int Slave() const { return slave_; }

  // Bytes as if an earlier program had written them.
  void Feed(std::string_view bytes) { v_.InputWrite(vt_, bytes.data(), bytes.size()); }

  // Runs `work` while the terminal answers, then waits until it has taken every byte written.
  template <typename Work>
  void RunWhileAnswering(Work work) {
    std::atomic<bool> done{false};
    std::thread pump([&] {
      char buffer[4096];
      for (;;) {
        pollfd p{master_, POLLIN, 0};
        if (poll(&p, 1, 20) > 0) {
          const ssize_t n = read(master_, buffer, sizeof buffer);
          if (n > 0) {
            std::lock_guard<std::mutex> lock(mutex_);
            v_.InputWrite(vt_, buffer, static_cast<std::size_t>(n));
            continue;
          }
        }
        if (done) return;
      }
    });
    work();
    // The status report goes after everything the run wrote; its answer means all was taken.
    const std::string_view sentinel = "\x1b[5n";
    if (write(slave_, sentinel.data(), sentinel.size()) < 0) failed_ = true;
    std::string answers;
    char buffer[256];
    while (answers.find("\x1b[0n") == std::string::npos) {
      const ssize_t n = read(slave_, buffer, sizeof buffer);
      if (n <= 0) break;
      answers.append(buffer, static_cast<std::size_t>(n));
    }
    done = true;
    pump.join();
  }

  struct Cell {
    char32_t character;
    int foreground;  // ANSI colour index, the default shown as 7
    int background;  // the default shown as 0
    bool blink;
    bool defaultBackground;  // the terminal's own background, whatever colour it is
  };
  Cell At(int row, int column) const {
    VTermScreenCell cell{};
    v_.GetCell(screen_, VTermPos{row, column}, &cell);
    const auto index = [](const VTermColor& colour, int fallback) {
      if (VTERM_COLOR_IS_DEFAULT_FG(&colour) || VTERM_COLOR_IS_DEFAULT_BG(&colour)) return fallback;
      if (VTERM_COLOR_IS_INDEXED(&colour)) return static_cast<int>(colour.indexed.idx);
      return -1;
    };
    return {cell.chars[0] == 0 ? U' ' : static_cast<char32_t>(cell.chars[0]), index(cell.fg, 7),
            index(cell.bg, 0), cell.attrs.blink != 0, VTERM_COLOR_IS_DEFAULT_BG(&cell.bg)};
  }
  std::pair<int, int> Cursor() const {
    VTermPos position{};
    v_.GetCursorPos(v_.ObtainState(vt_), &position);
    return {position.row, position.col};
  }
  bool CursorVisible() const { return cursorVisible_; }
  bool Failed() const { return failed_; }

 private:
  const Vterm& v_;
  int master_ = -1;
  int slave_ = -1;
  VTerm* vt_ = nullptr;
  VTermScreen* screen_ = nullptr;
  VTermScreenCallbacks callbacks_{};
  std::mutex mutex_;
  bool cursorVisible_ = true;
  bool failed_ = false;
};

struct Case {
  const char* name;
  int startRow;  // 1-based, where the cursor stands before the first run
  int startColumn;
  std::vector<std::string> commands;  // command lines, each one run
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

std::string Long(char c, int count) { return std::string(static_cast<std::size_t>(count), c); }

const std::vector<Case>& Cases() {
  static const std::vector<Case> cases = {
      {"Fill", 1, 1, {" FILL"}},
      {"MessageBox", 1, 1, {" MSG Hello"}},
      {"MessageOverFill", 1, 1, {" FILL", " MSG Hello, world"}},
      {"StatusBox", 5, 1, {" STA Status line"}},
      {"StatusOverFill", 1, 1, {" FILL", " STA Busy"}},
      {"Centred", 3, 1, {" CEN Hello", " CEN Hello!"}},
      {"CentredLong", 1, 1, {" CEN " + Long('c', 80)}},
      {"ColouredText", 1, 1, {" CTXT 4 Red", " CTXT 1 Blue", " CTXT 6 Brown", " CTXT 7 Grey"}},
      {"ColouredError", 1, 1, {" CTXT 9 X", " CTXT " + Long('t', 70)}},
      {"ScrollAtRow24", 24, 1, {" CTXT 2 on row 24", " CTXT 3 scrolled"}},
      {"ScrollAtRow25", 25, 1, {" CTXT 5 from row 25"}},
      {"ScrollsUnderTheStatus", 1, 1, {" FILL", " STA Top", " CTXT 2 a"}},
      {"ScrollKeepsRow25", 1, 1, {" FILL", " HOME", " CTXT 3 x"}},
      {"CentredAtTheBottom", 25, 40, {" CEN bottom", " CEN again"}},
      {"LineEndsPendingAtColumn81", 1, 1, {" HL"}},
      {"PendingWrapThenText", 4, 1, {" HL", " CTXT 2 wrapped"}},
      {"UsageListing", 10, 10, {" HELP"}},
      {"HomeAfterFill", 12, 30, {" FILL", " HOME"}},
      {"LongColouredTextWraps", 2, 60, {" CTXT 2 " + Long('w', 63)}},
      // The terminal cannot report a pending wrap; the record carries it.
      {"OneByteTextAfterAPendingWrap", 1, 1, {" FILL", " PAL 1 00002A", " CTXT 2 x"}},
  };
  return cases;
}

class TerminalDifferential : public ::testing::TestWithParam<Case> {};

// Runs the command lines one after the other on the terminal, each while it answers.
void RunEach(VtermTerminal& terminal, const std::vector<std::string>& commands,
             const std::string& recordPath) {
  for (const std::string& command : commands) {
    SCOPED_TRACE(command);
    terminal.RunWhileAnswering([&] {
      TerminalEndpoints endpoints{terminal.Slave(), terminal.Slave(), terminal.Slave(),
                                  terminal.Slave()};
      TerminalOptions options;
      options.pollRatePerSecond = 0;
      options.handleSignals = false;
      options.answerTimeoutMs = 5000;
      options.recordPath = recordPath;
      TerminalMachine machine(endpoints, command, options);
      RunProgram(machine);
    });
  }
}

TEST_P(TerminalDifferential, SameScreenAsTheVirtualMachine) {
  const Vterm* v = LoadVterm();
  const Case& c = GetParam();

  testing::ScreenMachine virtualMachine;
  testing::SetCursorOf(virtualMachine.Record(), c.startRow, c.startColumn);
  for (const std::string& command : c.commands) virtualMachine.Run(command);

  // What the terminal cannot report is carried from run to run in its record, as the real
  // terminal's runs do.
  // A path of this process's own: runs of the record's terminal take turns on its file, and
  // other test processes may run this test at the same time.
  const std::string recordPath = ::testing::TempDir() + "vek-differential-" + c.name + "." +
                                 std::to_string(getpid()) + ".record";
  std::remove(recordPath.c_str());
  VtermTerminal terminal(*v);
  terminal.Feed("\x1b[" + std::to_string(c.startRow) + ";" + std::to_string(c.startColumn) + "H");
  RunEach(terminal, c.commands, recordPath);
  std::remove(recordPath.c_str());
  ASSERT_FALSE(terminal.Failed());

  const MachineRecord& r = virtualMachine.Record();
  int mismatches = 0;
  for (int row = 0; row < 25; ++row) {
    for (int column = 0; column < 80; ++column) {
      const std::uint8_t code = testing::CellOf(r, row + 1, column + 1);
      const std::uint8_t attribute = testing::AttrOf(r, row + 1, column + 1);
      const auto shown = terminal.At(row, column);
      const char32_t expected = code == 0 ? U' ' : Cp437ToUnicode(code);
      // A blank shows its background alone: its foreground and blink are not seen.
      const bool blank = expected == U' ' || code == 0xFF;
      const bool same = shown.character == (code == 0xFF ? Cp437ToUnicode(code) : expected) &&
                        (blank || shown.foreground == AnsiColourOf(attribute & 0x0F)) &&
                        shown.background == AnsiColourOf((attribute >> 4) & 0x07) &&
                        (blank || shown.blink == ((attribute & 0x80) != 0));
      if (!same && ++mismatches <= 5) {
        ADD_FAILURE() << "row " << row + 1 << " column " << column + 1 << ": virtual U+" << std::hex
                      << static_cast<std::uint32_t>(expected) << " attribute " << int{attribute}
                      << ", terminal U+" << static_cast<std::uint32_t>(shown.character) << std::dec
                      << " colours " << shown.foreground << "/" << shown.background
                      << (shown.blink ? " blink" : "");
      }
    }
  }
  EXPECT_EQ(mismatches, 0) << "virtual screen:\n" << virtualMachine.Screen();

  const auto [row, column] = testing::CursorOf(r);
  const auto [terminalRow, terminalColumn] = terminal.Cursor();
  if (column == 81) {
    // The wrap pending after the last column is the terminal's own on column 80, as the PC's:
    // the shell's carriage return and line feed land on the next row, not the one after it.
    EXPECT_EQ(terminalRow + 1, row);
    EXPECT_EQ(terminalColumn + 1, 80);
    terminal.Feed("\r\n");
    EXPECT_EQ(terminal.Cursor().first + 1, std::min(row + 1, 25)) << "CR LF after the wrap";
    EXPECT_EQ(terminal.Cursor().second, 0);
  } else {
    EXPECT_EQ(terminalRow + 1, row);
    EXPECT_EQ(terminalColumn + 1, column);
  }
  EXPECT_EQ(terminal.CursorVisible(), !IsCursorHidden(r.cursorShape));
}

// A light terminal's own background is not the PC's black: a blank on black shows it, except a
// blank that continues coloured text on its row, which stands on the black of that text, so the
// words of one coloured line are one strip with no hole between them. Blanks of the normal
// attribute, and those left of the text, keep the terminal's own background.
TEST(TerminalLightBackground, GapsInColouredTextStandOnItsBlack) {
  const Vterm* v = LoadVterm();
  const std::string recordPath =
      ::testing::TempDir() + "vek-gap-record." + std::to_string(getpid());
  std::remove(recordPath.c_str());
  VtermTerminal terminal(*v);
  terminal.Feed("\x1b[H");
  // "RED  TEXT" in red on black, then "  GREEN" in green, its leading blanks green on black.
  RunEach(terminal, {" CTXT 4 red  text", " CTXT 2   green"}, recordPath);
  std::remove(recordPath.c_str());
  ASSERT_FALSE(terminal.Failed());
  struct Expected {
    int row, column;
    char32_t character;
    bool defaultBackground;
  };
  for (const Expected& e : std::initializer_list<Expected>{
           {0, 0, U'R', false},  // coloured text on black
           {0, 3, U' ', false},  // the gap between its words
           {0, 4, U' ', false},
           {0, 5, U'T', false},
           {0, 9, U' ', true},  // the normal attribute after the text
           {1, 0, U' ', true},  // blanks of the text's colours with no text left of them
           {1, 1, U' ', true},
           {1, 2, U'G', false},
       }) {
    const auto shown = terminal.At(e.row, e.column);
    EXPECT_EQ(shown.character, e.character) << e.row << "," << e.column;
    EXPECT_EQ(shown.defaultBackground, e.defaultBackground) << e.row << "," << e.column;
    if (!shown.defaultBackground) {
      EXPECT_EQ(shown.background, 0) << e.row << "," << e.column;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Sequences, TerminalDifferential, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<Case>& test) {
                           return std::string(test.param.name);
                         });

// Runs the commands one after the other on a terminal that never answers (and never sees its own
// output as input), carrying its record from run to run when `recordPath` is given; what they
// wrote to the terminal.
std::string WrittenBy(std::initializer_list<std::string_view> commands,
                      const std::string& recordPath = "") {
  int input[2];
  int output[2];
  if (pipe(input) != 0 || pipe(output) != 0) return "pipe failed";
  TerminalEndpoints endpoints{input[0], output[1], input[0], output[1]};
  TerminalOptions options;
  options.pollRatePerSecond = 0;
  options.handleSignals = false;
  options.answerTimeoutMs = 1;
  options.recordPath = recordPath;
  for (const std::string_view command : commands) {
    TerminalMachine machine(endpoints, command, options);
    RunProgram(machine);
  }
  close(output[1]);
  std::string written;
  char buffer[4096];
  for (ssize_t n; (n = read(output[0], buffer, sizeof buffer)) > 0;) {
    written.append(buffer, static_cast<std::size_t>(n));
  }
  close(output[0]);
  close(input[0]);
  close(input[1]);
  return written;
}

// PAL changes a text colour that the text colour map reaches: the terminal gets that colour with
// OSC 4 at once (text already on the screen changes with it), and a mode set puts the terminal's
// own colours back with OSC 104.
TEST(TerminalColourTable, PaletteEntryReachedByATextColourBecomesOsc4) {
  // Text colour 6 uses entry 20, so entry 6 reaches no text colour.
  const std::string written = WrittenBy({" PAL 1 3F0000", " PAL 6 3F3F3F"});
  // PC colour 1 (blue) is ANSI colour 4.
  EXPECT_NE(written.find("\x1b]4;4;rgb:ff/00/00\x1b\\"), std::string::npos) << written;
  EXPECT_EQ(written.find("\x1b]4;3;"), std::string::npos) << written;
  EXPECT_EQ(written.find("\x1b]4;6;"), std::string::npos) << written;
}

// The terminal's colours outlast the run, as the adapter's table does; the record says what the
// terminal was last told, so a colour set back to its standard value is sent too: the terminal's
// own blue again, named by its index.
// The normal attribute is shown in the terminal's own default colours, so colour 7 and colour 0
// are told to the default foreground and background as well (OSC 10 and 11), and put back with
// them (OSC 110 and 111).
TEST(TerminalColourTable, TheNormalAttributesColoursAreTheTerminalsDefaultsToo) {
  const std::string recordPath =
      ::testing::TempDir() + "vek-default-colour-record." + std::to_string(getpid());
  std::remove(recordPath.c_str());
  const std::string written =
      WrittenBy({" PAL 7 3F0000", " PAL 7 2A2A2A", " PAL 0 00002A"}, recordPath);
  std::size_t at = 0;
  for (const std::string_view part :
       {"\x1b]4;7;rgb:ff/00/00\x1b\\", "\x1b]10;rgb:ff/00/00\x1b\\", "\x1b]104;7\x1b\\",
        "\x1b]110\x1b\\", "\x1b]4;0;rgb:00/00/aa\x1b\\", "\x1b]11;rgb:00/00/aa\x1b\\"}) {
    const std::size_t found = written.find(part, at);
    ASSERT_NE(found, std::string::npos)
        << "missing in order: " << ::testing::PrintToString(part) << "\n"
        << ::testing::PrintToString(written);
    at = found + part.size();
  }
  std::remove(recordPath.c_str());
}

TEST(TerminalColourTable, AColourSetBackToItsStandardIsSent) {
  const std::string recordPath =
      ::testing::TempDir() + "vek-colour-record." + std::to_string(getpid());
  std::remove(recordPath.c_str());
  const std::string written = WrittenBy({" PAL 1 3F1F00", " PAL 1 00002A"}, recordPath);
  const std::size_t orange = written.find("\x1b]4;4;rgb:ff/7d/00\x1b\\");
  const std::size_t blue = written.find("\x1b]104;4\x1b\\");
  EXPECT_NE(orange, std::string::npos) << written;
  EXPECT_NE(blue, std::string::npos) << written;
  EXPECT_LT(orange, blue);
  // Once it is back, setting it to the standard again sends nothing more.
  const std::string again = WrittenBy({" PAL 1 00002A"}, recordPath);
  EXPECT_EQ(again.find("\x1b]"), std::string::npos) << again;
  std::remove(recordPath.c_str());
}

TEST(TerminalColourTable, AModeSetResetsTheColoursByTheirIndices) {
  const std::string written = WrittenBy({" PAL 1 3F0000", " PIC NOSUCH"});
  const std::string reset = "\x1b]104;0;1;2;3;4;5;6;7;8;9;10;11;12;13;14;15\x1b\\";
  // A picture sets the 256-colour mode; the end of the run sets the text mode again, which
  // clears the screen and brings the standard colours back.
  EXPECT_NE(written.find("\x1b[2J"), std::string::npos) << written;
  EXPECT_NE(written.find(reset), std::string::npos) << written;
  EXPECT_EQ(written.find("\x1b]104\x1b\\"), std::string::npos) << "a bare OSC 104: " << written;
}

}  // namespace
}  // namespace vek
