#include "platform/host/display_choice.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

namespace vek {
namespace {

[[noreturn]] void Fail(const std::string& path, const std::string& what) {
  throw MachineFileError(PrintableText(path) + ": " + what);
}

// Like tmux with its socket directory: a directory we made, or one that is exactly as we would
// have made it. A symbolic link, another owner or access for others is refused.
void UsePrivateDirectory(const std::string& directory) {
  if (mkdir(directory.c_str(), 0700) != 0 && errno != EEXIST) {
    Fail(directory, std::string("cannot create the directory: ") + std::strerror(errno));
  }
  struct stat status {};
  if (lstat(directory.c_str(), &status) != 0) {
    Fail(directory, std::string("cannot use the directory: ") + std::strerror(errno));
  }
  if (!S_ISDIR(status.st_mode)) Fail(directory, "not a directory");
  if (status.st_uid != geteuid()) {
    Fail(directory,
         "not the user's own directory (owned by uid " + std::to_string(status.st_uid) + ")");
  }
  if ((status.st_mode & 077) != 0) {
    Fail(directory, "others have access to this directory; it must be mode 0700");
  }
}

}  // namespace

std::string PrivateStateDirectory(const std::optional<std::string>& runtimeDirectory) {
  std::string directory;
  if (runtimeDirectory && !runtimeDirectory->empty() && (*runtimeDirectory)[0] == '/') {
    directory = *runtimeDirectory + "/vek";
  } else {
    directory = "/tmp/vek-" + std::to_string(geteuid());
  }
  UsePrivateDirectory(directory);
  return directory;
}

std::string DefaultMachineFilePath(const std::optional<std::string>& runtimeDirectory) {
  return PrivateStateDirectory(runtimeDirectory) + "/machine";
}

DisplayRequest RequestedDisplay(const PlatformSettings& settings) {
  // The settings keep an empty VEK_DISPLAY as unset.
  if (!settings.display) return DisplayRequest::TerminalOrDefaultFile;
  return *settings.display == "tty" ? DisplayRequest::Terminal : DisplayRequest::MachineFile;
}

std::string ChosenMachineFile(const PlatformSettings& settings) {
  if (RequestedDisplay(settings) == DisplayRequest::MachineFile) return *settings.display;
  return DefaultMachineFilePath(settings.runtimeDirectory);
}

bool TerminalCanShowScreen(const char* term) {
  return term == nullptr || std::string_view(term) != "dumb";
}

}  // namespace vek
