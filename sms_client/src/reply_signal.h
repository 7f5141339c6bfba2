// Lets an exported function wait for a reply handler: handlers announce
// every change of a flag or result slot, waiters wake at once and re-check
// their condition, and every wait still ends after its time-out. The wait
// keeps the 50 ms step of its polling loop as an upper bound between checks.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "platform/clock.h"

namespace parleto {

// The time limit of one wait, or of a whole request (waiting for the
// socket, sending, waiting for the reply), started when made. Every limit
// lasts at least one 50 ms step: a time-out of 0 means "one step", and a
// wake-up early in it (another message arriving) does not end it.
class WaitLimit {
 public:
  static constexpr uint32_t kShortestMs = 50;

  explicit WaitLimit(uint64_t timeout_ms)
      : start_(platform::tick_ms()), limit_ms_(std::max<uint64_t>(timeout_ms, kShortestMs)) {}

  bool expired() const { return platform::ticks_since(start_) > limit_ms_; }
  // Ticks until the limit has passed (at least 1 while it has not).
  uint64_t remaining_ms() const {
    uint64_t spent = platform::ticks_since(start_);
    return spent > limit_ms_ ? 0 : limit_ms_ - spent + 1;
  }

 private:
  uint32_t start_;
  uint64_t limit_ms_;
};

class ReplySignal {
 public:
  static constexpr uint32_t kPollStepMs = WaitLimit::kShortestMs;

  void announce() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ++generation_;
    }
    changed_.notify_all();
  }

  // True as soon as `ready()` holds; false once `limit` has passed without it.
  template <typename Ready>
  bool wait_for(Ready ready, const WaitLimit& limit) {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      if (ready()) return true;
      if (limit.expired()) return false;
      uint64_t seen = generation_;
      uint32_t step = static_cast<uint32_t>(std::min<uint64_t>(kPollStepMs, limit.remaining_ms()));
      changed_.wait_for(lock, std::chrono::milliseconds(platform::clock().real_wait_ms(step)),
                        [&] { return generation_ != seen; });
    }
  }

  // The same with a limit that starts now.
  template <typename Ready>
  bool wait_for(Ready ready, uint64_t timeout_ms) {
    return wait_for(ready, WaitLimit(timeout_ms));
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  uint64_t generation_ = 0;
};

}  // namespace parleto
