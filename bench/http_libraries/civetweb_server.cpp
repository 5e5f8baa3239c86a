// The server-sent-events broadcast on civetweb: civetweb_server PORT PERIOD-SECONDS.
#include <civetweb.h>

#include <cstdlib>
#include <string>

#include "broadcast.h"

namespace {

// Each viewer of /events holds one civetweb worker thread, which waits for the next event and
// writes it until a write fails, while the main thread publishes without end.
Broadcast broadcast;

int Events(mg_connection* connection, void*) {
  mg_printf(
      connection,
      "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nCache-Control: no-store\r\n\r\n");
  unsigned long seen = 0;
  for (;;) {
    const std::string event = broadcast.Next(seen);
    // With no new message Next still returns a comment line after 5 s, so a closed connection is
    // noticed and its worker freed.
    if (mg_write(connection, event.data(), event.size()) <= 0) return 200;
  }
}

}  // namespace

int main(int, char** argv) {
  const std::string port = std::string("127.0.0.1:") + argv[1];
  const char* options[] = {"listening_ports", port.c_str(), "num_threads", "72", nullptr};
  mg_init_library(0);
  mg_callbacks callbacks{};
  mg_context* context = mg_start(&callbacks, nullptr, options);
  mg_set_request_handler(context, "/events", Events, nullptr);
  Publisher(broadcast, std::atof(argv[2]));
}
