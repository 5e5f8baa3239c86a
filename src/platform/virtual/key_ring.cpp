// The keyboard ring of a machine file: key pushers serialise among themselves with the keyboard
// lock and never need the run lock, and the run takes keys without any lock (it is the ring's only
// consumer). Both sides sleep on a futex word in the file when they must wait, for a key or for
// room.
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstring>
#include <ctime>
#include <stdexcept>

#include "platform/virtual/machine_file.h"
#include "platform/virtual/run_lock.h"

namespace vek {
namespace {

// A waiter looks again after this long even without a wake-up, so a lost wake-up (a pusher
// killed between its push and its wake) costs a moment and never a hang.
constexpr long kWaitSliceNs = 200'000'000;

std::atomic_ref<std::uint32_t> Atomic(const std::uint32_t& field) {
  return std::atomic_ref<std::uint32_t>(const_cast<std::uint32_t&>(field));
}

// Sleeps while *word still holds `seen`, for at most one wait slice. The futex is a shared one,
// so a wake-up from another process that maps the same file reaches it.
void SleepOnWord(const std::uint32_t& word, std::uint32_t seen) {
  const struct timespec slice { 0, kWaitSliceNs };
  syscall(SYS_futex, const_cast<std::uint32_t*>(&word), FUTEX_WAIT, seen, &slice, nullptr, 0);
}

// The same, for at most `most` (and one wait slice).
void SleepOnWordFor(const std::uint32_t& word, std::uint32_t seen, std::chrono::nanoseconds most) {
  const long ns = static_cast<long>(std::min<std::int64_t>(most.count(), kWaitSliceNs));
  const struct timespec slice { 0, ns };
  syscall(SYS_futex, const_cast<std::uint32_t*>(&word), FUTEX_WAIT, seen, &slice, nullptr, 0);
}

void WakeWord(const std::uint32_t& word) {
  syscall(SYS_futex, const_cast<std::uint32_t*>(&word), FUTEX_WAKE, INT_MAX, nullptr, nullptr, 0);
}

}  // namespace

void MachineFile::ReplaceKeepingRing(MachineRecord& fresh) {
  {
    KeyboardLock keyboard(fd_, path_);
    fresh.keyboardSequence = Atomic(record_->keyboardSequence).load() + 1;
    // The ring counters stay equal (empty) but never step back, so a pusher that sleeps on the
    // sequence word sees it move.
    fresh.keyHead = fresh.keyTail = Atomic(record_->keyTail).load();
    fresh.keyWaitState = Atomic(record_->keyWaitState).load() & ~1u;
    std::memcpy(static_cast<void*>(record_), &fresh, sizeof(MachineRecord));
  }
  WakeKeyboardWaiters();
}

void MachineFile::WakeKeyboardWaiters() {
  Atomic(record_->keyboardSequence).fetch_add(1, std::memory_order_acq_rel);
  WakeWord(record_->keyboardSequence);
}

void MachineFile::PushKey(KeyCode key) {
  if (access_ == MachineAccess::ReadOnly) {
    throw std::logic_error("the machine file is open read-only");
  }
  for (;;) {
    std::uint32_t seen;
    {
      KeyboardLock lock(fd_, path_);
      const std::uint32_t head = Atomic(record_->keyHead).load(std::memory_order_acquire);
      const std::uint32_t tail = Atomic(record_->keyTail).load(std::memory_order_relaxed);
      if (tail - head < kKeyboardRingKeys) {
        auto& slot = record_->keyRing[tail % kKeyboardRingKeys];
        slot[0] = key.character;
        slot[1] = key.scan;
        Atomic(record_->keyTail).store(tail + 1, std::memory_order_release);
        WakeKeyboardWaiters();
        return;
      }
      seen = Atomic(record_->keyboardSequence).load(std::memory_order_acquire);
    }
    SleepOnWord(record_->keyboardSequence, seen);
  }
}

std::uint32_t MachineFile::KeysWaiting() const {
  const std::uint32_t head = Atomic(record_->keyHead).load(std::memory_order_acquire);
  const std::uint32_t tail = Atomic(record_->keyTail).load(std::memory_order_acquire);
  return tail - head;
}

std::optional<KeyCode> MachineFile::PeekKey() const {
  const std::uint32_t head = Atomic(record_->keyHead).load(std::memory_order_relaxed);
  const std::uint32_t tail = Atomic(record_->keyTail).load(std::memory_order_acquire);
  if (head == tail) return std::nullopt;
  const auto& slot = record_->keyRing[head % kKeyboardRingKeys];
  return KeyCode{slot[0], slot[1]};
}

std::optional<KeyCode> MachineFile::TakeKey() {
  auto key = PeekKey();
  if (key) {
    Atomic(record_->keyHead).fetch_add(1, std::memory_order_release);
    WakeKeyboardWaiters();
  }
  return key;
}

void MachineFile::DiscardKeys() {
  const std::uint32_t tail = Atomic(record_->keyTail).load(std::memory_order_acquire);
  if (Atomic(record_->keyHead).exchange(tail, std::memory_order_acq_rel) != tail) {
    WakeKeyboardWaiters();
  }
}

bool MachineFile::RunSleepsForKey() const {
  return (Atomic(record_->keyWaitState).load(std::memory_order_acquire) & 1u) != 0;
}

std::uint32_t MachineFile::KeyWaitsBegun() const {
  return Atomic(record_->keyWaitState).load(std::memory_order_acquire) >> 1;
}

void MachineFile::NoteKeyWait() {
  // The run is the field's only writer.
  Atomic(record_->keyWaitState).fetch_add(2u, std::memory_order_acq_rel);
}

void MachineFile::ClearStaleKeySleep() {
  // Only a run killed in its key sleep leaves the flag set; no other byte changes at an open.
  auto state = Atomic(record_->keyWaitState);
  if (state.load(std::memory_order_acquire) & 1u) state.fetch_and(~1u, std::memory_order_acq_rel);
}

bool MachineFile::SleepForKeyUntil(std::chrono::steady_clock::time_point until,
                                   const std::function<bool()>& keyCame) {
  auto state = Atomic(record_->keyWaitState);
  state.fetch_or(1u, std::memory_order_acq_rel);  // asleep
  bool came = false;
  for (;;) {
    const std::uint32_t seen = Atomic(record_->keyboardSequence).load(std::memory_order_acquire);
    came = keyCame();
    if (came) break;
    const auto left = until - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero()) break;
    SleepOnWordFor(record_->keyboardSequence, seen,
                   std::chrono::duration_cast<std::chrono::nanoseconds>(left));
  }
  state.fetch_and(~1u, std::memory_order_acq_rel);
  return came;
}

void MachineFile::WaitForKey() {
  if (KeysWaiting() > 0) return;
  auto state = Atomic(record_->keyWaitState);
  state.fetch_add(3u, std::memory_order_acq_rel);  // one more wait, and asleep
  for (;;) {
    const std::uint32_t seen = Atomic(record_->keyboardSequence).load(std::memory_order_acquire);
    if (KeysWaiting() > 0) break;
    SleepOnWord(record_->keyboardSequence, seen);
  }
  state.fetch_and(~1u, std::memory_order_acq_rel);
}

}  // namespace vek
