#include "platform/plain/terminal_keys.h"

#include "platform/terminal/terminal_session.h"

namespace vek {

TerminalKeys::TerminalKeys(int terminalInput, int terminalOutput, std::uint32_t pollRatePerSecond)
    : link_(
          TerminalEndpoints{
              .terminalInput = terminalInput,
              .terminalOutput = terminalOutput,
              .closeTerminal = true,
          },
          /*escapeTimeoutMs=*/30),
      pacer_(pollRatePerSecond) {
  link_.Session().InstallHandlers();
}

TerminalKeys::~TerminalKeys() {
  link_.LeaveRaw();
  link_.Session().RemoveHandlers();
}

// Paced, a request costs a system call only where the pacer would sleep anyway: the sleep is a
// wait for the terminal's input that a key ends early, and the requests between two sleeps
// answer from the keys read already. Unpaced, every request looks.
bool TerminalKeys::KeyWaiting(KeyboardServices services) {
  link_.EnterRaw();
  const auto due = pacer_.Due(TerminalLink::Clock::now());
  if (link_.Incomplete()) link_.TakeInputs();
  link_.DropUndeliverable(services);
  if (link_.HasKey()) return true;
  if (due) {
    if (!link_.WaitForInput(*due) && !link_.Incomplete()) return false;
    lookAtTerminal_ = true;
  } else if (!lookAtTerminal_ && !link_.Incomplete()) {
    return false;
  }
  lookAtTerminal_ = !pacer_.Paced();
  link_.FillKeys(services);
  return link_.HasKey();
}

std::uint64_t TerminalKeys::RepeatKeyWaiting(std::uint64_t limit) {
  if (!pacer_.Paced() || limit == 0 || lookAtTerminal_ || !link_.Raw() || link_.Incomplete() ||
      link_.HasKey() || TerminalSession::Resumed()) {
    return 0;
  }
  const auto end = pacer_.WaitEnd(TerminalLink::Clock::now(), limit);
  if (link_.WaitForInput(end)) lookAtTerminal_ = true;
  return pacer_.TakeWaited(TerminalLink::Clock::now(), limit);
}

KeyCode TerminalKeys::ReadKey(KeyboardServices services) {
  link_.EnterRaw();
  for (;;) {
    link_.FillKeys(services);
    if (link_.HasKey()) return link_.TakeKey(services);
    link_.WaitForKey();
  }
}

void TerminalKeys::DiscardKeysAndWait() {
  link_.EnterRaw();
  link_.DiscardInput();
  ReadKey(KeyboardServices::Enhanced);
}

}  // namespace vek
