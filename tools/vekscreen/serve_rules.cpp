/*
 * Makes the server's token and compares offered ones with it, lists the Host values accepted for a
 * bound address, and turns a posted body into key codes. The functions share no state; apart from
 * the kernel's random bytes, results follow from the arguments. A bad body comes back as an empty
 * list with `problem` set, whereas missing randomness throws.
 */
#include "vekscreen/serve_rules.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "common/tool_files.h"
#include "common/tool_main.h"
#include "platform/pc/keys.h"

namespace vek::tools {

std::string NewToken() {
  std::uint8_t bytes[16];
  std::size_t got = 0;
  while (got < sizeof bytes) {
    // getrandom may deliver fewer bytes than asked or be interrupted by a signal, so each round
    // asks only for the rest, from `got` on.
    const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      throw ToolError(std::string("serve: no random bytes from the kernel: ") +
                      std::strerror(errno));
    }
    got += static_cast<std::size_t>(n);
  }
  std::string token;
  for (const std::uint8_t byte : bytes) {
    token += "0123456789abcdef"[byte >> 4];
    token += "0123456789abcdef"[byte & 15];
  }
  return token;
}

bool SameToken(std::string_view given, std::string_view token) {
  // The length is no secret (every token has 32 digits); the digits are compared all through.
  if (given.size() != token.size()) return false;
  unsigned char difference = 0;
  for (std::size_t i = 0; i < token.size(); ++i) {
    difference |= static_cast<unsigned char>(given[i] ^ token[i]);
  }
  return difference == 0;
}

std::string HostForm(std::string_view address, int port) {
  const std::string host = address.find(':') != std::string_view::npos
                               ? "[" + std::string(address) + "]"
                               : std::string(address);
  return host + ":" + std::to_string(port);
}

bool IsLoopback(std::string_view address) {
  return address == "localhost" || address == "::1" || address.starts_with("127.");
}

std::vector<std::string> AllowedHosts(std::string_view address, int port) {
  std::vector<std::string> hosts{HostForm(address, port)};
  if (IsLoopback(address)) {
    for (const std::string_view own : {"127.0.0.1", "localhost"}) {
      if (own != address) hosts.push_back(HostForm(own, port));
    }
  }
  return hosts;
}

std::vector<KeyCode> KeysOfBody(std::string_view body, KeyboardKind keyboard,
                                std::string& problem) {
  std::vector<KeyCode> keys;
  while (!body.empty()) {
    const std::size_t end = body.find('\n');
    std::string_view name = body.substr(0, end);
    // The last line may lack a newline; `end + 1` would then wrap to 0 and the loop would read the
    // same line for ever.
    body = end == std::string_view::npos ? std::string_view() : body.substr(end + 1);
    if (name.ends_with('\r')) name.remove_suffix(1);
    if (name.empty()) continue;
    const std::optional<KeyCode> key = KeyFromName(name, keyboard);
    if (!key) {
      problem = "unknown key name \"" + Printable(name) + "\"";
      return {};
    }
    // Tested before the push, so exactly kKeyboardRingKeys keys pass; one more discards them all.
    if (keys.size() == kKeyboardRingKeys) {
      problem = "more than " + std::to_string(kKeyboardRingKeys) + " keys at once";
      return {};
    }
    keys.push_back(*key);
  }
  if (keys.empty()) problem = "no key name";
  return keys;
}

}  // namespace vek::tools
