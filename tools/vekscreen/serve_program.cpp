// `vekscreen serve` in vekscreen: the server is the program vekscreen-serve, which alone links
// the HTTP library, so this one runs it in its place with the same arguments. It is found by
// this program's own path, never through PATH or the environment: beside vekscreen in a build,
// in ../libexec/vek/ once installed.
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/tool_main.h"
#include "vekscreen/monitor.h"

namespace vek::tools {
namespace {

// This process's arguments as it was started, argv[0] included.
std::vector<std::string> OwnArguments() {
  std::ifstream file("/proc/self/cmdline", std::ios::binary);
  const std::string all{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  std::vector<std::string> arguments;
  for (std::size_t start = 0; start < all.size();) {
    const std::size_t end = all.find('\0', start);
    arguments.push_back(all.substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return arguments;
}

}  // namespace

int RunServe(const std::string&, std::span<const std::string>, const CommandLine&) {
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) throw ToolError("serve: cannot find vekscreen's own path: " + error.message());
  const std::filesystem::path places[] = {
      self.parent_path() / "vekscreen-serve",
      self.parent_path().parent_path() / "libexec" / "vek" / "vekscreen-serve"};
  std::vector<std::string> arguments = OwnArguments();
  if (arguments.empty()) throw ToolError("serve: cannot read vekscreen's own arguments");
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  for (const std::filesystem::path& place : places) {
    execv(place.c_str(), argv.data());
    if (errno != ENOENT) {
      throw ToolError("serve: cannot run " + place.string() + ": " + std::strerror(errno));
    }
  }
  throw ToolError("serve: its server, vekscreen-serve, is neither at " + places[0].string() +
                  " nor at " + places[1].string());
}

}  // namespace vek::tools
