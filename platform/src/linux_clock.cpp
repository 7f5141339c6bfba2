/*
 * Derives the wrapping millisecond tick, sleeps and OS wait times from CLOCK_MONOTONIC
 * microseconds, either one to one or sped up by a fixed factor. Both clocks share the two helpers
 * below, and callers reach the installed one through a single process-wide pointer that set_clock
 * keeps non-null.
 */
#include <time.h>

#include <cerrno>

#include "platform/clock.h"

namespace platform {
namespace {

uint64_t monotonic_us() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000000u + static_cast<uint64_t>(ts.tv_nsec) / 1000u;
}

// nanosleep restarts after a signal with the time that was left, so a
// signal handler in the host cannot shorten a specified delay.
void sleep_real_us(uint64_t us) {
  timespec req{static_cast<time_t>(us / 1000000u), static_cast<long>((us % 1000000u) * 1000u)};
  timespec rem{};
  while (nanosleep(&req, &rem) != 0 && errno == EINTR) req = rem;
}

SystemClock system_clock_instance;
Clock* current_clock = &system_clock_instance;

}  // namespace

Clock& clock() { return *current_clock; }
void set_clock(Clock* replacement) {
  current_clock = replacement ? replacement : &system_clock_instance;
}

uint32_t SystemClock::tick_ms() { return static_cast<uint32_t>(monotonic_us() / 1000u); }
void SystemClock::sleep_ms(uint32_t ms) { sleep_real_us(static_cast<uint64_t>(ms) * 1000u); }
int SystemClock::real_wait_ms(uint32_t tick_span_ms) {
  return tick_span_ms > 0x7fffffffu ? 0x7fffffff : static_cast<int>(tick_span_ms);
}

ScaledClock::ScaledClock(uint32_t speedup)
    : speedup_(speedup == 0 ? 1 : speedup), origin_real_us_(monotonic_us()) {}

uint32_t ScaledClock::tick_ms() {
  // Multiplies in 64 bits before dividing, so fractions of a millisecond count: at speedup 10,
  // 2500 real us give 25 ticks.
  return static_cast<uint32_t>((monotonic_us() - origin_real_us_) * speedup_ / 1000u);
}
void ScaledClock::sleep_ms(uint32_t ms) {
  sleep_real_us(static_cast<uint64_t>(ms) * 1000u / speedup_);
}
int ScaledClock::real_wait_ms(uint32_t tick_span_ms) {
  if (tick_span_ms == 0) return 0;
  // Rounds up: 25 ticks at speedup 10 give (25 + 9) / 10 = 3 ms. Rounding down would turn short
  // spans into zero waits.
  return static_cast<int>((static_cast<uint64_t>(tick_span_ms) + speedup_ - 1) / speedup_);
}

}  // namespace platform
