// A machine file whose header is right but whose state is anything at all: every command still
// runs to its end without touching memory outside the machine.
#include <gtest/gtest.h>

#include <random>

#include "screen_fixture.h"

namespace vek::testing {
namespace {

TEST(DamagedState, EveryCommandEndsOnRandomMachineState) {
  std::mt19937 random(20261220);
  const MachineRecord pristine = VirtualMachine::CreateInMemory()->Record();
  const char* tails[] = {" HL",       " FILL", " MSG x", " STA s", " CEN ab",
                         " CTXT 3 a", " HOME", "",       " PIC A", " PAL 1 3F0000",
                         " DLY 1",    " KEY",  " ZORP"};
  for (int round = 0; round < 60; ++round) {
    auto record = std::make_unique<MachineRecord>(pristine);
    // Everything after the header and the settings may be damaged.
    auto* bytes = reinterpret_cast<std::uint8_t*>(record.get());
    const std::size_t first = offsetof(MachineRecord, mode);
    const std::size_t last = offsetof(MachineRecord, textBuffer);
    for (std::size_t i = first; i < last; ++i) bytes[i] = static_cast<std::uint8_t>(random());
    for (const char* tail : tails) {
      SCOPED_TRACE(::testing::Message() << "round " << round << " tail '" << tail << "'");
      auto machine = VirtualMachine::CreateInMemory({}, tail, {std::string("k")});
      machine->Record() = *record;
      EXPECT_EQ(RunProgram(*machine), 0);
    }
  }
}

}  // namespace
}  // namespace vek::testing
