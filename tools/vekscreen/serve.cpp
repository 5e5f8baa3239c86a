// vekscreen serve [--port N] [--keys] [--bind ADDRESS]: the machine's screen live in a browser.
//
// The HTTP server is cpp-httplib's (Debian's libcpp-httplib): a thread per connection from a
// pool. The machine's mapped record is looked at every 20 ms (a comparison in memory, no system
// call); a screen that changed is published once, and each viewer's thread sends its page the
// update from what that page shows to the newest screen, so a slow viewer skips screens instead
// of queueing them, and one that stops reading is dropped once a write has waited a second.
//
// Every request must carry the token (?token=, 128 random bits, compared in constant time) and a
// Host header naming the bound address (or, on loopback, 127.0.0.1 or localhost) with the port:
// a page elsewhere that learns neither, or a DNS name rebound to 127.0.0.1, gets 403. Nothing
// sets a cookie. Keys are taken only with --keys, as POSTs whose Origin is the served origin.
#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "common/tool_files.h"
#include "vekscreen/monitor.h"
#include "vekscreen/page.h"
#include "vekscreen/page_screen.h"
#include "vekscreen/recording.h"
#include "vekscreen/serve_rules.h"

namespace vek::tools {
namespace {

using namespace std::chrono_literals;

constexpr auto kLookInterval = 20ms;
// A viewer whose socket takes nothing for this long is dropped.
constexpr int kWriteTimeoutMs = 1000;
// A comment line this often finds the viewers that went away while nothing changed.
constexpr auto kKeepAlive = 5s;
constexpr int kMaxViewers = 64;
// Threads for the viewers, and some for the page and the keys while they are all there.
constexpr std::size_t kThreads = kMaxViewers + 8;
constexpr std::size_t kMaxBodyBytes = 4096;

// The newest screen, shared by the thread that looks at the machine and the viewers' threads.
class Broadcast {
 public:
  void Publish(std::shared_ptr<const PageScreen> screen) {
    {
      const std::lock_guard lock(mutex_);
      screen_ = std::move(screen);
      ++version_;
    }
    changed_.notify_all();
  }
  void Stop() {
    {
      const std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
  }
  // Waits until a screen newer than `version` is there (then sets `version` and returns it), or
  // until the keep-alive time passes or the server stops (nullptr; `stopping` says which).
  std::shared_ptr<const PageScreen> Next(std::uint64_t& version, bool& stopping) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, kKeepAlive, [&] { return stopping_ || version_ != version; });
    stopping = stopping_;
    if (stopping_ || version_ == version) return nullptr;
    version = version_;
    return screen_;
  }
  // A place for one more viewer, or false when there are kMaxViewers.
  bool Join() {
    const std::lock_guard lock(mutex_);
    if (viewers_ >= kMaxViewers) return false;
    ++viewers_;
    return true;
  }
  void Leave() {
    const std::lock_guard lock(mutex_);
    --viewers_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::shared_ptr<const PageScreen> screen_;
  std::uint64_t version_ = 0;
  bool stopping_ = false;
  int viewers_ = 0;
};

struct ServeOptions {
  std::string address = "127.0.0.1";
  int port = 0;  // any free port
  bool keys = false;
};

ServeOptions ParseServeOptions(std::span<const std::string> operands, const CommandLine& line) {
  if (!operands.empty())
    RefuseUsage("serve takes no arguments (got \"" + Printable(operands[0]) + "\")");
  ServeOptions options;
  options.keys = line.Has("keys");
  if (const std::optional<std::string> port = line.Value("port")) {
    const auto [end, error] =
        std::from_chars(port->data(), port->data() + port->size(), options.port);
    if (port->empty() || error != std::errc() || end != port->data() + port->size() ||
        options.port < 1 || options.port > 65535) {
      RefuseUsage("serve: --port wants a number from 1 to 65535, not \"" + Printable(*port) + "\"");
    }
  }
  if (const std::optional<std::string> address = line.Value("bind")) {
    in6_addr scratch{};
    if (*address != "localhost" && inet_pton(AF_INET, address->c_str(), &scratch) != 1 &&
        inet_pton(AF_INET6, address->c_str(), &scratch) != 1) {
      RefuseUsage("serve: --bind wants a numeric IPv4 or IPv6 address, not \"" +
                  Printable(*address) + "\"");
    }
    // Requests must name the address they came to, and a wildcard is no address of its own.
    if (*address == "0.0.0.0" || IN6_IS_ADDR_UNSPECIFIED(&scratch)) {
      RefuseUsage("serve: --bind wants one address of this machine, not \"" + Printable(*address) +
                  "\", which is all of them");
    }
    options.address = *address == "localhost" ? "127.0.0.1" : *address;
  }
  return options;
}

// The sockets of the viewers: a send that cannot go on for kWriteTimeoutMs gives up (the
// accepted sockets inherit it from the listening one), so a viewer that stops reading never
// holds its thread for longer.
void SetSocketOptions(int socket) {
  const int yes = 1;
  setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  timeval timeout{kWriteTimeoutMs / 1000, kWriteTimeoutMs % 1000 * 1000};
  setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
}

void Refuse(httplib::Response& response, int status, const std::string& why) {
  response.status = status;
  response.set_content(why + "\n", "text/plain; charset=utf-8");
}

class Server {
 public:
  Server(MachineFile& machine, const ServeOptions& options)
      : machine_(machine), options_(options) {}

  // Serves until INT, TERM or HUP (blocked in every thread; this one waits for them).
  void Run(const sigset_t& endings);

 private:
  // Whether the request may be answered at all: the token and the Host header.
  httplib::Server::HandlerResponse Check(const httplib::Request& request,
                                         httplib::Response& response) const {
    const std::size_t hosts = request.get_header_value_count("Host");
    const std::string host = request.get_header_value("Host");
    if (hosts != 1 ||
        std::find(allowedHosts_.begin(), allowedHosts_.end(), host) == allowedHosts_.end()) {
      Refuse(response, 403, "this server answers only to the address it printed");
      return httplib::Server::HandlerResponse::Handled;
    }
    if (request.params.count("token") != 1 ||
        !SameToken(request.get_param_value("token"), token_)) {
      Refuse(response, 403, "the URL needs the token that vekscreen serve printed");
      return httplib::Server::HandlerResponse::Handled;
    }
    return httplib::Server::HandlerResponse::Unhandled;
  }

  void Events(httplib::Response& response) {
    if (!broadcast_.Join()) {
      Refuse(response, 503, "too many viewers");
      return;
    }
    struct Viewer {
      std::uint64_t version = 0;
      std::shared_ptr<const PageScreen> shown = std::make_shared<PageScreen>();
    };
    auto viewer = std::make_shared<Viewer>();
    response.set_header("X-Accel-Buffering", "no");
    response.set_chunked_content_provider(
        "text/event-stream",
        [this, viewer](std::size_t, httplib::DataSink& sink) {
          bool stopping = false;
          const std::shared_ptr<const PageScreen> screen =
              broadcast_.Next(viewer->version, stopping);
          if (stopping) return false;
          if (!screen) return sink.write(":\n\n", 3);
          std::string update;
          AppendPageUpdate(*viewer->shown, *screen, update);
          viewer->shown = screen;
          const std::string message = "data: " + Base64(update) + "\n\n";
          return sink.write(message.data(), message.size());
        },
        [this](bool) { broadcast_.Leave(); });
  }

  void Keys(const httplib::Request& request, httplib::Response& response) {
    if (!options_.keys) {
      Refuse(response, 403, "this server takes no keys (vekscreen serve --keys takes them)");
      return;
    }
    if (request.get_header_value_count("Origin") != 1 ||
        request.get_header_value("Origin") != "http://" + request.get_header_value("Host")) {
      Refuse(response, 403, "keys are taken only from the page this server served");
      return;
    }
    std::string problem;
    const MachineRecord& record = std::as_const(machine_).Record();
    const std::vector<KeyCode> keys =
        KeysOfBody(request.body,
                   record.enhancedKeyboard ? KeyboardKind::Enhanced : KeyboardKind::Plain, problem);
    if (keys.empty()) {
      Refuse(response, 400, problem);
      return;
    }
    const std::lock_guard lock(keyMutex_);
    // The buffer takes them all or none, so that this never waits for a run to make room.
    if (machine_.KeysWaiting() + keys.size() > kKeyboardRingKeys) {
      Refuse(response, 503, "the machine's keyboard buffer is full");
      return;
    }
    for (const KeyCode key : keys) machine_.PushKey(key);
    response.status = 204;
  }

  void Route() {
    http_.new_task_queue = [] { return new httplib::ThreadPool(kThreads); };
    http_.set_socket_options(SetSocketOptions);
    http_.set_write_timeout(kWriteTimeoutMs / 1000, kWriteTimeoutMs % 1000 * 1000);
    http_.set_read_timeout(5, 0);
    http_.set_keep_alive_timeout(2);
    http_.set_payload_max_length(kMaxBodyBytes);
    http_.set_default_headers({
        {"Content-Security-Policy", PageContentSecurityPolicy(PageKind::Live)},
        {"X-Content-Type-Options", "nosniff"},
        {"Referrer-Policy", "no-referrer"},
        {"Cache-Control", "no-store"},
        {"X-Frame-Options", "DENY"},
        {"Cross-Origin-Resource-Policy", "same-origin"},
    });
    http_.set_pre_routing_handler(
        [this](const httplib::Request& request, httplib::Response& response) {
          return Check(request, response);
        });
    const std::string page = PageHtml(PageKind::Live, "vekscreen serve " + machine_.Path(),
                                      options_.keys ? PageKeys::Sent : PageKeys::Refused, "");
    http_.Get("/", [page](const httplib::Request&, httplib::Response& response) {
      response.set_content(page, "text/html; charset=utf-8");
    });
    http_.Get("/events",
              [this](const httplib::Request&, httplib::Response& response) { Events(response); });
    http_.Post("/keys", [this](const httplib::Request& request, httplib::Response& response) {
      Keys(request, response);
    });
  }

  MachineFile& machine_;
  ServeOptions options_;
  std::string token_ = NewToken();
  std::vector<std::string> allowedHosts_;
  Broadcast broadcast_;
  httplib::Server http_;
  std::mutex keyMutex_;
};

void Server::Run(const sigset_t& endings) {
  Route();
  const int port = options_.port == 0
                       ? http_.bind_to_any_port(options_.address)
                       : (http_.bind_to_port(options_.address, options_.port) ? options_.port : -1);
  if (port <= 0) {
    throw ToolError("serve: cannot listen on " + HostForm(options_.address, options_.port) +
                    (options_.port == 0 ? "" : " (is the port taken?)"));
  }
  allowedHosts_ = AllowedHosts(options_.address, port);
  const MachineRecord& record = std::as_const(machine_).Record();
  ScreenSnapshot snapshot;
  snapshot.Take(record);
  auto shown = std::make_shared<const PageScreen>(PageScreenOf(record));
  broadcast_.Publish(shown);

  std::atomic<bool> listening = true;
  std::thread listener([this, &listening] {
    http_.listen_after_bind();
    listening = false;
  });
  // A stop before the listener runs would find nothing to stop, and its accept would wait for
  // ever: the URL is printed, and a signal taken, only once it runs.
  while (!http_.is_running() && listening) std::this_thread::sleep_for(1ms);
  if (!listening) {
    listener.join();
    throw ToolError("serve: cannot listen on " + HostForm(options_.address, port));
  }
  if (!IsLoopback(options_.address)) {
    std::fprintf(stderr,
                 "vekscreen: serve: warning: %s is reachable from other machines; only the "
                 "token guards the screen%s (an SSH tunnel to 127.0.0.1 is safer)\n",
                 options_.address.c_str(), options_.keys ? " and the keyboard" : "");
  }
  std::printf("http://%s/?token=%s\n", HostForm(options_.address, port).c_str(), token_.c_str());
  std::fflush(stdout);

  const timespec look{0, std::chrono::nanoseconds(kLookInterval).count()};
  while (sigtimedwait(&endings, nullptr, &look) < 0) {
    if (!snapshot.Take(record)) continue;
    auto screen = std::make_shared<const PageScreen>(PageScreenOf(record));
    if (*screen == *shown) continue;
    shown = screen;
    broadcast_.Publish(std::move(screen));
  }
  broadcast_.Stop();
  http_.stop();
  listener.join();
}

}  // namespace

int RunServe(const std::string& machinePath, std::span<const std::string> operands,
             const CommandLine& line) {
  MachineFile machine = MachineFile::OpenForKeyboard(machinePath, WhenMissing::Refuse);
  const ServeOptions options = ParseServeOptions(operands, line);
  // Blocked before any thread starts, so that every thread inherits the mask and only the loop's
  // sigtimedwait takes them; SIGPIPE from a viewer gone is an error of that write alone.
  sigset_t endings;
  sigemptyset(&endings);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&endings, signal);
  sigset_t blocked = endings;
  sigaddset(&blocked, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &blocked, nullptr);
  Server server(machine, options);
  server.Run(endings);
  return 0;
}

}  // namespace vek::tools
