/*
 * Passes a picture to a separate program over two pipes and collects the text it prints.
 * RenderSymbolsInHelper finds the program, spawns it with the pipes as its standard input and
 * output, sends the request, reads until end of file and then reaps the child. The order matters:
 * the parent closes its copies of the child's pipe ends before any transfer, and the output counts
 * only after a complete send and exit status 0.
 */
#include "platform/terminal/symbols_helper.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <string_view>

#include "platform/host/write_all.h"

extern char** environ;

namespace vek {
namespace {

std::string ProgramDirectory() {
  char path[PATH_MAX];
  // readlink adds no terminating zero, so the path's length comes from n alone.
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return {};
  const std::string_view self(path, static_cast<std::size_t>(n));
  const std::size_t slash = self.find_last_of('/');
  return slash == std::string_view::npos ? std::string() : std::string(self.substr(0, slash));
}

std::optional<std::string> FindHelper() {
  const std::string directory = ProgramDirectory();
  if (directory.empty()) return std::nullopt;
  for (const std::string& candidate : {directory + "/" + kSymbolsHelperName,
                                       directory + "/../libexec/vek/" + kSymbolsHelperName}) {
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return std::nullopt;
}

}  // namespace

bool SendSymbolsRequest(int fd, const SymbolsRequest& request, std::span<const std::uint8_t> pixels,
                        std::span<const std::uint8_t, 768> dac) {
  sigset_t brokenPipe;
  sigemptyset(&brokenPipe);
  sigaddset(&brokenPipe, SIGPIPE);
  sigset_t saved;
  pthread_sigmask(SIG_BLOCK, &brokenPipe, &saved);
  sigset_t pending;
  sigpending(&pending);
  // Noted before writing, since a pending SIGPIPE does not show afterwards who raised it.
  const bool pendingBefore = sigismember(&pending, SIGPIPE) == 1;
  const bool sent = WriteAll(fd, &request, sizeof request) &&
                    WriteAll(fd, pixels.data(), pixels.size()) &&
                    WriteAll(fd, dac.data(), dac.size());
  // A SIGPIPE the writes raised is taken here; one that was already waiting stays for the caller.
  if (!sent && !pendingBefore) {
    sigpending(&pending);
    if (sigismember(&pending, SIGPIPE) == 1) {
      // The zero timeout makes this a poll: it takes the pending signal and cannot block. Unless
      // taken, the signal would be delivered once the old mask returns below.
      const timespec now{};
      sigtimedwait(&brokenPipe, nullptr, &now);
    }
  }
  pthread_sigmask(SIG_SETMASK, &saved, nullptr);
  return sent;
}

bool SymbolsHelperFound() { return FindHelper().has_value(); }

std::optional<std::string> RenderSymbolsInHelper(std::span<const std::uint8_t> pixels, int width,
                                                 int height, std::span<const std::uint8_t, 768> dac,
                                                 int columns, int rows, SymbolColours colours) {
  const std::optional<std::string> helper = FindHelper();
  // The header carries no pixel count, so a wrong size would shift the DAC bytes behind the
  // pixels. A 320x200 picture needs exactly 64000 bytes.
  if (!helper || pixels.size() != static_cast<std::size_t>(width) * height) return std::nullopt;
  int toHelper[2];
  int fromHelper[2];
  // Close-on-exec leaves the child only the dup2 copies. If it inherited the write end of its own
  // input, it would never see end of file there.
  if (pipe2(toHelper, O_CLOEXEC) != 0) return std::nullopt;
  if (pipe2(fromHelper, O_CLOEXEC) != 0) {
    close(toHelper[0]);
    close(toHelper[1]);
    return std::nullopt;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, toHelper[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, fromHelper[1], STDOUT_FILENO);
  char* arguments[] = {const_cast<char*>(kSymbolsHelperName), nullptr};
  pid_t child = -1;
  const int spawned = posix_spawn(&child, helper->c_str(), &actions, nullptr, arguments, environ);
  posix_spawn_file_actions_destroy(&actions);
  // While the parent held this write end of the output pipe, the read loop below could not reach
  // end of file.
  close(toHelper[0]);
  close(fromHelper[1]);
  std::optional<std::string> result;
  if (spawned == 0) {
    const SymbolsRequest request{width, height, columns, rows,
                                 colours == SymbolColours::TrueColour ? 1 : 0};
    // The helper reads the whole request before it writes anything, so the request can go first.
    const bool sent = SendSymbolsRequest(toHelper[1], request, pixels, dac);
    close(toHelper[1]);
    // Marks the descriptor as closed, so the cleanup at the end closes it only when the spawn
    // failed.
    toHelper[1] = -1;
    std::string output;
    char buffer[65536];
    for (;;) {
      const ssize_t n = read(fromHelper[0], buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      output.append(buffer, static_cast<std::size_t>(n));
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (sent && WIFEXITED(status) && WEXITSTATUS(status) == 0) result = std::move(output);
  }
  if (toHelper[1] >= 0) close(toHelper[1]);
  close(fromHelper[0]);
  return result;
}

}  // namespace vek
