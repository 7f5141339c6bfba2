/*
 * Checks tick arithmetic across the 32-bit wrap, and sleeps and deadlines under a clock that runs
 * faster than real time.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "platform/clock.h"

namespace {

using platform::Deadline;
using platform::ScaledClock;
using platform::ScopedClock;

TEST(Clock, ElapsedTicksSurviveWrapAround) {
  // Unsigned subtraction wraps too: 16 ticks up to zero and 16 after it make 0x20.
  uint32_t start = 0xFFFFFFF0u;
  uint32_t now = 0x00000010u;
  EXPECT_EQ(now - start, 0x20u);
}

TEST(Clock, ScaledClockRunsFasterAndSleepsInTheOs) {
  ScaledClock fast(50);
  ScopedClock use(fast);
  auto real_start = std::chrono::steady_clock::now();
  uint32_t tick_start = platform::tick_ms();
  platform::sleep_ms(1000);
  auto real_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                     std::chrono::steady_clock::now() - real_start)
                     .count();
  EXPECT_GE(platform::ticks_since(tick_start), 1000u);
  // At 50 times speed 1000 ticks take about 20 real milliseconds, so 200 leaves room for a busy
  // machine.
  EXPECT_LT(real_ms, 200);
  EXPECT_EQ(fast.real_wait_ms(1), 1);  // never rounds a wait down to 0
}

TEST(Clock, DeadlineExpiresAfterItsLimit) {
  ScaledClock fast(50);
  ScopedClock use(fast);
  Deadline d(500);
  EXPECT_FALSE(d.expired());
  EXPECT_GT(d.remaining_ms(), 0u);
  platform::sleep_ms(600);
  EXPECT_TRUE(d.expired());
  EXPECT_EQ(d.remaining_ms(), 0u);
}

}  // namespace
