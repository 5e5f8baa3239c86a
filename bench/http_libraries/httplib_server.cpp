// The server-sent-events broadcast on cpp-httplib: httplib_server PORT PERIOD-SECONDS.
#include <httplib.h>

#include <cstdlib>
#include <memory>

#include "broadcast.h"

// Each viewer of /events keeps a pool thread, on which httplib calls the provider repeatedly for
// one event a call; another thread publishes while main listens.
int main(int, char** argv) {
  Broadcast broadcast;
  httplib::Server server;
  server.new_task_queue = [] { return new httplib::ThreadPool(72); };
  server.Get("/events", [&](const httplib::Request&, httplib::Response& response) {
    // The provider runs after this handler has returned, so the viewer's version lives on the
    // heap; from 0, a message already published goes out at once.
    auto seen = std::make_shared<unsigned long>(0);
    response.set_chunked_content_provider("text/event-stream",
                                          [&broadcast, seen](std::size_t, httplib::DataSink& sink) {
                                            const std::string event = broadcast.Next(*seen);
                                            return sink.write(event.data(), event.size());
                                          });
  });
  std::thread publisher(Publisher, std::ref(broadcast), std::atof(argv[2]));
  server.listen("127.0.0.1", std::atoi(argv[1]));
}
