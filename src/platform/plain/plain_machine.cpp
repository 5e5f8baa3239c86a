/*
 * Opens a machine file with this process's input and output, then turns what the run does to the
 * screen into lines. The screen hooks only raise changed_, and console text written in graphics
 * mode is gathered byte by byte. Tell drains both, so it has to run before a call that may block
 * on input, and the destructor runs it a last time. Key requests go to the terminal's keys where
 * there are some, else to VirtualMachine.
 */
#include "platform/plain/plain_machine.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/host/display_choice.h"
#include "platform/host/write_all.h"
#include "platform/plain/plain_text.h"
#include "platform/terminal/open_terminal.h"

namespace vek {
namespace {

constexpr std::string_view kPressAKey = "[press a key]";

// A failed fstat, as on a closed descriptor, counts as redirected. A true answer does not prove a
// terminal, since /dev/null is a character device too; KeysOfTheTerminal makes the closer check.
bool IsCharacterDevice(int fd) {
  struct stat status {};
  return fstat(fd, &status) == 0 && S_ISCHR(status.st_mode);
}

// The terminal's keyboard when standard input is the terminal; none otherwise.
std::unique_ptr<TerminalKeys> KeysOfTheTerminal(std::uint32_t pollRatePerSecond) {
  const int terminal = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (terminal < 0) return nullptr;
  if (!SameTerminal(STDIN_FILENO, terminal)) {
    close(terminal);
    return nullptr;
  }
  // Read without blocking, as the terminal back end reads it: a read after a poll finds
  // nothing, rather than waiting, when another program took the bytes first.
  const int input = open("/dev/tty", O_RDONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  // No TerminalKeys owns the first descriptor yet, so each early return closes it here; once
  // built, the object closes both.
  if (input < 0) {
    close(terminal);
    return nullptr;
  }
  return std::make_unique<TerminalKeys>(input, terminal, pollRatePerSecond);
}

}  // namespace

std::unique_ptr<Machine> OpenPlainMachine(std::string_view commandLine,
                                          const PlatformSettings& settings) {
  MachineFile file = MachineFile::OpenForRun(ChosenMachineFile(settings), {}, WhenMissing::PowerOn);
  const StandardInput input =
      IsCharacterDevice(STDIN_FILENO) ? StandardInput::Console : StandardInput::Redirected;
  std::unique_ptr<TerminalKeys> keys;
  // keys stays null for redirected input and for a console that is not this terminal, and the key
  // methods below then fall back to VirtualMachine.
  if (input == StandardInput::Console) keys = KeysOfTheTerminal(settings.pollRatePerSecond);
  return std::make_unique<PlainMachine>(std::move(file), commandLine, input, STDOUT_FILENO,
                                        std::move(keys), settings.pollRatePerSecond);
}

// The base is built first, so Record() can be read for told_. The screen the file already holds
// counts as told, and a continued run tells only what it changes.
PlainMachine::PlainMachine(MachineFile file, std::string_view commandLine, StandardInput input,
                           int out, std::unique_ptr<TerminalKeys> keys,
                           std::uint32_t pollRatePerSecond)
    : VirtualMachine(std::move(file), commandLine, input, StandardOutput::Console, true),
      out_(out),
      inputRedirected_(input == StandardInput::Redirected),
      keys_(std::move(keys)),
      told_(ScreenRows(Record())) {
  SetPollRate(pollRatePerSecond);
}

// Runs while the members and the base still exist, which Tell needs for Record() and out_.
PlainMachine::~PlainMachine() { Tell(Moment::End); }

// ---- what is told ----

void PlainMachine::ModeSet(bool) {
  pictureTold_ = false;
  changed_ = true;
}

// Gathers in a fixed order: screen rows or picture, graphics text, then the prompt, so the prompt
// is the last line before the wait.
void PlainMachine::Tell(Moment moment) {
  std::vector<std::string> lines;
  if (changed_) {
    changed_ = false;
    if (!InGraphics()) {
      std::vector<std::string> rows = ScreenRows(Record());
      // The bottom row is left out of the scrolling window: with 25 rows, rows 0 to 23 may match
      // text that moved up, and row 24 is compared only in place. told_ is not touched in graphics
      // mode, so text that is back unchanged after a picture is not told again.
      lines = ChangedLines(told_, rows, Record().rows - 1);
      told_ = std::move(rows);
    } else if (!pictureTold_ && !LastOpenedFile().empty()) {
      // The file the picture was read from names it.
      lines.push_back("[picture " + PictureName(LastOpenedFile()) + "]");
      // Holds until the next ModeSet, so later frames in the same mode do not repeat the name.
      pictureTold_ = true;
    }
  }
  // A line with no line end yet, such as a question awaiting its answer, must be told before the
  // wait; text that follows starts a new line.
  if (!graphicsLine_.empty()) {
    graphicsLines_.push_back(std::move(graphicsLine_));
    graphicsLine_.clear();
  }
  for (const std::string& line : graphicsLines_) {
    std::string readable = ReadableLine(line);
    if (!readable.empty()) lines.push_back(std::move(readable));
  }
  graphicsLines_.clear();
  // Anything told makes the prompt due again. A program polling an unchanged screen gets one
  // prompt, not one for each poll.
  if (!lines.empty()) waitTold_ = false;
  if (moment == Moment::Wait && !waitTold_) {
    lines.emplace_back(kPressAKey);
    waitTold_ = true;
  }
  Write(lines);
}

// The open line carries over between calls, as text may come one byte at a time. For "AB\r\nCD"
// the CR closes AB and the LF finds nothing open, so empty lines vanish. The unsigned cast keeps
// codes from 0x80 up, which a signed char would make negative and drop as control bytes.
void PlainMachine::NoteGraphicsText(std::string_view bytes) {
  for (const char c : bytes) {
    if (c == '\r' || c == '\n') {
      if (!graphicsLine_.empty()) graphicsLines_.push_back(std::move(graphicsLine_));
      graphicsLine_.clear();
    } else if (static_cast<unsigned char>(c) >= 0x20) {
      graphicsLine_ += c;
    }
  }
}

void PlainMachine::Write(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) {
    text += line;
    text += '\n';
  }
  // A reader that has gone takes nothing, as a refused write on the PC's output is dropped.
  if (!text.empty()) WriteAll(out_, text.data(), text.size(), WhenFull::Wait);
}

// ---- the console ----

void PlainMachine::DirectConsoleOutput(std::uint8_t byte) {
  // Only graphics mode needs this copy; in text mode Tell reads the characters back from the
  // screen rows.
  if (InGraphics()) NoteGraphicsText(std::string_view(reinterpret_cast<const char*>(&byte), 1));
  VirtualMachine::DirectConsoleOutput(byte);
}

bool PlainMachine::WriteStandardOutput(std::string_view bytes) {
  if (InGraphics()) NoteGraphicsText(bytes);
  return VirtualMachine::WriteStandardOutput(bytes);
}

// ---- the keys: each wait told first ----

std::optional<std::uint8_t> PlainMachine::ReadStandardInput() {
  // A console's read is ReadKey's, which tells the wait itself.
  if (inputRedirected_) Tell(Moment::Wait);
  return VirtualMachine::ReadStandardInput();
}

void PlainMachine::DiscardKeysAndWait() {
  Tell(Moment::Wait);
  if (keys_) return keys_->DiscardKeysAndWait();
  VirtualMachine::DiscardKeysAndWait();
}

bool PlainMachine::KeyWaiting(KeyboardServices services) {
  // Skips the work of Tell on repeated polls once the prompt is out and the screen is unchanged.
  if (changed_ || !waitTold_) Tell(Moment::Wait);
  if (!keys_) return VirtualMachine::KeyWaiting(services);
  // Noted in the machine file once a run, at the first poll.
  if (!polled_) File().NoteKeyWait();
  polled_ = true;
  CountKeyboardPoll();
  return keys_->KeyWaiting(services);
}

// Counts only the requests that were really made: if a key ends a batch of 500 after 120, 120 are
// counted and returned.
std::uint64_t PlainMachine::RepeatKeyWaiting(KeyboardServices services, std::uint64_t limit) {
  if (!keys_) return VirtualMachine::RepeatKeyWaiting(services, limit);
  const std::uint64_t made = keys_->RepeatKeyWaiting(limit);
  CountKeyboardPolls(made);
  return made;
}

KeyCode PlainMachine::ReadKey(KeyboardServices services) {
  Tell(Moment::Wait);
  if (!keys_) return VirtualMachine::ReadKey(services);
  return keys_->ReadKey(services);
}

}  // namespace vek
