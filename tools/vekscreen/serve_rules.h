// The rules `vekscreen serve` applies to every request before it answers (serve.cpp), kept apart
// from the HTTP library so that they can be tested and fuzzed on their own: the token, the Host
// and Origin headers, and the body of a key POST.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/machine.h"
#include "platform/pc/machine_record.h"

namespace vek::tools {

// 128 random bits from the kernel (getrandom), as 32 lower-case hex digits. Throws ToolError when
// the kernel gives none.
std::string NewToken();

// Whether `given` is `token`, in a time that does not depend on where they differ.
bool SameToken(std::string_view given, std::string_view token);

// The `Host` header's form of `address` (a numeric IPv4 or IPv6 address, or "localhost") and
// `port`: "127.0.0.1:8080", "[::1]:8080".
std::string HostForm(std::string_view address, int port);

// Whether `address` reaches only this machine (127.0.0.0/8, ::1, localhost).
bool IsLoopback(std::string_view address);

// The Host headers a request may carry for a server bound to `address` on `port`: the bound
// address's form, and for a loopback address also 127.0.0.1 and localhost.
std::vector<std::string> AllowedHosts(std::string_view address, int port);

// The keys of a key POST's body: one key name a line (as `vekscreen key` takes them; a CR before
// the line end and empty lines are ignored), at most kKeyboardRingKeys of them. Empty when
// the body names no key or a name is unknown (`problem` then says which, one line).
std::vector<KeyCode> KeysOfBody(std::string_view body, KeyboardKind keyboard, std::string& problem);

}  // namespace vek::tools
