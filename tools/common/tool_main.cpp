/*
 * Turns a tool's argument words into options and operands, runs the tool on them, and maps
 * failures to exit codes. ToolMain drives it: ParseCommandLine resolves each option word through
 * FindLong or FindLetter to an OptionSpec, then the tool's run function gets the finished
 * CommandLine. Usage mistakes travel as a ToolError thrown by RefuseUsage, whether from the parser
 * or from the tool itself, and are caught in ToolMain. The whole line is parsed before help,
 * version or the tool acts, so a bad word anywhere in it stops all three.
 */
#include "common/tool_main.h"

#include <algorithm>
#include <cstdio>
#include <exception>

#include "common/tool_files.h"
#include "platform/host/standard_handles.h"
#include "platform/virtual/machine_file.h"

#ifndef VEK_VERSION
#error "VEK_VERSION must be the project's version"
#endif

namespace vek::tools {
namespace {

// Recognised by address in ParseCommandLine, so the lookups must hand back references to these two
// objects and not copies.
constexpr OptionSpec kHelp{"help", 'h', false};
constexpr OptionSpec kVersion{"version", 0, false};

std::string Shown(std::string_view word) { return "'" + Printable(word) + "'"; }

// The spec a long option names: the one of exactly that name, or else the only one whose name
// begins with it.
const OptionSpec& FindLong(std::string_view name, std::span<const OptionSpec> specs) {
  std::vector<const OptionSpec*> all = {&kHelp, &kVersion};
  for (const OptionSpec& spec : specs) all.push_back(&spec);
  const OptionSpec* prefixed = nullptr;
  int prefixes = 0;
  for (const OptionSpec* spec : all) {
    // An exact name wins at once, even when longer names also begin with it.
    if (spec->name == name) return *spec;
    // "--=x" leaves an empty name, which is a prefix of every option; skipping it gives "unknown"
    // instead of "ambiguous".
    if (!name.empty() && spec->name.starts_with(name)) {
      prefixed = spec;
      ++prefixes;
    }
  }
  const std::string shown = Shown("--" + std::string(name));
  if (prefixes == 0) RefuseUsage("unknown option " + shown);
  if (prefixes > 1) RefuseUsage("option " + shown + " is ambiguous");
  return *prefixed;
}

const OptionSpec& FindLetter(char letter, std::span<const OptionSpec> specs) {
  // Tested before the tool's own specs, so a spec with the letter h would never be reached by it.
  if (letter == kHelp.letter) return kHelp;
  for (const OptionSpec& spec : specs) {
    if (spec.letter == letter) return spec;
  }
  RefuseUsage("unknown option " + Shown(std::string("-") + letter));
}

}  // namespace

void RefuseUsage(const std::string& message) { throw ToolError(message, Exit::Usage); }

bool CommandLine::Has(std::string_view name) const {
  return std::any_of(options.begin(), options.end(),
                     [&](const Option& o) { return o.name == name; });
}

// An option that takes no value yields an empty string when given, and nullopt only when absent.
std::optional<std::string> CommandLine::Value(std::string_view name) const {
  std::optional<std::string> value;
  for (const Option& option : options) {
    if (option.name == name) value = option.value;
  }
  return value;
}

CommandLine ParseCommandLine(std::span<const std::string> words, std::span<const OptionSpec> specs,
                             bool& help, bool& version,
                             std::span<const std::string_view> textCommands) {
  CommandLine line;
  help = version = false;
  // Stores a view of the spec's name, not of the word typed: "--fo" is kept as "force". The
  // characters behind the specs must therefore outlive the CommandLine.
  auto take = [&](const OptionSpec& spec, std::string value) {
    if (&spec == &kHelp) help = true;
    else if (&spec == &kVersion) version = true;
    else line.options.push_back({spec.name, std::move(value)});
  };
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    if (word == "--") {
      line.operands.insert(line.operands.end(), words.begin() + i + 1, words.end());
      break;
    }
    if (word.starts_with("--")) {
      const std::size_t equals = word.find('=');
      // Only the first '=' splits: in "--scale=a=b" it is at 7, so the name is the 5 characters
      // after "--" and the value is "a=b".
      const std::string_view name = std::string_view(word).substr(
          2, equals == std::string::npos ? std::string::npos : equals - 2);
      const OptionSpec& spec = FindLong(name, specs);
      const std::string shown = "--" + std::string(spec.name);
      if (equals != std::string::npos) {
        if (!spec.takesValue) RefuseUsage("option " + Shown(shown) + " takes no value");
        take(spec, word.substr(equals + 1));
      } else if (spec.takesValue) {
        if (i + 1 >= words.size()) RefuseUsage("option " + Shown(shown) + " needs a value");
        // The next word is taken whatever it looks like, even "--" or "-x", and the increment
        // keeps it from being read again.
        take(spec, words[++i]);
      } else {
        take(spec, "");
      }
    } else if (word.size() > 1 && word[0] == '-') {
      for (std::size_t k = 1; k < word.size(); ++k) {
        const OptionSpec& spec = FindLetter(word[k], specs);
        if (!spec.takesValue) {
          take(spec, "");
          continue;
        }
        // The rest of the word is the value, or else the next word: "-s2" or "-s 2".
        if (k + 1 < word.size()) {
          // An '=' is not stripped here: "-s=2" gives the value "=2".
          take(spec, word.substr(k + 1));
        } else {
          if (i + 1 >= words.size())
            RefuseUsage("option " + Shown(std::string("-") + word[k]) + " needs a value");
          take(spec, words[++i]);
        }
        break;
      }
    } else {
      line.operands.push_back(word);
      // Options before the command word have already been parsed as usual; only the words after it
      // become text.
      if (line.operands.size() == 1 &&
          std::find(textCommands.begin(), textCommands.end(), word) != textCommands.end()) {
        const auto rest = words.subspan(i + 1);
        const auto end = std::find(rest.begin(), rest.end(), "--");
        line.operands.insert(line.operands.end(), rest.begin(), end);
        // Only the first "--" is dropped: "echo a -- -x -- b" gives the operands echo, a, -x, --,
        // b.
        if (end != rest.end()) line.operands.insert(line.operands.end(), end + 1, rest.end());
        break;
      }
    }
  }
  return line;
}

void ExpectOnlyOptions(const CommandLine& line, std::string_view command,
                       std::initializer_list<std::string_view> allowed) {
  for (const CommandLine::Option& option : line.options) {
    // Names are compared in full, as the parser stored them, so "-f" is looked up here as "force".
    if (std::find(allowed.begin(), allowed.end(), option.name) == allowed.end()) {
      RefuseUsage(std::string(command) + " takes no option " +
                  Shown("--" + std::string(option.name)));
    }
  }
}

int ToolMain(int argc, char** argv, const ToolDescription& tool) {
  ProtectStandardHandles();
  // A string_view need not end in a null, which the "%s" formats need; it stands outside the try
  // so that the handlers can use it.
  const std::string name(tool.name);
  try {
    // With argc 0 the range is empty instead of starting past its end.
    const std::vector<std::string> words(argv + std::min(argc, 1), argv + argc);
    bool help = false;
    bool version = false;
    const CommandLine line =
        ParseCommandLine(words, tool.options, help, version, tool.textCommands);
    if (help) {
      std::fwrite(tool.help.data(), 1, tool.help.size(), stdout);
      // Flushing here lets a failure to write the buffered text show in the exit code.
      return std::fflush(stdout) == 0 ? 0 : 1;
    }
    if (version) {
      std::printf("%s (vek) %s\n", name.c_str(), VEK_VERSION);
      return std::fflush(stdout) == 0 ? 0 : 1;
    }
    return tool.run(line);
  } catch (const ToolError& error) {
    // ToolError is itself a std::exception, so its handler must come first or usage mistakes would
    // exit with 1.
    if (error.exit() == Exit::Usage) {
      std::fprintf(stderr, "%s: %s (%s --help shows the usage)\n", name.c_str(), error.what(),
                   name.c_str());
    } else {
      std::fprintf(stderr, "%s: %s\n", name.c_str(), error.what());
    }
    return static_cast<int>(error.exit());
  } catch (const HostError& error) {
    // Its message shows names already made printable.
    std::fprintf(stderr, "%s: %s\n", name.c_str(), error.what());
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s: %s\n", name.c_str(), Printable(error.what()).c_str());
  }
  return static_cast<int>(Exit::Failure);
}

}  // namespace vek::tools
