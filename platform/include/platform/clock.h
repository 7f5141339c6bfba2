// The millisecond tick, sleeps and deadlines that every library measures its
// time-outs and delays on.
//
// The tick is a 32-bit millisecond counter on a monotonic clock that wraps
// like the Windows tick counter; elapsed times are computed with unsigned
// subtraction so a wrap in the middle of a wait is harmless.
//
// Waits never spin: code that waits for a device blocks in the OS (poll,
// nanosleep) for the real duration given by `Clock::real_wait_ms` and then
// re-checks the tick. Tests install a `ScaledClock`, under which every wait
// and time-out runs a fixed factor faster while the code under test still
// sees the full specified durations on its tick.
#pragma once

#include <cstdint>

namespace platform {

class Clock {
 public:
  virtual ~Clock() = default;
  // Milliseconds on a monotonic clock, wrapping at 2^32.
  virtual uint32_t tick_ms() = 0;
  // Blocks the calling thread for `ms` ticks.
  virtual void sleep_ms(uint32_t ms) = 0;
  // The real time, in milliseconds, to block in the OS while waiting for
  // `tick_span_ms` ticks to pass (rounded up, never 0 for a non-zero span).
  virtual int real_wait_ms(uint32_t tick_span_ms) = 0;
};

// The process-wide clock every library uses: the system clock unless a test
// installed another one.
Clock& clock();
// Installs `replacement` (nullptr restores the system clock). Not thread-safe:
// call it before starting the code under test.
void set_clock(Clock* replacement);

// Convenience wrappers over `clock()`.
inline uint32_t tick_ms() { return clock().tick_ms(); }
inline void sleep_ms(uint32_t ms) { clock().sleep_ms(ms); }
inline uint32_t ticks_since(uint32_t start_tick) { return tick_ms() - start_tick; }

// The operating system's own clock.
class SystemClock final : public Clock {
 public:
  uint32_t tick_ms() override;
  void sleep_ms(uint32_t ms) override;
  int real_wait_ms(uint32_t tick_span_ms) override;
};

// A clock whose ticks run `speedup` times faster than real time, for tests:
// sleeping 2000 ticks takes 2000 / speedup real milliseconds.
class ScaledClock final : public Clock {
 public:
  explicit ScaledClock(uint32_t speedup);
  uint32_t tick_ms() override;
  void sleep_ms(uint32_t ms) override;
  int real_wait_ms(uint32_t tick_span_ms) override;
  uint32_t speedup() const { return speedup_; }

 private:
  uint32_t speedup_;
  uint64_t origin_real_us_;
};

// A time limit measured on the tick, started when constructed.
class Deadline {
 public:
  explicit Deadline(uint32_t limit_ms) : start_(tick_ms()), limit_(limit_ms) {}
  bool expired() const { return ticks_since(start_) > limit_; }
  // Ticks left before the limit is passed (0 once expired).
  uint32_t remaining_ms() const {
    uint32_t spent = ticks_since(start_);
    return spent >= limit_ ? 0 : limit_ - spent;
  }
  uint32_t start_tick() const { return start_; }

 private:
  uint32_t start_;
  uint32_t limit_;
};

// Installs a clock for the lifetime of the object (tests), then restores the
// one that was installed before.
class ScopedClock {
 public:
  explicit ScopedClock(Clock& c) : previous_(&clock()) { set_clock(&c); }
  ~ScopedClock() { set_clock(previous_); }
  ScopedClock(const ScopedClock&) = delete;
  ScopedClock& operator=(const ScopedClock&) = delete;

 private:
  Clock* previous_;
};

}  // namespace platform
