// The body of a key POST to vekscreen serve (KeysOfBody) on arbitrary bytes. Besides the
// sanitizers' findings: a body gives keys or a problem, never both and never neither; at most a
// ring's worth of keys; and the keys are exactly those the body's lines name one by one.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/pc/keys.h"
#include "vekscreen/serve_rules.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  for (const vek::KeyboardKind keyboard : {vek::KeyboardKind::Enhanced, vek::KeyboardKind::Plain}) {
    std::string problem;
    const std::vector<vek::KeyCode> keys = vek::tools::KeysOfBody(body, keyboard, problem);
    if (keys.empty() == problem.empty()) std::abort();
    if (keys.size() > vek::kKeyboardRingKeys) std::abort();
    if (keys.empty()) continue;
    std::size_t next = 0;
    std::string_view rest = body;
    while (!rest.empty()) {
      const std::size_t end = rest.find('\n');
      std::string_view line = rest.substr(0, end);
      rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      if (line.empty()) continue;
      const auto key = vek::KeyFromName(line, keyboard);
      if (!key || next >= keys.size() || keys[next].character != key->character ||
          keys[next].scan != key->scan) {
        std::abort();
      }
      ++next;
    }
    if (next != keys.size()) std::abort();
  }
  return 0;
}
