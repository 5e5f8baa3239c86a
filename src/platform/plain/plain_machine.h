// PlainMachine: the PC in a machine file, presented as plain text.
//
// The PC is a machine file's (VirtualMachine): every rule holds, and later runs continue where
// the last left off. What this run changed on the PC screen goes to standard output as whole
// lines in reading order (plain_text.h), in UTF-8, with no escape sequence and no carriage
// return, before each wait for a key and at the end: `[picture NAME]` for a picture, the text
// written over it, and `[press a key]` once for each wait. Standard output is the console of
// this PC (its text is what these lines tell), and the keys come from the terminal when standard
// input is the terminal, else from the redirected input or the machine's own keyboard, as on a
// machine file. It decides no rule of the PC: it compares the screen with what it told last.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host/platform_settings.h"
#include "platform/plain/terminal_keys.h"
#include "platform/virtual/virtual_machine.h"

namespace vek {

// The plain presentation of this process's run: its machine file is VEK_PLAIN_MACHINE's, else
// the user's default one, created powered on when missing. Throws HostError.
std::unique_ptr<Machine> OpenPlainMachine(std::string_view commandLine,
                                          const PlatformSettings& settings);

class PlainMachine final : public VirtualMachine {
 public:
  // A run on `file` whose lines go to `out` (standard output); `keys` the terminal's keyboard,
  // or none for the machine's own.
  PlainMachine(MachineFile file, std::string_view commandLine, StandardInput input, int out,
               std::unique_ptr<TerminalKeys> keys, std::uint32_t pollRatePerSecond);
  ~PlainMachine() override;

  void DirectConsoleOutput(std::uint8_t byte) override;
  bool WriteStandardOutput(std::string_view bytes) override;
  std::optional<std::uint8_t> ReadStandardInput() override;
  void DiscardKeysAndWait() override;
  bool KeyWaiting(KeyboardServices services) override;
  std::uint64_t RepeatKeyWaiting(KeyboardServices services, std::uint64_t limit) override;
  KeyCode ReadKey(KeyboardServices services) override;

 private:
  enum class Moment : std::uint8_t { Wait, End };

  void TextStored(std::size_t, std::size_t) override { changed_ = true; }
  void TextScrolled(int, std::uint8_t, int, int, int, int) override { changed_ = true; }
  void ModeSet(bool) override;
  void FrameChanged() override { changed_ = true; }

  // What changed since the last time is told; before a wait, `[press a key]` once for it.
  void Tell(Moment moment);
  // The text written through the console in the 256-colour mode (a failure report over a
  // picture), where the screen holds it as pixels: its lines as they come.
  void NoteGraphicsText(std::string_view bytes);
  void Write(const std::vector<std::string>& lines);

  int out_;
  bool inputRedirected_;
  std::unique_ptr<TerminalKeys> keys_;      // none: the machine's own keyboard
  bool polled_ = false;                     // the run has asked for the keyboard's status
  std::vector<std::string> told_;           // the text rows as last told
  bool changed_ = false;                    // the screen changed since it was last told
  bool pictureTold_ = false;                // the picture of this graphics mode was told
  bool waitTold_ = false;                   // this wait was told (nothing was told since)
  std::vector<std::string> graphicsLines_;  // graphics-mode text not told yet
  std::string graphicsLine_;                // its line still open
};

}  // namespace vek
