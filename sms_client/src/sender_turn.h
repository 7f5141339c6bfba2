// One sender at a time writes to the connection's socket, so that the
// header and body of one message are never interleaved with another's. A
// send can last long (a peer that stops reading fills the socket buffers),
// so a caller waits for its turn no longer than its own time limit, and
// gives up at once when the link it wanted to use is being closed or
// replaced: `wake()` makes every waiter check that again.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "platform/clock.h"
#include "reply_signal.h"

namespace parleto {

class SenderTurn {
 public:
  // True once the turn is taken; false when `give_up()` holds or `limit`
  // (none: no limit) passes first.
  template <typename GiveUp>
  bool acquire(const WaitLimit* limit, GiveUp give_up) {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      if (give_up()) return false;
      if (!held_) {
        held_ = true;
        return true;
      }
      if (limit && limit->expired()) return false;
      uint64_t seen = generation_;
      uint64_t step = ReplySignal::kPollStepMs;
      if (limit) step = std::min(step, limit->remaining_ms());
      changed_.wait_for(
          lock,
          std::chrono::milliseconds(platform::clock().real_wait_ms(static_cast<uint32_t>(step))),
          [&] { return generation_ != seen; });
    }
  }
  // Takes the turn only when nobody holds it.
  bool try_acquire() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (held_) return false;
    held_ = true;
    return true;
  }
  void release() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      held_ = false;
      ++generation_;
    }
    changed_.notify_all();
  }
  void wake() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ++generation_;
    }
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool held_ = false;
  uint64_t generation_ = 0;
};

}  // namespace parleto
