// Lets an exported function wait for a reply handler: handlers announce
// every change of a flag or result slot, waiters wake at once and re-check
// their condition, and every wait still ends after its time-out. The wait
// keeps the 50 ms step of its polling loop as an upper bound between checks.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "platform/clock.h"

namespace parleto {

class ReplySignal {
 public:
  static constexpr uint32_t kPollStepMs = 50;

  void announce() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ++generation_;
    }
    changed_.notify_all();
  }

  // True as soon as `ready()` holds; false when `timeout_ms` ticks have
  // passed without it. A time-out of 0 still waits one step.
  template <typename Ready>
  bool wait_for(Ready ready, uint64_t timeout_ms) {
    const uint32_t start = platform::tick_ms();
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      if (ready()) return true;
      uint64_t seen = generation_;
      changed_.wait_for(lock,
                        std::chrono::milliseconds(platform::clock().real_wait_ms(kPollStepMs)),
                        [&] { return generation_ != seen; });
      if (ready()) return true;
      if (platform::ticks_since(start) > timeout_ms) return false;
    }
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  uint64_t generation_ = 0;
};

}  // namespace parleto
