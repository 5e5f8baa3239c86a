// vekscreen: the monitor and keyboard of a virtual machine.
//
// The reading commands (show, attrs, cursor, state, palette, frame, png, watch) map the machine
// file read-only and never wait for a run, like a monitor on a running PC. key and type push into
// the keyboard ring, waiting only for room in it. init, goto, echo and print act like programs:
// they take the run lock, so they wait for a running program to end.
#include <unistd.h>

#include <algorithm>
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

#include "common/tool_main.h"
#include "monitor.h"
#include "platform/host/display_choice.h"
#include "platform/host/standard_handles.h"
#include "platform/host/write_all.h"
#include "platform/pc/bios_data.h"
#include "platform/pc/cp437.h"
#include "platform/pc/keys.h"
#include "platform/pc/video_modes.h"
#include "platform/virtual/machine_file.h"
#include "platform/virtual/virtual_machine.h"

namespace vek::tools {
namespace {

// Printed as it stands, so an option added to kOptions or a command added to RunCommand has to be
// written in here by hand too. The defaults in brackets, such as SECONDS (3), are plain text and
// follow no constant.
constexpr std::string_view kUsage =
    "usage: vekscreen [--display PATH] COMMAND [ARGUMENT ...]\n"
    "commands:\n"
    "  init [--adapter vga|mcga|ega|cga|mono] [--columns 80|40] [--rows 25|43|50]\n"
    "       [--dos X.Y] [--enhanced-keyboard|--plain-keyboard]\n"
    "                       power the machine on afresh (the only command that makes one)\n"
    "  show                 the text screen as UTF-8 (png shows the 256-colour screen)\n"
    "  attrs                the attribute of each cell in hexadecimal\n"
    "  cursor               ROW COLUMN of the cursor of the visible page\n"
    "  goto ROW COLUMN      set that cursor\n"
    "  echo [TEXT ...]      the text and a line end through the DOS console\n"
    "  print [TEXT ...]     the text alone through the DOS console, as printf writes it\n"
    "  key KEY ...          push keys (Enter, F1, Alt-X, Ctrl-Break, a, CC:SS ...)\n"
    "  type TEXT            push the keys that type TEXT\n"
    "  state                the machine's state as one JSON object\n"
    "  palette              the 256 colour-table entries: INDEX RED GREEN BLUE\n"
    "  frame                the 64,000 visible frame-buffer bytes, raw\n"
    "  png FILE [--scale N] [--force]\n"
    "                       a screenshot (--force replaces a FILE that exists)\n"
    "  watch                a live view; typed keys go to the machine\n"
    "  serve [--port N] [--keys] [--bind ADDRESS]\n"
    "                       a live view in a browser, at the URL it prints\n"
    "  record FILE.cast|FILE.gif|FILE.html [--idle SECONDS] [--force]\n"
    "                       the screen as it changes, as an asciicast v2 recording, an\n"
    "                       animated GIF or a web page that plays it, until no run has\n"
    "                       held the machine for SECONDS (3)\n"
    "  play [--key KEY] [--key-delay SECONDS] [--record FILE] [--idle SECONDS] [--force]\n"
    "       -- COMMAND [ARGUMENT ...]\n"
    "                       run COMMAND on the machine, pressing KEY (Enter) SECONDS (0)\n"
    "                       into each wait for a key; exit with COMMAND's status\n"
    "  wait (--key-wait | --idle SECONDS | --text TEXT [--ignore-case]) [--timeout SECONDS]\n"
    "                       until a run waits for a key, the machine is idle, or TEXT\n"
    "                       shows (a to z in either case with --ignore-case); exit 1 when\n"
    "                       the timeout comes first\n"
    "options:\n"
    "  --display PATH       the machine file (default: VEK_DISPLAY, else your own)\n"
    "  -h, --help           show this help\n"
    "  --version            show the version\n"
    "Options may stand before or after the command, but after echo, print and type every\n"
    "word is text (echo -x); elsewhere \"--\" ends them.\n"
    "Exit status: 0 done, 1 failed (one line on stderr), 2 wrong usage.\n";

// Each entry is the long name, the one-letter form (0 for none; --force also has -f) and whether a
// value follows. The table serves all commands together, so a new option must also be named in its
// command's onlyOptions list in RunCommand, or that command refuses it.
constexpr OptionSpec kOptions[] = {
    {"display", 0, true},
    {"adapter", 0, true},
    {"columns", 0, true},
    {"rows", 0, true},
    {"dos", 0, true},
    {"enhanced-keyboard", 0, false},
    {"plain-keyboard", 0, false},
    {"scale", 0, true},
    {"force", 'f', false},
    {"idle", 0, true},
    {"key", 0, true},
    {"key-delay", 0, true},
    {"record", 0, true},
    {"key-wait", 0, false},
    {"text", 0, true},
    {"timeout", 0, true},
    {"ignore-case", 0, false},
    {"port", 0, true},
    {"keys", 0, false},
    {"bind", 0, true},
};

// Their words are text, like a batch file's ECHO: "-x" after them is no option.
constexpr std::string_view kTextCommands[] = {"echo", "print", "type"};

// A mistake in the command line: one line on stderr, exit 2.
[[noreturn]] void Refuse(const std::string& message) { RefuseUsage(message); }

using Arguments = std::span<const std::string>;

// Quotes just the first surplus word, passed through PrintableText because it comes straight from
// the command line.
void ExpectNoArguments(std::string_view command, Arguments arguments) {
  if (!arguments.empty()) {
    Refuse(std::string(command) + " takes no arguments (got \"" + PrintableText(arguments[0]) +
           "\")");
  }
}

// The whole text must be one decimal number that fits an int: "12x" fails because parsing stops
// before the end, "99999999999" because it overflows, and "" , "+5" and " 5" fail as well. A
// leading minus is accepted, so "-3" gives -3 and the range is left to the caller.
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
  // Only the first dot splits the text. In "6.2.2" the minor part is "2.2", which ParseWholeNumber
  // refuses.
  const auto major = ParseWholeNumber(text.substr(0, dot));
  const auto minor = ParseWholeNumber(minorText);
  if (!major || !minor || minorText.size() > 2 || *major > 255) return std::nullopt;
  // ParseWholeNumber lets a minus through, so "6.-5" gets this far with a minor part of two
  // characters; the digit check turns it away.
  for (char c : minorText) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  // The minor version is kept in hundredths, so a single digit counts as tenths: "3.3" gives 3 *
  // 10 = 30, while "3.03" gives 3 and "6.22" gives 22.
  const int hundredths = minorText.size() == 1 ? *minor * 10 : *minor;
  return DosVersion{static_cast<std::uint8_t>(*major), static_cast<std::uint8_t>(hundredths)};
}

// Output is gathered and written at once; a failed write is an error like any other.
void WriteOut(std::string_view bytes) {
  // The result is an errno value, 0 when all bytes were written, which is why it can go straight
  // to strerror.
  if (const int error = WriteAllOrError(STDOUT_FILENO, bytes.data(), bytes.size())) {
    throw ToolError(std::string("cannot write the output: ") + std::strerror(error));
  }
}

// The mask keeps the low four bits, so a caller may pass a whole byte and get its last digit.
char HexDigit(int value) { return "0123456789ABCDEF"[value & 15]; }

// High digit first: 0x1F gives '1' from 0x1F >> 4 and 'F' from the masked low half. Always two
// digits, which keeps the columns of attrs equally wide.
std::string Hex2(std::uint8_t value) { return {HexDigit(value >> 4), HexDigit(value)}; }

// The cells of the visible page, row by row.
template <typename CellText>
std::string EachRow(const MachineRecord& r, CellText cellText) {
  std::string out;
  // Pages lie one after another in the text buffer, pageBytes apart, so the visible one starts at
  // its number times that size.
  const std::size_t base = static_cast<std::size_t>(r.page) * r.pageBytes;
  for (int row = 0; row < r.rows; ++row) {
    for (int column = 0; column < r.columns; ++column) {
      // A cell is two bytes, the character and then its attribute. With 80 columns, row 2 and
      // column 5 (both from 0) lie at (2 * 80 + 5) * 2 = 330 bytes into the page.
      const std::size_t offset = base + (static_cast<std::size_t>(row) * r.columns + column) * 2;
      // Page, page size, rows and columns all come from the machine's record, so both bytes of the
      // cell are checked against the buffer's end. A cell beyond it is passed on as two zero
      // bytes, so that the output keeps its full number of rows and columns.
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

// The text commands read the text buffer, which the 256-colour screen does not show: rows of
// blanks would look like an empty screen.
void ExpectTextScreen(const MachineRecord& r, std::string_view command) {
  // Must run before EachRow, which reads the buffer without looking at the mode. The 256-colour
  // mode gets its own message; any other mode without text is named by its number.
  if (InTextMode(r)) return;
  if (InGraphicsMode(r)) {
    throw ToolError(
        std::string(command) +
        ": the screen is in the 256-colour mode, which has no text; vekscreen png FILE shows it");
  }
  throw ToolError(std::string(command) + ": the screen is in mode 0x" + Hex2(r.mode) +
                  ", which has no text; vekscreen png FILE shows it");
}

int Show(const MachineFile& machine) {
  // The mode is checked before anything is written, so a refused screen leaves standard output
  // empty.
  ExpectTextScreen(machine.Record(), "show");
  WriteOut(EachRow(machine.Record(), [](std::uint8_t character, std::uint8_t, std::string& out) {
    AppendCp437AsUtf8(character, out);
  }));
  return 0;
}

int Attrs(const MachineFile& machine) {
  ExpectTextScreen(machine.Record(), "attrs");
  // The digits of neighbouring cells run together without a blank: an 80-column row is 160
  // characters and a line end.
  WriteOut(EachRow(machine.Record(), [](std::uint8_t, std::uint8_t attribute, std::string& out) {
    out += Hex2(attribute);
  }));
  return 0;
}

// The BIOS data count rows and columns from 0, the commands from 1. Goto takes the 1 off again, so
// what `cursor` prints can be given back to `goto`.
std::pair<int, int> CursorOfVisiblePage(const MachineRecord& r) {
  return {BiosCursorRow(r, r.page) + 1, BiosCursorColumn(r, r.page) + 1};
}

int Cursor(const MachineFile& machine) {
  const auto [row, column] = CursorOfVisiblePage(machine.Record());
  WriteOut(std::to_string(row) + " " + std::to_string(column) + "\n");
  return 0;
}

std::string DosVersionText(const MachineRecord& r) {
  char text[16];
  // The minor version is padded to two digits, the reverse of ParseDosVersion: 3 and 30 print as
  // "3.30", 5 and 0 as "5.00".
  std::snprintf(text, sizeof text, "%u.%02u", r.dosMajor, r.dosMinor);
  return text;
}

int State(const MachineFile& machine) {
  const MachineRecord& r = machine.Record();
  const auto [row, column] = CursorOfVisiblePage(r);
  char shape[8];
  // A 16-bit shape takes "0x", four digits and the closing zero, 7 of the 8 bytes.
  std::snprintf(shape, sizeof shape, "0x%04X", r.cursorShape);
  std::string map;
  // Registers 0 to 15 map the text colours; register 16 is the border and goes out under its own
  // name further down.
  for (int i = 0; i < 16; ++i) map += (i ? "," : "") + std::to_string(r.paletteRegisters[i]);
  // The JSON is put together by hand with no escaping, which holds as long as the strings in it
  // are hexadecimal numbers, version numbers and adapter names. A field with free text would need
  // its quotes and backslashes escaped.
  std::string json = "{\"mode\":\"0x" + Hex2(r.mode) + "\"";
  json += ",\"columns\":" + std::to_string(r.columns);
  json += ",\"rows\":" + std::to_string(r.rows);
  json += ",\"cursor\":{\"row\":" + std::to_string(row) + ",\"column\":" + std::to_string(column) +
          ",\"visible\":" + (IsCursorHidden(r.cursorShape) ? "false" : "true") + ",\"shape\":\"" +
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
    // The colour values are printed as the table stores them, without scaling to another range.
    out += std::to_string(i) + " " + std::to_string(r.dac[i][0]) + " " +
           std::to_string(r.dac[i][1]) + " " + std::to_string(r.dac[i][2]) + "\n";
  }
  WriteOut(out);
  return 0;
}

int Frame(const MachineFile& machine) {
  // Raw bytes on a terminal would act on it as control sequences.
  if (isatty(STDOUT_FILENO)) {
    throw ToolError("frame writes 64,000 raw bytes; send standard output to a file or a pipe");
  }
  // The bytes go out without a header or a line end, whatever mode the screen is in. The view
  // carries its own length, so zero bytes in the frame do not cut it short.
  WriteOut(std::string_view(reinterpret_cast<const char*>(machine.Record().frameSegment), 64000));
  return 0;
}

int Init(const std::string& path, Arguments arguments, const CommandLine& line) {
  ExpectNoArguments("init", arguments);
  MachineSettings settings;
  // Options are applied in the order given, so the later of two that set the same thing wins:
  // --enhanced-keyboard --plain-keyboard leaves a plain keyboard. --display is in this list too
  // and passes through without matching a branch.
  for (const CommandLine::Option& option : line.options) {
    const std::string name = "--" + std::string(option.name);
    const std::string& value = option.value;
    if (option.name == "adapter") {
      const auto adapter = ParseAdapterClass(value);
      if (!adapter) {
        Refuse("init: unknown adapter \"" + PrintableText(value) +
               "\" (vga, mcga, ega, cga or mono)");
      }
      settings.adapter = *adapter;
    } else if (option.name == "columns" || option.name == "rows") {
      const auto number = ParseWholeNumber(value);
      // The settings hold these numbers in one byte, so a larger one must be refused before the
      // cast: 281 would otherwise become 25. Whether the size suits the adapter is a question for
      // CheckSettings.
      if (!number || *number < 0 || *number > 255) {
        Refuse("init: " + name + " wants a number, not \"" + PrintableText(value) + "\"");
      }
      (option.name == "columns" ? settings.startColumns : settings.startRows) =
          static_cast<std::uint8_t>(*number);
    } else if (option.name == "dos") {
      const auto version = ParseDosVersion(value);
      if (!version) Refuse("init: \"" + PrintableText(value) + "\" is not a DOS version like 6.22");
      settings.dos = *version;
    } else if (option.name == "enhanced-keyboard") {
      settings.keyboard = KeyboardKind::Enhanced;
    } else if (option.name == "plain-keyboard") {
      settings.keyboard = KeyboardKind::Plain;
    }
  }
  // The settings are judged together only after the last option, since options may come in any
  // order. Nothing touches the machine file until this has passed.
  if (const auto problem = CheckSettings(settings)) Refuse("init: " + *problem);
  MachineFile::PowerOnFile(path, settings);
  return 0;
}

int Goto(const std::string& path, Arguments arguments) {
  if (arguments.size() != 2) Refuse("goto wants ROW COLUMN");
  const auto row = ParseWholeNumber(arguments[0]);
  const auto column = ParseWholeNumber(arguments[1]);
  if (!row || !column) Refuse("goto: ROW and COLUMN must be numbers");
  // The words are parsed before this, so that a mistyped number is refused without first waiting
  // for a running program. The range has to wait until the machine is open, because only its
  // record tells the size of the screen.
  auto machine = VirtualMachine::OpenForRun(path, "", 0, WhenMissing::Refuse);
  const VideoMode mode = machine->GetMode();
  const MachineRecord& r = machine->Record();
  // A column one past the last is the pending wrap that a program may leave behind.
  if (*row < 1 || *row > r.rows || *column < 1 || *column > r.columns + 1) {
    Refuse("goto: the position must lie within rows 1 to " + std::to_string(r.rows) +
           " and columns 1 to " + std::to_string(r.columns + 1));
  }
  // The cursor word of a page holds the column in its low byte and the row in its high byte, both
  // from 0. `goto 3 10` writes 9 at the word and 2 at the byte after it.
  const std::uint16_t word = CursorWordOffset(mode.page);
  machine->WriteBiosData(word, static_cast<std::uint8_t>(*column - 1));
  machine->WriteBiosData(static_cast<std::uint16_t>(word + 1), static_cast<std::uint8_t>(*row - 1));
  return 0;
}

// One blank stands between words, however many the shell saw; no words give an empty text.
std::string JoinWords(Arguments arguments) {
  std::string text;
  for (std::size_t i = 0; i < arguments.size(); ++i) text += (i ? " " : "") + arguments[i];
  return text;
}

// The text through the DOS console's teletype, as a program's output would go.
int Teletype(const std::string& path, const std::string& text) {
  auto machine = VirtualMachine::OpenForRun(path, "", 0, WhenMissing::Refuse);
  for (char byte : text) machine->Teletype(static_cast<std::uint8_t>(byte));
  return 0;
}

int Echo(const std::string& path, Arguments arguments) {
  // The line end is added after the conversion to code page 437. It takes both characters, since
  // on a teletype the carriage return goes to the first column and the line feed to the next row.
  // With no words, only the line end is written.
  return Teletype(path, Cp437FromUtf8(JoinWords(arguments)) + "\r\n");
}

int Print(const std::string& path, Arguments arguments) {
  return Teletype(path, Cp437FromUtf8(JoinWords(arguments)));
}

// The record stores the keyboard as a flag; KeyFromName wants the kind, as what a name stands for
// can depend on it.
KeyboardKind KeyboardOf(const MachineFile& machine) {
  return machine.Record().enhancedKeyboard ? KeyboardKind::Enhanced : KeyboardKind::Plain;
}

// Every key is checked before the first is pushed, so a mistake pushes nothing.
int Key(const std::string& path, Arguments arguments) {
  if (arguments.empty()) Refuse("key wants at least one KEY");
  // Opened before the names are read, unlike in Type, because KeyFromName needs to know which
  // keyboard this machine has.
  MachineFile machine = MachineFile::OpenForKeyboard(path, WhenMissing::Refuse);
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
  // KeyForText reports in `length` how many bytes its character took, and the loop moves on by
  // that much, since a UTF-8 character may be several bytes long.
  for (std::size_t i = 0; i < text.size();) {
    std::size_t length = 0;
    const auto key = KeyForText(std::string_view(text).substr(i), length);
    if (!key) {
      char code[16];
      // Names the byte at which the unknown character starts, not its code point: a character
      // encoded as C3 A9 is reported as 0xC3.
      std::snprintf(code, sizeof code, "0x%02X", static_cast<unsigned char>(text[i]));
      Refuse(std::string("type: no key types the character ") + code +
             " (key CC:SS pushes any code)");
    }
    keys.push_back(*key);
    i += length;
  }
  // Opened only once the whole text has its keys, so a character that cannot be typed leaves the
  // ring untouched and the file unopened.
  MachineFile machine = MachineFile::OpenForKeyboard(path, WhenMissing::Refuse);
  for (KeyCode key : keys) machine.PushKey(key);
  return 0;
}

std::string ChosenPath(const std::optional<std::string>& displayOption,
                       const PlatformSettings& settings) {
  // The option wins over the environment, and "tty" is tested before it can pass for a file name;
  // a file of that name is still reached as ./tty. The same choice made through VEK_DISPLAY is a
  // ToolError (exit 1), not wrong usage (exit 2), as the command line itself is right.
  if (displayOption) {
    if (*displayOption == "tty") Refuse("--display tty: vekscreen shows machine files only");
    if (displayOption->empty()) Refuse("--display wants a machine file path");
    return *displayOption;
  }
  if (RequestedDisplay(settings) == DisplayRequest::Terminal) {
    throw ToolError("VEK_DISPLAY=tty: vekscreen shows machine files only; use --display PATH");
  }
  return ChosenMachineFile(settings);
}

int RunCommand(const CommandLine& line) {
  // Read and checked as vek does, whichever file the monitor is given: a setting that makes no
  // sense stops it too.
  const PlatformSettings settings = ReadPlatformSettings();
  const std::optional<std::string> display = line.Value("display");

  if (line.operands.empty()) Refuse("no COMMAND given");
  const std::string& command = line.operands[0];
  const Arguments arguments = std::span(line.operands).subspan(1);
  // Every option but --display belongs to one command.
  auto onlyOptions = [&](std::initializer_list<std::string_view> own) {
    // Compares each option given with the command's own list, so `show --scale 2` ends with "show
    // takes no option --scale". The parser cannot do this, as it knows just the one table for all
    // commands.
    for (const CommandLine::Option& option : line.options) {
      if (option.name != "display" && std::find(own.begin(), own.end(), option.name) == own.end()) {
        Refuse(command + " takes no option --" + std::string(option.name));
      }
    }
  };

  using Reader = int (*)(const MachineFile&);
  // Commands that only look at the machine share one path: no options, no words, a read-only
  // machine file. A new one needs an entry here and a function of this signature.
  static constexpr std::pair<std::string_view, Reader> kReaders[] = {
      {"show", Show},   {"attrs", Attrs},     {"cursor", Cursor},
      {"state", State}, {"palette", Palette}, {"frame", Frame}};
  for (const auto& [name, reader] : kReaders) {
    if (command == name) {
      onlyOptions({});
      ExpectNoArguments(command, arguments);
      // The path is chosen and the file opened only after both checks. The temporary MachineFile
      // lives until the reader has returned, so a reader may use references into its record but
      // must not keep them.
      return reader(MachineFile::OpenReadOnly(ChosenPath(display, settings), WhenMissing::Refuse));
    }
  }
  // A mistake in the words is refused before the machine file is opened.
  if ((command == "png" || command == "record") && arguments.size() != 1) {
    Refuse(command + " wants one FILE");
  }
  if (command == "png") {
    onlyOptions({"scale", "force"});
    return RunPng(MachineFile::OpenReadOnly(ChosenPath(display, settings), WhenMissing::Refuse),
                  arguments, line);
  }
  if (command == "record") {
    onlyOptions({"idle", "force"});
    return RunRecord(MachineFile::OpenReadOnly(ChosenPath(display, settings), WhenMissing::Refuse),
                     arguments, line);
  }
  if (command == "play") {
    onlyOptions({"key", "key-delay", "record", "idle", "force"});
    // Gets the path instead of an open machine, as wait and serve do: these commands open the file
    // themselves.
    return RunPlay(ChosenPath(display, settings), arguments, line);
  }
  if (command == "wait") {
    onlyOptions({"key-wait", "idle", "text", "ignore-case", "timeout"});
    return RunWait(ChosenPath(display, settings), arguments, line);
  }
  if (command == "watch") {
    onlyOptions({});
    ExpectNoArguments(command, arguments);
    // Opened for the keyboard, not read-only, because the keys typed into the view are pushed to
    // the machine. It has a name because RunWatch takes a reference it can change, which a
    // temporary cannot bind to.
    MachineFile machine =
        MachineFile::OpenForKeyboard(ChosenPath(display, settings), WhenMissing::Refuse);
    return RunWatch(machine);
  }
  if (command == "serve") {
    onlyOptions({"port", "keys", "bind"});
    return RunServe(ChosenPath(display, settings), arguments, line);
  }
  if (command == "init") {
    onlyOptions({"adapter", "columns", "rows", "dos", "enhanced-keyboard", "plain-keyboard"});
    return Init(ChosenPath(display, settings), arguments, line);
  }
  using Actor = int (*)(const std::string&, Arguments);
  // These commands change the machine and take the path, since they open it in different ways:
  // goto, echo and print for a run, which waits for the run lock, key and type for the keyboard,
  // which does not.
  static constexpr std::pair<std::string_view, Actor> kActors[] = {
      {"goto", Goto}, {"echo", Echo}, {"print", Print}, {"key", Key}, {"type", Type}};
  for (const auto& [name, actor] : kActors) {
    if (command == name) {
      onlyOptions({});
      return actor(ChosenPath(display, settings), arguments);
    }
  }
  // Refuse does not return, so no value is needed after it. An unknown command is reported as such
  // even when options came with it, because onlyOptions is called only inside the branches of
  // known commands.
  Refuse("unknown command \"" + PrintableText(command) + "\"");
}

// Only init powers a machine on: a typo in a path must not make one.
int Run(const CommandLine& line) {
  // Catches the missing file in one place for all commands and adds the hint about init. Other
  // errors pass through with their own message.
  try {
    return RunCommand(line);
  } catch (const NoMachineFile& missing) {
    throw ToolError(std::string(missing.what()) + "; vekscreen init makes one");
  }
}

}  // namespace
}  // namespace vek::tools

int main(int argc, char** argv) {
  // kTextCommands goes along with the option table because the parser must know, while it reads
  // the words, that those after echo, print and type are text.
  return vek::tools::ToolMain(argc, argv,
                              {"vekscreen", vek::tools::kUsage, vek::tools::kOptions,
                               vek::tools::Run, vek::tools::kTextCommands});
}
