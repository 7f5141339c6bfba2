// Soak: the library against the simulated reader over a pseudo-terminal
// while the line loses bytes, adds noise bytes and the reader falls silent,
// for a fixed number of rounds. Every call must come back within the time
// its exchanges allow, with a result code; a call that reports success must
// have brought the reader's true data; no caller buffer is written past its
// documented size; the heap stays flat from round to round; and once the
// line is clean again the next exchange succeeds.
//
// The damaged rounds run in CRC-16 mode: an XOR or CRC-8 check cannot tell
// every lost or added byte (a lost 0x00 keeps an XOR check right), so there
// "success means the true data" would be a promise the frame cannot keep.
#include <malloc.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "heap_usage/heap_in_use.h"
#include "reader_fixture.h"

namespace ferrund_test {
namespace {

using contactless_sim::LineFaults;
using heap_usage::heap_in_use;

constexpr uint8_t kGuardByte = 0xA5;
constexpr uint8_t kFill = 0xEE;
constexpr size_t kGuard = 16;

// A caller buffer of the documented size with guard bytes after it.
struct Guarded {
  explicit Guarded(size_t size) : size(size), bytes(size + kGuard, kGuardByte) {
    std::fill_n(bytes.begin(), size, kFill);
  }
  uint8_t* data() { return bytes.data(); }
  Bytes area() const { return Bytes(bytes.begin(), bytes.begin() + static_cast<long>(size)); }
  bool guard_intact() const {
    return std::all_of(bytes.begin() + static_cast<long>(size), bytes.end(),
                       [](uint8_t b) { return b == kGuardByte; });
  }
  size_t size;
  Bytes bytes;
};

// The library's clock runs this much faster than real time while the line
// is faulty: a 2 s byte time-out takes 40 ms.
constexpr uint32_t kSpeedup = 50;
// Real milliseconds the simulated reader waits for the host inside a frame.
constexpr int kReaderByteWaitMs = 30;
// The most ticks one exchange may take: three start bytes or the go-ahead
// and the receipt, then three reply attempts each ended by a 2 s time-out.
constexpr uint32_t kExchangeTicks = 2 * 2000 + 2000 + 3 * 2000;
// Real milliseconds allowed on top, for a loaded machine.
constexpr int kSlackMs = 1500;

constexpr int kRounds = 6;
constexpr int kCallsPerRound = 12;

class SoakTest : public ReaderTest {
 protected:
  // Calls `call`, which makes `exchanges` exchanges, and checks that it came
  // back in time with a code the library documents.
  template <typename Call>
  StatusCode timed(int exchanges, Call call) {
    const auto start = std::chrono::steady_clock::now();
    const StatusCode result = call();
    const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::steady_clock::now() - start)
                           .count();
    EXPECT_LE(spent, exchanges * kExchangeTicks / kSpeedup + kSlackMs) << "call too slow";
    EXPECT_TRUE(result == FERRUND_OK || result == FERRUND_E_NO_LINK ||
                (result >= 1 && result <= 255))
        << "result " << result;
    if (result == FERRUND_OK)
      ++successes_;
    else
      ++failures_;
    return result;
  }

  // One call of each kind that reads reader data back, in turn.
  void one_call(int n) {
    switch (n % 5) {
      case 0: {  // two memory chunks
        const uint16_t offset = static_cast<uint16_t>((n * 13) % (FERRUND_USER_AREA_SIZE - 60));
        Guarded out(60);
        const auto truth = sim_->memory();
        if (timed(2, [&] { return rf_srd_eeprom(handle_, offset, 60, out.data()); }) == 0) {
          EXPECT_EQ(out.area(), Bytes(truth.begin() + offset, truth.begin() + offset + 60));
        }
        EXPECT_TRUE(out.guard_intact()) << "memory read";
        break;
      }
      case 1: {
        const uint16_t offset = static_cast<uint16_t>((n * 7) % (FERRUND_USER_AREA_SIZE - 20));
        Bytes pattern(20);
        for (size_t i = 0; i < pattern.size(); ++i) pattern[i] = static_cast<uint8_t>(n * 31 + i);
        if (timed(1, [&] { return rf_swr_eeprom(handle_, offset, 20, pattern.data()); }) == 0) {
          const auto memory = sim_->memory();
          EXPECT_EQ(Bytes(memory.begin() + offset, memory.begin() + offset + 20), pattern);
        }
        break;
      }
      case 2: {
        Guarded value(1);
        const uint8_t truth = sim_->port_byte();
        if (timed(1, [&] { return rf_getport(handle_, value.data()); }) == 0) {
          EXPECT_EQ(value.area(), Bytes{truth});
        } else {
          EXPECT_EQ(value.area(), Bytes{kFill}) << "a failed call wrote to the buffer";
        }
        EXPECT_TRUE(value.guard_intact()) << "port byte";
        break;
      }
      case 3: {
        Guarded clock(7);
        const auto truth = sim_->clock();
        if (timed(1, [&] { return rf_gettime(handle_, clock.data()); }) == 0) {
          EXPECT_EQ(clock.area(), Bytes(truth.begin(), truth.end()));
        } else {
          EXPECT_EQ(clock.area(), Bytes(7, kFill)) << "a failed call wrote to the buffer";
        }
        EXPECT_TRUE(clock.guard_intact()) << "clock";
        break;
      }
      default: {
        Guarded text(FERRUND_MAX_REPLY_DATA);
        if (timed(1, [&] { return rf_get_status(handle_, text.data()); }) == 0) {
          const Bytes area = text.area();
          EXPECT_EQ(Bytes(area.begin(), area.begin() + static_cast<long>(status_text_.size())),
                    Bytes(status_text_.begin(), status_text_.end()));
        }
        EXPECT_TRUE(text.guard_intact()) << "status text";
        break;
      }
    }
  }

  const std::string status_text_ = std::string("SOAK-READER ") + std::string(60, '\x10');
  int successes_ = 0;
  int failures_ = 0;
};

TEST_F(SoakTest, FaultyLineNeverHangsLiesOrLeaksAndRecovers) {
  open_reader();
  ASSERT_EQ(rf_comm_check(handle_, FERRUND_CHECK_CRC16), FERRUND_OK);
  sim_->set_status_text(status_text_);
  std::vector<uint8_t> memory(FERRUND_MEMORY_SIZE);
  for (size_t i = 0; i < memory.size(); ++i) memory[i] = static_cast<uint8_t>(i * 7 + 3);
  sim_->set_memory(0, memory);
  sim_->set_clock({0x20, 0x26, 0x12, 0x15, 0x10, 0x02, 0x03});
  sim_->set_port_byte(0x10);
  sim_->set_byte_wait_ms(kReaderByteWaitMs);

  size_t heap_after_first_round = 0;
  {
    platform::ScaledClock fast(kSpeedup);
    platform::ScopedClock use(fast);
    for (int round = 0; round < kRounds; ++round) {
      SCOPED_TRACE("round " + std::to_string(round));
      sim_->set_line_faults({20, 20, false, static_cast<uint32_t>(round + 1)});
      for (int call = 0; call < kCallsPerRound; ++call) one_call(round * kCallsPerRound + call);
      // A reader that hangs: every call fails in time and touches nothing.
      sim_->set_line_faults({0, 0, true, 1});
      const int successes = successes_;
      one_call(round + 2);
      one_call(round + 3);
      EXPECT_EQ(successes_, successes) << "a silent reader answered";
      sim_->take_frames();  // the simulator's record is not the library's memory
      if (round == 0) heap_after_first_round = heap_in_use();
    }
    const size_t heap_at_end = heap_in_use();
    EXPECT_LE(heap_at_end, heap_after_first_round + 16 * 1024)
        << "heap grew from " << heap_after_first_round << " to " << heap_at_end;
  }
  RecordProperty("calls_succeeded", successes_);
  RecordProperty("calls_failed", failures_);
  RecordProperty("bytes_dropped", sim_->bytes_dropped());
  RecordProperty("noise_bytes", sim_->noise_bytes_sent());
  EXPECT_GT(sim_->bytes_dropped(), 0);
  EXPECT_GT(sim_->noise_bytes_sent(), 0);
  EXPECT_GT(failures_, 2 * kRounds) << "the faults did not bite";
  EXPECT_GT(successes_, 0) << "nothing got through the re-reads";

  // The line is clean again: once the reader has given up on whatever frame
  // it was in, the very next exchange succeeds, on the normal clock.
  sim_->set_line_faults({});
  std::this_thread::sleep_for(std::chrono::milliseconds(3 * kReaderByteWaitMs));
  sim_->set_byte_wait_ms(2000);
  Guarded clock(7);
  ASSERT_EQ(rf_gettime(handle_, clock.data()), FERRUND_OK);
  const auto truth = sim_->clock();
  EXPECT_EQ(clock.area(), Bytes(truth.begin(), truth.end()));
  EXPECT_TRUE(clock.guard_intact());
  EXPECT_EQ(rf_comm_check(handle_, FERRUND_CHECK_XOR), FERRUND_OK);
}

}  // namespace
}  // namespace ferrund_test
