// What both servers of the comparison share (bench/http_libraries.sh): the newest message and a
// condition variable the viewers' threads wait on, as vekscreen serve has them, and a thread that
// looks every 20 ms and publishes a message (its time, then 4 KB) every PERIOD seconds.
#pragma once
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

struct Broadcast {
  std::mutex mutex;
  std::condition_variable changed;
  std::string message;
  unsigned long version = 0;

  void Publish(std::string text) {
    {
      const std::lock_guard lock(mutex);
      message = std::move(text);
      ++version;
    }
    changed.notify_all();
  }
  // The event to send a viewer that has seen `seen`: the newest message, or a comment line when
  // nothing came for 5 s.
  std::string Next(unsigned long& seen) {
    std::unique_lock lock(mutex);
    changed.wait_for(lock, std::chrono::seconds(5), [&] { return version != seen; });
    if (version == seen) return ":\n\n";
    seen = version;
    return "data: " + message + "\n\n";
  }
};

inline double SecondsNow() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

inline void Publisher(Broadcast& broadcast, double periodSeconds) {
  double next = SecondsNow() + periodSeconds;
  const std::string payload(4000, 'x');
  for (;;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (SecondsNow() >= next) {
      next += periodSeconds;
      broadcast.Publish(std::to_string(SecondsNow()) + " " + payload);
    }
  }
}
