/*
 * Runs tmux once as a child process and turns the line it prints into a TmuxPane. The child writes
 * into a pipe that is read against a deadline; it is then reaped, and its text is parsed only if
 * it exited with status 0. A failure at any of these steps gives an empty optional, so callers
 * cannot tell the causes apart.
 */
#include "platform/host/tmux_pane.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <vector>

extern char** environ;

namespace vek {
namespace {

// Takes one number off the front of `text`, so calls in a row walk the fields: " 12 40\n" gives 12
// and leaves " 40\n" for the next.
bool ReadNumber(std::string_view& text, int& value) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end == text.data()) return false;
  text.remove_prefix(static_cast<std::size_t>(end - text.data()));
  return true;
}

long NowMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1000L + now.tv_nsec / 1000000L;
}

// What the child prints until it closes its output (`ended`) or the time is out.
std::string ReadOutput(int fd, int timeoutMs, bool& ended) {
  std::string printed;
  ended = false;
  const long until = NowMs() + timeoutMs;
  char buffer[256];
  // The size is checked before each read, so up to 4095 + 256 bytes can come back. Stopping at
  // this limit leaves `ended` false, as a timeout does.
  while (printed.size() < 4096) {
    const long left = until - NowMs();
    if (left <= 0) break;
    pollfd p{fd, POLLIN, 0};
    const int ready = poll(&p, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ended = n == 0;
      break;
    }
    printed.append(buffer, static_cast<std::size_t>(n));
  }
  return printed;
}

}  // namespace

std::optional<TmuxPane> ParseTmuxPane(std::string_view printed) {
  const std::size_t space = printed.find(' ');
  if (space == std::string_view::npos) return std::nullopt;
  const std::string_view passthrough = printed.substr(0, space);
  std::string_view rest = printed.substr(space);
  TmuxPane pane;
  pane.passthrough = passthrough == "1" || passthrough == "on" || passthrough == "all";
  if (!pane.passthrough && passthrough != "0" && passthrough != "off") return std::nullopt;
  if (!ReadNumber(rest, pane.top) || !ReadNumber(rest, pane.left)) return std::nullopt;
  // Only one line feed may follow the second number: "1 0 80\n" is accepted, "1 0 80 5\n" is not.
  if (rest != "\n" && !rest.empty()) return std::nullopt;
  if (pane.top < 0 || pane.left < 0) return std::nullopt;
  return pane;
}

std::optional<TmuxPane> AskTmuxPane(const std::string& pane, int timeoutMs) {
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) return std::nullopt;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  const std::string format(kTmuxPaneFormat);
  std::vector<const char*> argv = {"tmux", "display-message", "-p"};
  if (!pane.empty()) {
    argv.push_back("-t");
    argv.push_back(pane.c_str());
  }
  argv.push_back(format.c_str());
  argv.push_back(nullptr);
  pid_t child = -1;
  const int spawned = posix_spawnp(&child, "tmux", &actions, nullptr,
                                   const_cast<char* const*>(argv.data()), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent's copy of the write end must be closed before reading: while it is open, the pipe
  // never reports its end and the read would last the whole timeout.
  close(out[1]);
  if (spawned != 0) {
    close(out[0]);
    return std::nullopt;
  }
  bool ended = false;
  const std::string printed = ReadOutput(out[0], timeoutMs, ended);
  close(out[0]);
  // The kill comes before waitpid, which has no time limit of its own. A child ended by it fails
  // WIFEXITED below, so its partial output is not parsed.
  if (!ended) kill(child, SIGKILL);  // tmux that did not answer in time
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return ParseTmuxPane(printed);
}

}  // namespace vek
