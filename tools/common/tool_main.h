// The one entry point of the tools' main functions: the command line read with getopt's
// conventions, -h/--help and --version, and every failure as one line on stderr with the exit
// code that says what kind it was.
#pragma once

#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vek::tools {

// A tool's exit codes besides 0.
enum class Exit : int {
  Failure = 1,  // the request was understood and could not be done
  Usage = 2,    // the command line is wrong; nothing was done
};

// The one error of the tools, its message already fit for a terminal (see Printable). The entry
// point prints it as "TOOL: MESSAGE" on stderr and exits with its code.
class ToolError : public std::runtime_error {
 public:
  explicit ToolError(const std::string& message, Exit exit = Exit::Failure)
      : std::runtime_error(message), exit_(exit) {}
  Exit exit() const { return exit_; }

 private:
  Exit exit_;
};

// A mistake in the command line: ToolError with Exit::Usage.
[[noreturn]] void RefuseUsage(const std::string& message);

// An option a tool knows. Every option is a long one ("--scale"); some also have a letter ("-f").
struct OptionSpec {
  std::string_view name;    // without the leading "--"
  char letter = 0;          // 0 when the option has no one-letter form
  bool takesValue = false;  // "--name VALUE" or "--name=VALUE"
};

// The command line with the options taken out, in getopt's manner: options may come before,
// between and after the operands, "--" ends them (what follows is operands, even "-x"), a lone
// "-" is an operand, a long option may be shortened to any prefix that names one option only,
// and letters may be grouped ("-fh").
struct CommandLine {
  struct Option {
    std::string_view name;
    std::string value;
  };
  std::vector<std::string> operands;
  std::vector<Option> options;  // in the order given; "help" and "version" are not kept here

  bool Has(std::string_view name) const;
  // The value of the last `name` given.
  std::optional<std::string> Value(std::string_view name) const;
};

// Reads the words after the program name against `specs`; -h, --help and --version are always
// known and are reported through `help` and `version`. When the first operand is one of
// `textCommands` (vekscreen's echo and type), every word after it is an operand, as a batch
// file's ECHO takes "-x" for text; only a first "--" among them is still taken as the end of the
// options. Throws ToolError (Exit::Usage) for an unknown or ambiguous option, a missing value, or
// a value given to an option without one.
CommandLine ParseCommandLine(std::span<const std::string> words, std::span<const OptionSpec> specs,
                             bool& help, bool& version,
                             std::span<const std::string_view> textCommands = {});

struct ToolDescription {
  std::string_view name;                // "vekpic": the prefix of every message
  std::string_view help;                // the text --help prints, ending in a line end
  std::span<const OptionSpec> options;  // every option of every command
  int (*run)(const CommandLine&);       // returns the exit code; throws ToolError
  std::span<const std::string_view> textCommands = {};  // see ParseCommandLine
};

// main() of a tool: protects the standard handles, reads the command line, answers --help and
// --version on stdout with exit 0, and otherwise calls `tool.run`. A ToolError, or any other
// exception, ends as one line on stderr and exit 1 or 2.
int ToolMain(int argc, char** argv, const ToolDescription& tool);

// Throws a usage error unless every option in `line` is one of `allowed`; `command` names the
// command in the message.
void ExpectOnlyOptions(const CommandLine& line, std::string_view command,
                       std::initializer_list<std::string_view> allowed);

}  // namespace vek::tools
