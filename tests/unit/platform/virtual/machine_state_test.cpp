// The PC's state in a machine file is checked once, when the file opens: a state the rules could
// never have left (an impossible geometry, a page outside display memory, a cursor off the
// screen) is refused with one line and the file stays as it was, while every state the rules do
// leave opens.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/pc/bios_data.h"
#include "platform/pc/video_modes.h"
#include "platform/virtual/machine_file.h"
#include "platform/virtual/virtual_machine.h"
#include "temporary_directory.h"

namespace vek {
namespace {

std::string Bytes(const MachineRecord& record) {
  return std::string(reinterpret_cast<const char*>(&record), sizeof record);
}

std::span<const std::uint8_t> Span(const std::string& bytes) {
  return {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()};
}

class MachineStateTest : public TemporaryDirectoryTest {
 protected:
  void SetUp() override {
    TemporaryDirectoryTest::SetUp();
    path_ = directory_ + "/machine";
  }

  std::string Contents() const {
    std::ifstream in(path_, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  // Private, as vek makes a machine file.
  void Write(const std::string& bytes) const {
    std::ofstream(path_, std::ios::binary) << bytes;
    chmod(path_.c_str(), 0600);
  }

  std::string path_;
};

struct DamageCase {
  const char* name;
  std::function<void(MachineRecord&)> damage;
  const char* why;  // a part of the refusal
};

TEST_F(MachineStateTest, ImpossibleStatesAreRefusedAtTheOpenAndLeftAlone) {
  const std::vector<DamageCase> cases = {
      // The damaged file of the fuzz run: the 256-colour mode with a text geometry it cannot
      // have, which made the graphics scroll move memory outside the frame buffer.
      {"graphics with 200 rows", [](MachineRecord& r) { r.mode = 0x13, r.rows = 200; }, "80x200"},
      {"graphics with 255 columns", [](MachineRecord& r) { r.mode = 0x13, r.columns = 255; },
       "255x25"},
      {"graphics on page 3", [](MachineRecord& r) { r.mode = 0x13, r.columns = 40, r.page = 3; },
       "page 3"},
      {"unknown adapter", [](MachineRecord& r) { r.adapter = 9; }, "unknown adapter class 9"},
      {"mode the adapter lacks", [](MachineRecord& r) { r.mode = 0x13, r.adapter = 2; },
       "mode 19 on a ega adapter"},
      {"graphics mode outside the emulation", [](MachineRecord& r) { r.mode = 0x12; }, "mode 18"},
      {"text columns", [](MachineRecord& r) { r.columns = 132; }, "132 columns"},
      {"text rows", [](MachineRecord& r) { r.rows = 60; }, "60 rows"},
      {"character height", [](MachineRecord& r) { r.characterHeight = 0; }, "0 scan lines"},
      {"page size", [](MachineRecord& r) { r.pageBytes = 1; }, "pages of 1 bytes"},
      {"page past display memory", [](MachineRecord& r) { r.page = 8; }, "page 8"},
      {"page of a tall mode past display memory",
       [](MachineRecord& r) {
         r.rows = 50, r.characterHeight = 8, r.pageBytes = TextPageBytes(80, 50), r.page = 4;
       },
       "page 4"},
      {"scan-line selection", [](MachineRecord& r) { r.scanLineSelect = 7; }, "selection 7"},
      {"colour-table port phase", [](MachineRecord& r) { r.dacWritePhase = 3; }, "phase 3"},
      {"cursor below the screen", [](MachineRecord& r) { r.biosData[kBiosCursorWords + 1] = 25; },
       "row 26"},
      {"cursor past the pending wrap", [](MachineRecord& r) { r.biosData[kBiosCursorWords] = 81; },
       "column 82"},
      {"settings", [](MachineRecord& r) { r.startRows = 30; }, "its settings"},
  };
  const auto pristine = std::make_unique<MachineRecord>();
  PowerOn(*pristine, {});
  for (const DamageCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto record = std::make_unique<MachineRecord>(*pristine);
    c.damage(*record);
    const std::string bytes = Bytes(*record);
    Write(bytes);
    for (int way = 0; way < 3; ++way) {
      SCOPED_TRACE(way);
      try {
        if (way == 0) MachineFile::OpenForRun(path_);
        if (way == 1) MachineFile::OpenReadOnly(path_);
        if (way == 2) VirtualMachine::OpenForRun(path_, " FILL", 0);
        ADD_FAILURE() << "not refused";
      } catch (const HostError& error) {
        const std::string message = error.what();
        EXPECT_EQ(message.rfind(path_ + ": not a usable vek machine file", 0), 0u) << message;
        EXPECT_NE(message.find("impossible state"), std::string::npos) << message;
        EXPECT_NE(message.find(c.why), std::string::npos) << message;
        EXPECT_EQ(message.find('\n'), std::string::npos);
        // The check on bytes in memory is the open's own.
        const auto problem = MachineFileProblem(Span(bytes));
        ASSERT_TRUE(problem.has_value());
        EXPECT_EQ(path_ + ": " + *problem, message);
      }
    }
    EXPECT_EQ(Contents(), bytes);
  }
}

TEST_F(MachineStateTest, TheOtherRefusalsAreTheOpensToo) {
  const auto record = std::make_unique<MachineRecord>();
  PowerOn(*record, {});
  std::string bytes = Bytes(*record);
  EXPECT_EQ(MachineFileProblem(Span(bytes)), std::nullopt);
  EXPECT_NE(MachineFileProblem(Span(bytes.substr(0, 100)))
                ->find("it is 100 bytes long, and a machine file is"),
            std::string::npos);
  bytes[0] = 'X';
  EXPECT_NE(MachineFileProblem(Span(bytes))->find("does not begin with a machine file's mark"),
            std::string::npos);
  record->keyTail = record->keyHead + kKeyboardRingKeys + 1;
  EXPECT_NE(MachineFileProblem(Span(Bytes(*record)))->find("keyboard buffer"), std::string::npos);
}

// The open reads: a file it accepts is byte for byte what it was, whichever way it was opened.
TEST_F(MachineStateTest, OpeningAnAcceptedFileChangesNoByte) {
  auto vm = VirtualMachine::CreateInMemory();
  vm->SetMode(0x13);
  vm->Teletype('A');
  vm->OutByte(kPortDacWriteIndex, 9);
  vm->OutByte(kPortDacData, 1);  // a triple begun: the port's phase is kept
  vm->File().PushKey({'k', 0x25});
  const std::string bytes = Bytes(vm->Record());
  Write(bytes);
  chmod(path_.c_str(), 0600);
  { MachineFile run = MachineFile::OpenForRun(path_); }
  { MachineFile monitor = MachineFile::OpenReadOnly(path_); }
  { MachineFile keyboard = MachineFile::OpenForKeyboard(path_); }
  EXPECT_EQ(Contents(), bytes);
}

// Whatever the rules do, starting from any power-on, the record stays a state the open accepts:
// the check never refuses a machine that a program left behind.
TEST(MachineState, EveryStateTheRulesLeaveOpens) {
  std::mt19937 random(20261221);
  for (AdapterClass adapter : {AdapterClass::Vga, AdapterClass::Mcga, AdapterClass::Ega,
                               AdapterClass::Cga, AdapterClass::Mono}) {
    for (int columns : {40, 80}) {
      for (int rows : {25, 43, 50}) {
        MachineSettings settings;
        settings.adapter = adapter;
        settings.startColumns = static_cast<std::uint8_t>(columns);
        settings.startRows = static_cast<std::uint8_t>(rows);
        if (CheckSettings(settings)) continue;
        SCOPED_TRACE(std::string(AdapterClassName(adapter)) + " " + std::to_string(columns) + "x" +
                     std::to_string(rows));
        auto vm = VirtualMachine::CreateInMemory(settings);
        ASSERT_EQ(RecordProblem(vm->Record()), std::nullopt);
        for (int step = 0; step < 400; ++step) {
          const MachineRecord& r = vm->Record();
          switch (random() % 8) {
            case 0:
              vm->SetMode(static_cast<std::uint8_t>(random() % 0x14 | (random() % 2) * 0x80));
              break;
            case 1:
              vm->SelectScanLines(static_cast<std::uint8_t>(random() % 4));
              break;
            case 2:
              vm->LoadFont8x8();
              break;
            case 3:
              vm->SetCursorPosition(0, static_cast<std::uint8_t>(random() % r.rows),
                                    static_cast<std::uint8_t>(random() % (r.columns + 1)));
              break;
            case 4:
              vm->Teletype(static_cast<std::uint8_t>("\r\n\b\aAB"[random() % 6]));
              break;
            case 5:
              vm->ScrollUp(static_cast<std::uint8_t>(random() % 3), 0x07, 0, 0, 255, 255);
              break;
            case 6:
              vm->OutByte(random() % 2 ? kPortDacWriteIndex : kPortDacData,
                          static_cast<std::uint8_t>(random()));
              break;
            default:
              vm->WriteCharacter(0, 'x', 0x1F, static_cast<std::uint16_t>(random() % 100));
              break;
          }
          const auto problem = RecordProblem(vm->Record());
          ASSERT_EQ(problem, std::nullopt) << "after step " << step;
        }
      }
    }
  }
}

// The rules on a record that was never checked (in memory) keep to display memory as well: the
// graphics scroll stays on the frame's 40x25 cells whatever the record says its geometry is.
TEST(MachineState, GraphicsScrollKeepsToTheFrame) {
  auto vm = VirtualMachine::CreateInMemory();
  vm->SetMode(0x13);
  MachineRecord& r = vm->Record();
  for (int y = 0; y < 200; ++y) std::memset(&r.frameSegment[y * 320], y / 8 + 1, 320);
  std::memset(&r.frameSegment[64000], 0xAB, kFrameSegmentBytes - 64000);
  r.rows = 200;
  r.columns = 255;
  vm->ScrollUp(1, 0, 0, 0, 255, 255);
  EXPECT_EQ(r.frameSegment[0], 2);                   // row 1 came up
  EXPECT_EQ(r.frameSegment[23 * 8 * 320], 25);       // the last row came up
  EXPECT_EQ(r.frameSegment[24 * 8 * 320 + 319], 0);  // and left a blank
  EXPECT_EQ(r.frameSegment[64000], 0xAB);            // memory past the frame is untouched
  EXPECT_EQ(r.frameSegment[kFrameSegmentBytes - 1], 0xAB);
}

}  // namespace
}  // namespace vek
