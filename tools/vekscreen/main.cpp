// vekscreen: the monitor and keyboard of a virtual machine.
//
// The reading commands (show, attrs, cursor, state, palette, frame, png, watch) map the machine
// file read-only and never wait for a run, like a monitor on a running PC. key and type push into
// the keyboard ring, waiting only for room in it. init, goto and echo act like programs: they
// take the run lock, so they wait for a running program to end.
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "monitor.h"
#include "platform/cp437.h"
#include "platform/display_choice.h"
#include "platform/keys.h"
#include "platform/standard_handles.h"
#include "platform/machine_file.h"
#include "platform/virtual_machine.h"

namespace vek::tools {
namespace {

constexpr std::string_view kUsage =
    "usage: vekscreen [--display PATH] COMMAND ...\n"
    "commands:\n"
    "  init [--adapter vga|mcga|ega|cga|mono] [--columns 80|40] [--rows 25|43|50]\n"
    "       [--dos X.Y] [--enhanced-keyboard|--plain-keyboard]   power the machine on afresh\n"
    "  show                 the text screen as UTF-8\n"
    "  attrs                the attribute of each cell in hexadecimal\n"
    "  cursor               ROW COLUMN of the cursor of the visible page\n"
    "  goto ROW COLUMN      set that cursor\n"
    "  echo [TEXT ...]      the text and a line end through the DOS console\n"
    "  key KEY ...          push keys (Enter, F1, Alt-X, Ctrl-Break, a, CC:SS ...)\n"
    "  type TEXT            push the keys that type TEXT\n"
    "  state                the machine's state as one JSON object\n"
    "  palette              the 256 colour-table entries: INDEX RED GREEN BLUE\n"
    "  frame                the 64,000 visible frame-buffer bytes, raw\n"
    "  png FILE [--scale N] a screenshot\n"
    "  watch                a live view; typed keys go to the machine\n";

// A mistake in the command line or a refused request: one line on stderr, exit 1.
struct UsageError {
  std::string message;
};

[[noreturn]] void Refuse(std::string message) { throw UsageError{std::move(message)}; }

using Arguments = std::span<const std::string>;

void ExpectNoArguments(std::string_view command, Arguments arguments) {
  if (!arguments.empty()) {
    Refuse(std::string(command) + " takes no arguments (got \"" + PrintableText(arguments[0]) +
           "\")");
  }
}

std::optional<int> ParseWholeNumber(std::string_view text) {
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
    return std::nullopt;
  }
  return value;
}

// "6.22" is 6 and 22, "3.3" is 3 and 30 (DOS 3.30), "5.0" is 5 and 0.
std::optional<DosVersion> ParseDosVersion(std::string_view text) {
  const auto dot = text.find('.');
  if (dot == std::string_view::npos) return std::nullopt;
  const std::string_view minorText = text.substr(dot + 1);
  const auto major = ParseWholeNumber(text.substr(0, dot));
  const auto minor = ParseWholeNumber(minorText);
  if (!major || !minor || minorText.size() > 2 || *major > 255) return std::nullopt;
  for (char c : minorText) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  const int hundredths = minorText.size() == 1 ? *minor * 10 : *minor;
  return DosVersion{static_cast<std::uint8_t>(*major), static_cast<std::uint8_t>(hundredths)};
}

// Output is gathered and written at once; a failed write is an error like any other.
void WriteOut(std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t written = write(STDOUT_FILENO, bytes.data() + done, bytes.size() - done);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) Refuse(std::string("cannot write the output: ") + std::strerror(errno));
    done += static_cast<std::size_t>(written);
  }
}

char HexDigit(int value) { return "0123456789ABCDEF"[value & 15]; }

std::string Hex2(std::uint8_t value) { return {HexDigit(value >> 4), HexDigit(value)}; }

// The cells of the visible page, row by row.
template <typename CellText>
std::string EachRow(const MachineRecord& r, CellText cellText) {
  std::string out;
  const std::size_t base = static_cast<std::size_t>(r.page) * r.pageBytes;
  for (int row = 0; row < r.rows; ++row) {
    for (int column = 0; column < r.columns; ++column) {
      const std::size_t offset = base + (static_cast<std::size_t>(row) * r.columns + column) * 2;
      if (offset + 1 < kTextBufferBytes) {
        cellText(r.textBuffer[offset], r.textBuffer[offset + 1], out);
      } else {
        cellText(0x00, 0x00, out);
      }
    }
    out += '\n';
  }
  return out;
}

int Show(const MachineFile& machine) {
  WriteOut(EachRow(machine.Record(), [](std::uint8_t character, std::uint8_t, std::string& out) {
    AppendCp437AsUtf8(character, out);
  }));
  return 0;
}

int Attrs(const MachineFile& machine) {
  WriteOut(EachRow(machine.Record(), [](std::uint8_t, std::uint8_t attribute, std::string& out) {
    out += Hex2(attribute);
  }));
  return 0;
}

std::pair<int, int> CursorOfVisiblePage(const MachineRecord& r) {
  const std::uint8_t* word = &r.biosData[kBiosCursorWords + 2 * (r.page & 7)];
  return {word[1] + 1, word[0] + 1};
}

int Cursor(const MachineFile& machine) {
  const auto [row, column] = CursorOfVisiblePage(machine.Record());
  WriteOut(std::to_string(row) + " " + std::to_string(column) + "\n");
  return 0;
}

std::string DosVersionText(const MachineRecord& r) {
  char text[16];
  std::snprintf(text, sizeof text, "%u.%02u", r.dosMajor, r.dosMinor);
  return text;
}

int State(const MachineFile& machine) {
  const MachineRecord& r = machine.Record();
  const auto [row, column] = CursorOfVisiblePage(r);
  char shape[8];
  std::snprintf(shape, sizeof shape, "0x%04X", r.cursorShape);
  std::string map;
  for (int i = 0; i < 16; ++i) map += (i ? "," : "") + std::to_string(r.paletteRegisters[i]);
  std::string json = "{\"mode\":\"0x" + Hex2(r.mode) + "\"";
  json += ",\"columns\":" + std::to_string(r.columns);
  json += ",\"rows\":" + std::to_string(r.rows);
  json += ",\"cursor\":{\"row\":" + std::to_string(row) + ",\"column\":" + std::to_string(column) +
          ",\"visible\":" + ((r.cursorShape & 0x2000) ? "false" : "true") + ",\"shape\":\"" +
          shape + "\"}";
  json += ",\"adapter\":\"" + std::string(AdapterClassName(static_cast<AdapterClass>(r.adapter))) +
          "\"";
  json += ",\"keysWaiting\":" + std::to_string(machine.KeysWaiting());
  json += ",\"keyboardPolls\":" + std::to_string(machine.KeyboardPolls());
  json += ",\"textColourMap\":[" + map + "]";
  json += ",\"border\":" + std::to_string(r.paletteRegisters[16]);
  json += ",\"bells\":" + std::to_string(machine.Bells());
  json += ",\"dos\":\"" + DosVersionText(r) + "\"}\n";
  WriteOut(json);
  return 0;
}

int Palette(const MachineFile& machine) {
  const MachineRecord& r = machine.Record();
  std::string out;
  for (int i = 0; i < 256; ++i) {
    out += std::to_string(i) + " " + std::to_string(r.dac[i][0]) + " " +
           std::to_string(r.dac[i][1]) + " " + std::to_string(r.dac[i][2]) + "\n";
  }
  WriteOut(out);
  return 0;
}

int Frame(const MachineFile& machine) {
  // Raw bytes on a terminal would act on it as control sequences.
  if (isatty(STDOUT_FILENO)) {
    Refuse("frame writes 64,000 raw bytes; send standard output to a file or a pipe");
  }
  WriteOut(std::string_view(reinterpret_cast<const char*>(machine.Record().frameSegment), 64000));
  return 0;
}

int Init(const std::string& path, Arguments arguments) {
  MachineSettings settings;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& option = arguments[i];
    auto value = [&]() -> const std::string& {
      if (i + 1 >= arguments.size()) Refuse("init: " + option + " needs a value");
      return arguments[++i];
    };
    if (option == "--adapter") {
      const auto adapter = ParseAdapterClass(value());
      if (!adapter) {
        Refuse("init: unknown adapter \"" + PrintableText(arguments[i]) +
               "\" (vga, mcga, ega, cga or mono)");
      }
      settings.adapter = *adapter;
    } else if (option == "--columns" || option == "--rows") {
      const auto number = ParseWholeNumber(value());
      if (!number || *number < 0 || *number > 255) {
        Refuse("init: " + option + " wants a number, not \"" + PrintableText(arguments[i]) + "\"");
      }
      (option == "--columns" ? settings.startColumns : settings.startRows) =
          static_cast<std::uint8_t>(*number);
    } else if (option == "--dos") {
      const auto version = ParseDosVersion(value());
      if (!version) {
        Refuse("init: \"" + PrintableText(arguments[i]) + "\" is not a DOS version like 6.22");
      }
      settings.dos = *version;
    } else if (option == "--enhanced-keyboard") {
      settings.keyboard = KeyboardKind::Enhanced;
    } else if (option == "--plain-keyboard") {
      settings.keyboard = KeyboardKind::Plain;
    } else {
      Refuse("init: unknown option \"" + PrintableText(option) + "\"");
    }
  }
  if (const auto problem = CheckSettings(settings)) Refuse("init: " + *problem);
  MachineFile::PowerOnFile(path, settings);
  return 0;
}

int Goto(const std::string& path, Arguments arguments) {
  if (arguments.size() != 2) Refuse("goto wants ROW COLUMN");
  const auto row = ParseWholeNumber(arguments[0]);
  const auto column = ParseWholeNumber(arguments[1]);
  if (!row || !column) Refuse("goto: ROW and COLUMN must be numbers");
  auto machine = VirtualMachine::OpenForRun(path, "", 0);
  const VideoMode mode = machine->GetMode();
  const MachineRecord& r = machine->Record();
  // A column one past the last is the pending wrap that a program may leave behind.
  if (*row < 1 || *row > r.rows || *column < 1 || *column > r.columns + 1) {
    Refuse("goto: the position must lie within rows 1 to " + std::to_string(r.rows) +
           " and columns 1 to " + std::to_string(r.columns + 1));
  }
  machine->WriteBiosData(kBiosCursorWords + 2 * mode.page, static_cast<std::uint8_t>(*column - 1));
  machine->WriteBiosData(kBiosCursorWords + 2 * mode.page + 1, static_cast<std::uint8_t>(*row - 1));
  return 0;
}

// Decodes one UTF-8 character from `text` at `i`; a malformed byte comes back as itself.
char32_t NextCharacter(std::string_view text, std::size_t& i) {
  const auto lead = static_cast<unsigned char>(text[i++]);
  const int length = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
  if (lead < 0x80 || length == 0 || i + length > text.size()) return lead;
  char32_t value = lead & (0x3F >> length);
  for (int k = 0; k < length; ++k) {
    const auto next = static_cast<unsigned char>(text[i + k]);
    if ((next & 0xC0) != 0x80) return lead;
    value = (value << 6) | (next & 0x3F);
  }
  i += length;
  return value;
}

// Text from the command line as code page 437 bytes: ASCII as it is, other characters by their
// CP437 glyph, '?' for those the code page lacks.
std::string ToCp437(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    const char32_t c = NextCharacter(text, i);
    if (c < 0x80) {
      out += static_cast<char>(c);
      continue;
    }
    char byte = '?';
    for (int code = 0x01; code <= 0xFF; ++code) {
      if ((code >= 0x80 || code < 0x20 || code == 0x7F) &&
          Cp437ToUnicode(static_cast<std::uint8_t>(code)) == c) {
        byte = static_cast<char>(code);
        break;
      }
    }
    out += byte;
  }
  return out;
}

std::string JoinWords(Arguments arguments) {
  std::string text;
  for (std::size_t i = 0; i < arguments.size(); ++i) text += (i ? " " : "") + arguments[i];
  return text;
}

int Echo(const std::string& path, Arguments arguments) {
  auto machine = VirtualMachine::OpenForRun(path, "", 0);
  for (char byte : ToCp437(JoinWords(arguments)) + "\r\n") {
    machine->Teletype(static_cast<std::uint8_t>(byte));
  }
  return 0;
}

KeyboardKind KeyboardOf(const MachineFile& machine) {
  return machine.Record().enhancedKeyboard ? KeyboardKind::Enhanced : KeyboardKind::Plain;
}

// Every key is checked before the first is pushed, so a mistake pushes nothing.
int Key(const std::string& path, Arguments arguments) {
  if (arguments.empty()) Refuse("key wants at least one KEY");
  MachineFile machine = MachineFile::OpenForKeyboard(path);
  std::vector<KeyCode> keys;
  for (const std::string& name : arguments) {
    const auto key = KeyFromName(name, KeyboardOf(machine));
    if (!key) {
      Refuse("key: unknown key name \"" + PrintableText(name) +
             "\" (names like Enter, F1, Ctrl-F1, Alt-X, Up, a single character, or CC:SS)");
    }
    keys.push_back(*key);
  }
  for (KeyCode key : keys) machine.PushKey(key);
  return 0;
}

int Type(const std::string& path, Arguments arguments) {
  if (arguments.empty()) Refuse("type wants TEXT");
  const std::string text = JoinWords(arguments);
  std::vector<KeyCode> keys;
  for (std::size_t i = 0; i < text.size();) {
    const char32_t c = NextCharacter(text, i);
    const auto key = KeyForCharacter(c);
    if (!key) {
      char code[16];
      std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(c));
      Refuse(std::string("type: no key types the character ") + code);
    }
    keys.push_back(*key);
  }
  MachineFile machine = MachineFile::OpenForKeyboard(path);
  for (KeyCode key : keys) machine.PushKey(key);
  return 0;
}

std::string MachineFilePath(const std::optional<std::string>& displayOption) {
  if (displayOption) {
    if (*displayOption == "tty") Refuse("--display tty: vekscreen shows machine files only");
    if (displayOption->empty()) Refuse("--display wants a machine file path");
    return *displayOption;
  }
  const char* setting = std::getenv("VEK_DISPLAY");
  if (setting != nullptr && std::string_view(setting) == "tty") {
    Refuse("VEK_DISPLAY=tty: vekscreen shows machine files only; use --display PATH");
  }
  return ChooseDisplay(setting, /*terminalAttached=*/false).machineFilePath;
}

int Run(std::vector<std::string> words) {
  std::optional<std::string> display;
  std::size_t next = 0;
  while (next < words.size() && words[next].starts_with("--")) {
    const std::string& option = words[next];
    if (option == "--help") {
      WriteOut(kUsage);
      return 0;
    }
    if (option == "--display") {
      if (next + 1 >= words.size()) Refuse("--display needs a PATH");
      display = words[next + 1];
      next += 2;
    } else if (option.starts_with("--display=")) {
      display = option.substr(10);
      ++next;
    } else {
      Refuse("unknown option \"" + PrintableText(option) + "\"");
    }
  }
  if (next >= words.size()) Refuse("no COMMAND given (vekscreen --help lists them)");
  const std::string command = words[next];
  const Arguments arguments = std::span(words).subspan(next + 1);

  using Reader = int (*)(const MachineFile&);
  static constexpr std::pair<std::string_view, Reader> kReaders[] = {
      {"show", Show},   {"attrs", Attrs},     {"cursor", Cursor},
      {"state", State}, {"palette", Palette}, {"frame", Frame}};
  for (const auto& [name, reader] : kReaders) {
    if (command == name) {
      ExpectNoArguments(command, arguments);
      return reader(MachineFile::OpenReadOnly(MachineFilePath(display)));
    }
  }
  if (command == "png")
    return RunPng(MachineFile::OpenReadOnly(MachineFilePath(display)), arguments);
  if (command == "watch") {
    MachineFile machine = MachineFile::OpenForKeyboard(MachineFilePath(display));
    return RunWatch(machine, arguments);
  }
  using Actor = int (*)(const std::string&, Arguments);
  static constexpr std::pair<std::string_view, Actor> kActors[] = {
      {"init", Init}, {"goto", Goto}, {"echo", Echo}, {"key", Key}, {"type", Type}};
  for (const auto& [name, actor] : kActors) {
    if (command == name) return actor(MachineFilePath(display), arguments);
  }
  Refuse("unknown command \"" + PrintableText(command) + "\" (try vekscreen --help)");
}

}  // namespace
}  // namespace vek::tools

int main(int argc, char** argv) {
  vek::ProtectStandardHandles();
  try {
    return vek::tools::Run(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const vek::tools::UsageError& error) {
    std::fprintf(stderr, "vekscreen: %s\n", error.message.c_str());
  } catch (const vek::MachineFileError& error) {
    std::fprintf(stderr, "vekscreen: %s\n", error.what());
  } catch (const std::exception& error) {
    std::fprintf(stderr, "vekscreen: %s\n", vek::PrintableText(error.what()).c_str());
  }
  return 1;
}
