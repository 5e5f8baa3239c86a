// Whole transfers over a descriptor: the one write-everything loop of the programs and the tools,
// and the one a signal handler may use.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vek {

// What a write that finds the descriptor full does (one opened without blocking): fail at once, or
// wait until it takes more.
enum class WhenFull : std::uint8_t { Fail, Wait };

// From now on a write into a pipe whose reader has gone is a failed write (EPIPE), not the end of
// the process: SIGPIPE is ignored before the next write of this process that goes through here
// (or WriteAllFromSignal, or one that calls BeforeHostWrite), so a run that writes nothing never
// pays for it. Nothing happens until a program asks: the tools keep the default action.
void IgnoreBrokenPipesFromFirstWrite();

// What a write outside these functions (stdio on stderr) does first. Async-signal-safe.
void BeforeHostWrite() noexcept;

// Writes all of `size` bytes, going on after interruptions. 0 when every byte was written, else
// the error that stopped it: errno of the write that failed, or ENOSPC for a write that took
// nothing (which sets no errno).
int WriteAllOrError(int fd, const void* data, std::size_t size, WhenFull whenFull = WhenFull::Fail);

// The same, true when every byte was written; false when the other end has gone.
bool WriteAll(int fd, const void* data, std::size_t size, WhenFull whenFull = WhenFull::Fail);

// WriteAll for a terminal, a character device, where a write raises no SIGPIPE: nothing is
// ignored first.
bool WriteAllToTerminal(int fd, const void* data, std::size_t size, WhenFull whenFull);

// The same for a signal handler: only write(2), going on after interruptions and stopping at the
// first failure, and errno left as it was.
void WriteAllFromSignal(int fd, const void* data, std::size_t size) noexcept;

// All of `size` bytes from a descriptor, going on after interruptions; false when the other end
// has gone first.
bool ReadAll(int fd, void* data, std::size_t size);

}  // namespace vek
