#include "platform/host/display_choice.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "platform/host/ownership.h"
#include "platform/host/write_all.h"

namespace vek {
namespace {

[[noreturn]] void Fail(const std::string& path, const std::string& what) {
  throw HostError(PrintableText(path) + ": " + what);
}

constexpr const char* kTemporaryRoot = "/tmp";
// The file in the private directory that holds the last notice told about it, so that the user
// is told once.
constexpr const char* kNoticeName = "notice";

// Like tmux with its socket directory: a directory we made, or one that is exactly as we would
// have made it. A symbolic link, another owner or access for others is refused. `status` is what
// lstat says of it.
void CheckPrivateDirectory(const std::string& directory, const struct stat& status) {
  if (!S_ISDIR(status.st_mode)) Fail(directory, "not a directory");
  switch (OwnershipOf(status, OthersMay::Nothing)) {
    case Ownership::OtherOwner:
      Fail(directory,
           "not the user's own directory (owned by uid " + std::to_string(status.st_uid) + ")");
    case Ownership::OthersMayDo:
      Fail(directory, "others have access to this directory; it must be mode 0700");
    case Ownership::Own:
      break;
  }
}

// Examined first, and made only when missing: the directory that every run after the first finds
// costs one call.
void UsePrivateDirectory(const std::string& directory) {
  struct stat status {};
  if (lstat(directory.c_str(), &status) != 0) {
    if (errno != ENOENT) {
      Fail(directory, std::string("cannot use the directory: ") + std::strerror(errno));
    }
    if (mkdir(directory.c_str(), 0700) != 0 && errno != EEXIST) {
      Fail(directory, std::string("cannot create the directory: ") + std::strerror(errno));
    }
    if (lstat(directory.c_str(), &status) != 0) {
      Fail(directory, std::string("cannot use the directory: ") + std::strerror(errno));
    }
  }
  CheckPrivateDirectory(directory, status);
}

// Why XDG_RUNTIME_DIR cannot hold the private directory (another user's, or others may write
// it, so they could put anything in its place), or nothing when it can.
std::optional<std::string> RuntimeDirectoryRefusal(const std::string& runtime) {
  struct stat status {};
  if (stat(runtime.c_str(), &status) != 0) return std::nullopt;  // the usual failure follows
  if (!S_ISDIR(status.st_mode)) return std::nullopt;
  switch (OwnershipOf(status, OthersMay::Read)) {
    case Ownership::OtherOwner:
      return "XDG_RUNTIME_DIR=" + PrintableText(runtime) + " is not the user's own (owned by uid " +
             std::to_string(status.st_uid) + ")";
    case Ownership::OthersMayDo:
      return "XDG_RUNTIME_DIR=" + PrintableText(runtime) + " is a directory others may write";
    case Ownership::Own:
      break;
  }
  return std::nullopt;
}

// Whether `path` is a directory of the user's own that no one else may enter.
bool IsPrivateDirectory(const char* path) {
  struct stat status {};
  return lstat(path, &status) == 0 && S_ISDIR(status.st_mode) &&
         OwnershipOf(status, OthersMay::Nothing) == Ownership::Own;
}

// The directory in place of /tmp/vek-UID when another user has taken that name: the first (in
// byte order) of the user's own /tmp/vek-UID-XXXXXX, or one made with a unique name.
std::string FallbackDirectory(const std::string& usual) {
  const std::string prefix = usual.substr(std::strlen(kTemporaryRoot) + 1) + "-";
  std::optional<std::string> found;
  if (DIR* listing = opendir(kTemporaryRoot)) {
    while (const dirent* entry = readdir(listing)) {
      const std::string_view name = entry->d_name;
      if (name.size() != prefix.size() + 6 || !name.starts_with(prefix)) continue;
      const std::string path = std::string(kTemporaryRoot) + "/" + std::string(name);
      if (IsPrivateDirectory(path.c_str()) && (!found || path < *found)) found = path;
    }
    closedir(listing);
  }
  if (found) return *found;
  std::string made = usual + "-XXXXXX";
  if (mkdtemp(made.data()) == nullptr) {
    Fail(made, std::string("cannot create the directory: ") + std::strerror(errno));
  }
  return made;
}

// Tells the user `notice` on stderr, unless `directory` says it was told already.
void TellOnce(const std::string& directory, const std::string& notice) {
  const std::string told = directory + "/" + kNoticeName;
  const std::string line = notice + "\n";
  const int in = open(told.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (in >= 0) {
    std::string before(line.size() + 1, '\0');
    const ssize_t got = read(in, before.data(), before.size());
    close(in);
    if (got == static_cast<ssize_t>(line.size()) && before.compare(0, line.size(), line) == 0)
      return;
  }
  const std::string shown = std::string(program_invocation_short_name) + ": " + line;
  // Nowhere to tell it: the next run tries again.
  if (!WriteAll(STDERR_FILENO, shown.data(), shown.size())) return;
  const int out = open(told.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (out < 0) return;
  // Not kept: the user is told again next time.
  WriteAll(out, line.data(), line.size());
  close(out);
}

}  // namespace

std::string PrivateStateDirectory(const std::optional<std::string>& runtimeDirectory) {
  std::optional<std::string> refused;
  if (runtimeDirectory && !runtimeDirectory->empty() && (*runtimeDirectory)[0] == '/') {
    refused = RuntimeDirectoryRefusal(*runtimeDirectory);
    if (!refused) {
      const std::string directory = *runtimeDirectory + "/vek";
      UsePrivateDirectory(directory);
      return directory;
    }
  }
  // As tmux does: when another user has the usual name, a directory of the user's own with a
  // unique name takes its place, and the user is told once.
  const std::string usual = std::string(kTemporaryRoot) + "/vek-" + std::to_string(EffectiveUser());
  std::string directory = usual;
  // The usual directory made or found is examined once: what lstat said of it is what the
  // private directory's check takes (only when the making or the examining failed does that
  // check make and examine it again itself, for its own report).
  struct stat status {};
  bool examined = false;
  const bool made = mkdir(usual.c_str(), 0700) == 0;
  if ((made || errno == EEXIST) && lstat(usual.c_str(), &status) == 0) {
    if (!made && OwnershipOf(status, OthersMay::Anything) == Ownership::OtherOwner) {
      directory = FallbackDirectory(usual);
      refused = (refused ? *refused + ", and " : std::string()) + PrintableText(usual) +
                " is another user's (uid " + std::to_string(status.st_uid) + ")";
    } else {
      examined = true;
    }
  }
  if (examined) {
    CheckPrivateDirectory(directory, status);
  } else {
    UsePrivateDirectory(directory);
  }
  if (refused)
    TellOnce(directory, *refused + ": the platform's state is kept in " + PrintableText(directory));
  return directory;
}

std::string DefaultMachineFilePath(const std::optional<std::string>& runtimeDirectory) {
  return PrivateStateDirectory(runtimeDirectory) + "/machine";
}

DisplayRequest RequestedDisplay(const PlatformSettings& settings) {
  // The settings keep an empty VEK_DISPLAY as unset.
  if (!settings.display) {
    return settings.accessible ? DisplayRequest::Plain : DisplayRequest::TerminalOrDefaultFile;
  }
  if (*settings.display == "tty") return DisplayRequest::Terminal;
  if (*settings.display == "plain") return DisplayRequest::Plain;
  return DisplayRequest::MachineFile;
}

std::string ChosenMachineFile(const PlatformSettings& settings) {
  switch (RequestedDisplay(settings)) {
    case DisplayRequest::MachineFile:
      return *settings.display;
    case DisplayRequest::Plain:
      if (settings.plainMachine) return *settings.plainMachine;
      break;
    case DisplayRequest::Terminal:
    case DisplayRequest::TerminalOrDefaultFile:
      break;
  }
  return DefaultMachineFilePath(settings.runtimeDirectory);
}

bool TerminalCanShowScreen(const char* term) {
  return term == nullptr || std::string_view(term) != "dumb";
}

}  // namespace vek
