#include "platform/virtual/virtual_machine.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>

#include "platform/host/write_all.h"
#include "platform/pc/keys.h"

namespace vek {
namespace {

bool IsCharacterDevice(int fd) {
  struct stat status {};
  return fstat(fd, &status) == 0 && S_ISCHR(status.st_mode);
}

}  // namespace

// ---- construction ----

std::unique_ptr<VirtualMachine> VirtualMachine::InMemoryMachine(MachineFile file,
                                                                std::string_view commandLine,
                                                                InMemoryStreams streams) {
  const StandardInput input = streams.input ? StandardInput::Redirected : StandardInput::Console;
  std::unique_ptr<VirtualMachine> machine(
      new VirtualMachine(std::move(file), commandLine, input, streams.output, false));
  if (streams.input) machine->redirectedInput_ = std::move(*streams.input);
  return machine;
}

std::unique_ptr<VirtualMachine> VirtualMachine::CreateInMemory(const MachineSettings& settings,
                                                               std::string_view commandLine,
                                                               InMemoryStreams streams) {
  return InMemoryMachine(MachineFile::InMemory(settings), commandLine, std::move(streams));
}

std::unique_ptr<VirtualMachine> VirtualMachine::CreateOnRecord(MachineRecord& record,
                                                               std::string_view commandLine,
                                                               InMemoryStreams streams) {
  return InMemoryMachine(MachineFile::OnRecord(record), commandLine, std::move(streams));
}

std::unique_ptr<VirtualMachine> VirtualMachine::CreateInMemoryFrom(const MachineRecord& state,
                                                                   std::string_view commandLine,
                                                                   InMemoryStreams streams) {
  return InMemoryMachine(MachineFile::InMemoryFrom(state), commandLine, std::move(streams));
}

std::unique_ptr<VirtualMachine> VirtualMachine::OpenForRun(const std::string& path,
                                                           std::string_view commandLine,
                                                           std::uint32_t pollRatePerSecond,
                                                           WhenMissing whenMissing,
                                                           OutputText outputText) {
  MachineFile file = MachineFile::OpenForRun(path, {}, whenMissing);
  std::unique_ptr<VirtualMachine> machine(new VirtualMachine(
      std::move(file), commandLine, std::nullopt, std::nullopt, true, outputText));
  machine->SetPollRate(pollRatePerSecond);
  return machine;
}

VirtualMachine::VirtualMachine(MachineFile file, std::string_view commandLine,
                               std::optional<StandardInput> input,
                               std::optional<StandardOutput> output, bool hostHandles,
                               OutputText outputText)
    : HostedDos(file.Record(), commandLine,
                hostHandles ? HostHandles{STDIN_FILENO, STDOUT_FILENO, outputText} : HostHandles{}),
      file_(std::move(file)),
      input_(input),
      output_(output),
      hostHandles_(hostHandles) {}

VirtualMachine::~VirtualMachine() {
  CloseFiles();
  // The output is out before the machine file is given back to the next run.
  FlushOutput();
}

void VirtualMachine::SetPollRate(std::uint32_t perSecond) { pacer_.SetRate(perSecond); }

StandardInput VirtualMachine::Input() {
  if (!input_) {
    input_ = IsCharacterDevice(STDIN_FILENO) ? StandardInput::Console : StandardInput::Redirected;
  }
  return *input_;
}

StandardOutput VirtualMachine::Output() {
  if (!output_) {
    output_ =
        IsCharacterDevice(STDOUT_FILENO) ? StandardOutput::Console : StandardOutput::Redirected;
  }
  return *output_;
}

// ---- DOS ----

DeviceInformation VirtualMachine::GetDeviceInformation(int handle) {
  // The standard handles are examined once (a character device is the console) and cannot
  // change during the run: every answer is what was seen then, without asking the host again.
  if (handle == 0 || handle == 1) {
    const bool console =
        handle == 0 ? Input() == StandardInput::Console : Output() == StandardOutput::Console;
    if (!console) return {};
    return {true, true, true};
  }
  return HostFiles::Describe(handle, HostFiles::CharacterDevices::AreTheConsole);
}

// The console has no cooked mode to leave.
void VirtualMachine::SetDeviceRaw(int) {}

bool VirtualMachine::StandardOutputIsConsole() { return Output() == StandardOutput::Console; }

bool VirtualMachine::WriteStandardOutput(std::string_view bytes) {
  switch (Output()) {
    case StandardOutput::Console:
      for (unsigned char byte : bytes) Teletype(byte);
      return true;
    case StandardOutput::Refusing:
      return false;
    case StandardOutput::Redirected:
      break;
  }
  if (!hostHandles_) {
    redirectedOutput_ += bytes;
    ++redirectedWrites_;
    return true;
  }
  // Gathered and written before the next wait, file request or the end of the run; a refused
  // write is dropped there, unreported, as the program drops a refused write.
  GatherOutput(bytes);
  return true;
}

std::optional<std::uint8_t> VirtualMachine::ReadStandardInput() {
  FlushOutput();
  if (Input() == StandardInput::Console) {
    // Reading the console device takes a typed key.
    return ReadKey(Record().enhancedKeyboard ? KeyboardServices::Enhanced
                                             : KeyboardServices::Standard)
        .character;
  }
  if (!hostHandles_) {
    if (inputPosition_ >= redirectedInput_.size()) return std::nullopt;
    return static_cast<std::uint8_t>(redirectedInput_[inputPosition_++]);
  }
  return ReadRedirectedInput();
}

void VirtualMachine::DiscardKeysAndWait() {
  FlushOutput();
  if (Input() == StandardInput::Redirected) {
    // DOS reads the key from standard input, wherever that is.
    ReadStandardInput();
    return;
  }
  TellKeyWait();
  file_.DiscardKeys();
  file_.WaitForKey();
  file_.TakeKey();
}

// ---- keyboard BIOS ----

std::optional<KeyCode> VirtualMachine::HeadKeyFor(KeyboardServices services) {
  for (;;) {
    const auto key = file_.PeekKey();
    if (!key || services == KeyboardServices::Enhanced) return key;
    if (auto standard = ForStandardServices(*key)) return standard;
    file_.TakeKey();
  }
}

void VirtualMachine::BeginPolling() {
  file_.NoteKeyWait();
  polled_ = true;
  TellKeyWait();
}

void VirtualMachine::TellKeyWait() {
  if (keyWaitNotice_.empty()) return;
  // Unreported when it cannot be written, as any refused write.
  keyWaitNotice_ += '\n';
  (void)WriteAll(STDERR_FILENO, keyWaitNotice_.data(), keyWaitNotice_.size());
  keyWaitNotice_.clear();
}

bool VirtualMachine::KeyWaiting(KeyboardServices services) {
  FlushOutput();
  // A run's polls are one wait for a key (KEY, DLY, a picture): a monitor sees it begin.
  if (!polled_) BeginPolling();
  CountKeyboardPoll();
  pacer_.Pace();
  return HeadKeyFor(services).has_value();
}

// A futex sleep until the last request's time or a key's push, the requests counted every
// counting interval as they fall due, so a monitor sees the count move (and the run asleep for a
// key meanwhile).
std::uint64_t VirtualMachine::RepeatKeyWaiting(KeyboardServices services, std::uint64_t limit) {
  // A key already there is the caller's next request's to find: no request that found nothing is
  // stood for before it, however long ago the last one was (a run the host held back).
  if (!pacer_.Paced() || limit == 0 || HeadKeyFor(services).has_value()) return 0;
  constexpr auto kCountingInterval = std::chrono::milliseconds(200);
  FlushOutput();
  if (!polled_) BeginPolling();
  const auto end = pacer_.WaitEnd(PollPacer::Clock::now(), limit);
  std::uint64_t made = 0;
  bool keyCame = false;
  while (!keyCame && made < limit) {
    const auto until = std::min(end, PollPacer::Clock::now() + kCountingInterval);
    keyCame = file_.SleepForKeyUntil(until, [&] { return HeadKeyFor(services).has_value(); });
    const std::uint64_t due = pacer_.TakeWaited(PollPacer::Clock::now(), limit - made);
    CountKeyboardPolls(due);
    made += due;
  }
  return made;
}

KeyCode VirtualMachine::ReadKey(KeyboardServices services) {
  FlushOutput();
  TellKeyWait();
  for (;;) {
    file_.WaitForKey();
    if (const auto key = HeadKeyFor(services)) {
      file_.TakeKey();
      return *key;
    }
  }
}

}  // namespace vek
