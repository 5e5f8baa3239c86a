// The keys read from the terminal and not yet taken by the keyboard BIOS, in the order typed.
#pragma once

#include <deque>
#include <optional>

#include "platform/machine.h"
#include "platform/pc/keys.h"

namespace vek {

class KeyQueue {
 public:
  void Push(KeyCode key) { keys_.push_back(key); }
  bool Empty() const { return keys_.empty(); }
  void Clear() { keys_.clear(); }
  // Drops the keys at the front that `services` do not deliver (the standard services have no
  // F11 or the cursor block's own codes), so that the front one is deliverable.
  void DropUndeliverable(KeyboardServices services) {
    while (!keys_.empty() && !Deliverable(keys_.front(), services)) keys_.pop_front();
  }
  // The front key as `services` deliver it; not Empty, after DropUndeliverable.
  KeyCode Take(KeyboardServices services) {
    const KeyCode key = *Deliverable(keys_.front(), services);
    keys_.pop_front();
    return key;
  }

 private:
  static std::optional<KeyCode> Deliverable(KeyCode key, KeyboardServices services) {
    if (services == KeyboardServices::Enhanced) return key;
    return ForStandardServices(key);
  }

  std::deque<KeyCode> keys_;
};

}  // namespace vek
