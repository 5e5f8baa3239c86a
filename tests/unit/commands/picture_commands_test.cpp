// The picture and palette commands: which colour-table entries a palette command sets, and how a
// picture run fails, in a temporary working directory.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "screen_fixture.h"
#include "temporary_directory.h"

namespace vek::testing {
namespace {

namespace fs = std::filesystem;

// Checks the palette command through the 256 colour entries of the machine's record, and the
// picture command through the files, screen mode and cursor that a run leaves. Palette tests give
// every entry a known value, run one tail and compare entry by entry. Picture tests use a fixture
// that makes a temporary directory the working directory, so files are written there by bare name
// before the run. A failing run redirects its output, which lets the report be read without a key,
// while a successful one needs a key queued first.
struct Rgb {
  int red, green, blue;
  bool operator==(const Rgb&) const = default;
};
// It stands in the namespace of Rgb, where the test framework finds it by argument lookup and
// prints colours instead of raw bytes.
std::ostream& operator<<(std::ostream& out, const Rgb& c) {
  return out << "(" << c.red << "," << c.green << "," << c.blue << ")";
}
Rgb Entry(const MachineRecord& r, int index) {
  return {r.dac[index][0], r.dac[index][1], r.dac[index][2]};
}

TEST(SetOneColour, SetsExactlyTheEntryItNames) {
  struct Case {
    const char* tail;
    int index;
    Rgb colour;
  };
  // The fields are read by position: one index digit, one character that is skipped, then two
  // characters for each colour. In "10 3F0000" the index is 1, the 0 is skipped, and the pairs are
  // " 3", "F0" and "00". The first gives 0, and F0 is 240, whose low six bits are 48, hence {0,
  // 48, 0}. Missing digits count as zero, so a bare PAL sets entry 0 to black.
  const Case cases[] = {
      {" PAL 1 3F0000", 1, {63, 0, 0}},
      {" PAL F FFFFFF", 15, {63, 63, 63}},
      {" pal a 3f3f3f", 10, {63, 63, 63}},
      {" PAL 1 3F", 1, {63, 0, 0}},
      {" PAL", 0, {0, 0, 0}},
      {" PAL ", 0, {0, 0, 0}},
      {" PAL 10 3F0000", 1, {0, 48, 0}},
      {" PAL 1X3F0000", 1, {63, 0, 0}},
      {" PAL 2 102030", 2, {16, 32, 48}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tail);
    ScreenMachine machine;
    MachineRecord& r = machine.Record();
    // No case expects a 7, so an entry that was wrongly written and one that was wrongly left
    // alone both show up.
    for (int i = 0; i < 256; ++i) r.dac[i][0] = r.dac[i][1] = r.dac[i][2] = 7;
    FillScreenOf(r, 'x');
    // A copy for the comparisons below; r itself keeps following the live record.
    const MachineRecord before = r;
    EXPECT_EQ(machine.Run(c.tail), 0);
    for (int i = 0; i < 256; ++i) {
      const Rgb expected = i == c.index ? c.colour : Rgb{7, 7, 7};
      EXPECT_EQ(Entry(machine.Record(), i), expected) << "entry " << i;
    }
    // Nothing else on the display changes: no first use, no mode set, no cursor change.
    EXPECT_EQ(0, std::memcmp(before.textBuffer, r.textBuffer, sizeof r.textBuffer));
    EXPECT_EQ(r.cursorShape, before.cursorShape);
    EXPECT_EQ(0, std::memcmp(before.paletteRegisters, r.paletteRegisters, 17));
  }
}

TEST(SetOneColour, PercentFieldIsATypeMismatch) {
  // The percent sign fails in the index field as well as in a colour field, whereas the blank in "
  // 3" above merely reads as zero.
  for (const char* tail : {" PAL % 3F0000", " PAL 1 %F0000"}) {
    SCOPED_TRACE(tail);
    ScreenMachine machine;
    machine.Run(tail, {std::nullopt, StandardOutput::Redirected});
    EXPECT_EQ(machine.Output().substr(0, 15), "\r\nType mismatch");
  }
}

class PictureTest : public TemporaryDirectoryTest {
 protected:
  void SetUp() override {
    // The base goes first, because directory_ is used right after it.
    TemporaryDirectoryTest::SetUp();
    previous_ = fs::current_path();
    // The working directory belongs to the whole process, so tests of this fixture must not run
    // side by side in threads.
    fs::current_path(directory_);
  }
  void TearDown() override {
    // Done before the base tears down, so that the process no longer stands in the temporary
    // directory by then.
    fs::current_path(previous_);
    TemporaryDirectoryTest::TearDown();
  }
  static void Write(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    // The stream is a temporary that closes at the end of the statement, so the bytes are in the
    // file before a run opens it. Binary mode keeps them unchanged.
    std::ofstream(name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  }
  // Builds a header of 7 bytes that ends with the length, low byte first, then the data: 64000 is
  // 0xFA00, stored as 00 FA. The length and the real amount of data are separate, so a file can
  // promise more than it holds.
  static std::vector<std::uint8_t> Picture(std::uint16_t length, std::size_t dataBytes) {
    std::vector<std::uint8_t> file = {0xFD,
                                      0x00,
                                      0xA0,
                                      0x00,
                                      0x00,
                                      static_cast<std::uint8_t>(length & 0xFF),
                                      static_cast<std::uint8_t>(length >> 8)};
    for (std::size_t i = 0; i < dataBytes; ++i) file.push_back(static_cast<std::uint8_t>(i % 251));
    return file;
  }
  // The report of a picture run with redirected output (which awaits no key).
  std::string Report(ScreenMachine& machine, const std::string& tail) {
    machine.Run(tail, {std::nullopt, StandardOutput::Redirected});
    return machine.Output();
  }
  // Stops before the address, which differs between call sites; callers compare just this many
  // characters of the report.
  static std::string Failure(std::string_view message) {
    return "\r\n" + std::string(message) + " in module VEK      at address ";
  }

  fs::path previous_;
};

TEST_F(PictureTest, FailureTable) {
  // The header promises 64000 bytes and 30000 follow. The palette beside it is complete, so the
  // failure comes from the picture.
  Write("SHORT.PIC", Picture(64000, 30000));
  Write("SHORT.PAL", std::vector<std::uint8_t>(768, 1));
  struct Case {
    const char* tail;
    const char* message;
  };
  // The fourth character is skipped, so "PIC " and "PICX" both leave an empty name, while a bare
  // PIC fails earlier with another error. NINELETTR has nine letters, one more than a DOS base
  // name can have. The lower-case "short" is upper-cased and finds SHORT.PIC.
  const Case cases[] = {
      {" PIC", "Illegal function call"},  {" PIC ", "Bad file name"},
      {" PICX", "Bad file name"},         {" PIC NINELETTR", "Bad file name"},
      {" PIC MISSING", "File not found"}, {" PIC NODIR/SUNSET", "Path not found"},
      {" PIC short", "Bad file mode"},    {" PIC A:SUNSET", "Device unavailable"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tail);
    ScreenMachine machine;
    FillScreenOf(machine.Record(), 'x');
    const std::string report = Report(machine, c.tail);
    EXPECT_EQ(report.substr(0, Failure(c.message).size()), Failure(c.message)) << report;
    // The graphics screen was on, so the end brings the text mode back, cleared.
    EXPECT_EQ(machine.Record().mode, 3);
    EXPECT_EQ(machine.Screen(), "");
    EXPECT_EQ(machine.Cursor(), std::make_pair(1, 1));
  }
}

TEST_F(PictureTest, AdapterWithoutTheGraphicsModeFailsInTextMode) {
  for (AdapterClass adapter : {AdapterClass::Ega, AdapterClass::Cga, AdapterClass::Mono}) {
    SCOPED_TRACE(AdapterClassName(adapter));
    MachineSettings settings;
    settings.adapter = adapter;
    ScreenMachine machine(settings);
    FillScreenOf(machine.Record(), 'x');
    const std::string report = Report(machine, " PIC SUNSET");
    EXPECT_EQ(report.substr(0, Failure("Illegal function call").size()),
              Failure("Illegal function call"));
    EXPECT_NE(machine.Record().mode, 0x13);
    EXPECT_EQ(machine.Line(1), std::string(80, 'x'));  // never cleared
    // A missing palette file is created by a picture run, as a later test shows, so its absence
    // here tells that the run failed before that step.
    EXPECT_FALSE(fs::exists("SUNSET.PAL"));            // no file was opened
  }
}

TEST_F(PictureTest, PictureWithPaletteEndsOnAClearedTextScreen) {
  Write("SUNSET.PIC", Picture(64000, 64000));
  std::vector<std::uint8_t> palette(768);
  // The cast wraps at 256, so the 768 bytes run through 0 to 255 three times and include values
  // above 63.
  for (int i = 0; i < 768; ++i) palette[i] = static_cast<std::uint8_t>(i);
  Write("SUNSET.PAL", palette);
  ScreenMachine machine;
  FillScreenOf(machine.Record(), 'x');
  SetCursorOf(machine.Record(), 9, 9);
  machine.Key('q', 0x10);
  EXPECT_EQ(machine.Run(" pic sunset"), 0);
  // The picture waits for a key before it ends, and the run must take the queued one from the
  // buffer.
  EXPECT_EQ(machine.KeysWaiting(), 0u);
  EXPECT_EQ(machine.Record().mode, 3);
  EXPECT_EQ(machine.Screen(), "");
  EXPECT_EQ(machine.Cursor(), std::make_pair(1, 1));
  EXPECT_EQ(machine.Record().cursorShape, 0x0607);
}

TEST_F(PictureTest, MissingPaletteIsCreatedEmptyAndStays) {
  Write("SUNSET.PIC", Picture(64000, 64000));
  ScreenMachine machine;
  machine.Key('q', 0x10);
  machine.Run(" PIC sunset");
  ASSERT_TRUE(fs::exists("SUNSET.PAL"));
  EXPECT_EQ(fs::file_size("SUNSET.PAL"), 0u);
  // The first run used up its key, so the second needs its own. It now finds an existing palette
  // of 0 bytes and must still succeed.
  machine.Key('q', 0x10);
  EXPECT_EQ(machine.Run(" PIC SUNSET"), 0);
  EXPECT_EQ(fs::file_size("SUNSET.PAL"), 0u);
}

TEST_F(PictureTest, PictureFileIsNeverWritten) {
  // 65535 is the largest length the two header bytes can hold, and more than the 64000 used for
  // the other pictures.
  const std::vector<std::uint8_t> picture = Picture(65535, 65535);
  Write("BIG.PIC", picture);
  Write("BIG.PAL", std::vector<std::uint8_t>(900, 5));
  ScreenMachine machine;
  machine.Key('q', 0x10);
  EXPECT_EQ(machine.Run(" PIC BIG"), 0);
  std::ifstream in("BIG.PIC", std::ios::binary);
  std::vector<std::uint8_t> after((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(after, picture);
  // A palette longer than 768 bytes is accepted, and the run leaves its size as it was.
  EXPECT_EQ(fs::file_size("BIG.PAL"), 900u);
}

}  // namespace
}  // namespace vek::testing
