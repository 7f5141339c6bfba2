// What Corvil's fuzz targets share: a parallel-port reader that plays a byte
// stream as its replies (byte or nibble mode), a clock that never blocks,
// caller buffers with guard bytes, and the open-run-close cycle.
//
// The clock: the library's waits (the 1 ms pause before each parallel
// receive, beeps, restarts, the handshake time-outs) would block in the OS,
// and even a 1/1000000 scaled sleep costs a timer slack of about 50 us per
// nanosleep, which left a campaign mostly idle. SteppingClock keeps the
// library's logic as it is (same limits, same order of events) but time
// only moves when the library looks at it: every tick read advances the
// clock by a fixed step and every sleep by its length, without blocking.
// That also makes a run depend on the input alone, not on machine load.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "corvil.h"
#include "platform/clock.h"
#include "platform/parallel_port.h"

namespace corvil_fuzz {

class SteppingClock final : public platform::Clock {
 public:
  // Every tick read moves the time by this much: a 3000 ms first-byte limit
  // runs out after 30 polls of a silent port.
  static constexpr uint32_t kStepMs = 100;
  uint32_t tick_ms() override { return now_ += kStepMs; }
  void sleep_ms(uint32_t ms) override { now_ += ms; }
  int real_wait_ms(uint32_t tick_span_ms) override { return tick_span_ms == 0 ? 0 : 1; }
  void reset() { now_ = 0; }

 private:
  uint32_t now_ = 0;
};

// A reader on the parallel port that answers every handshake and replies
// with the stream's bytes, in order, until they run out (then it falls
// silent and the library's waits time out). In byte mode a byte comes on
// the data lines; in nibble mode as two nibbles, low first, on status bits
// 3-6, as the reader hands them out.
class PlayerPort final : public platform::ParallelPort {
 public:
  PlayerPort(const uint8_t* data, size_t size, bool nibble_mode)
      : data_(data), size_(size), nibble_mode_(nibble_mode) {}
  void write_data(uint8_t) override {}
  uint8_t read_data() override { return nibble_mode_ ? 0xFF : current_; }
  uint8_t read_status() override {
    const uint8_t lines = nibble_mode_ ? static_cast<uint8_t>(nibble_ << 3) : 0x78;
    return static_cast<uint8_t>((signal_ ? 0x80 : 0x00) | lines);
  }
  void write_control(uint8_t value) override {
    // The first reply byte is asked for with each control value written
    // three times: only a change of the lines means anything.
    if (value == control_) return;
    if (value == 0x27 || value == 0x26) {  // the host asks for the next unit
      signal_ = next_unit();
    } else if (value == 0x0D) {
      signal_ = true;  // ready for the host's next byte
    } else {
      signal_ = false;
    }
    control_ = value;
  }
  void pause_between_polls() override {}

 private:
  bool next_unit() {
    if (!nibble_mode_) {
      if (next_ >= size_) return false;
      current_ = data_[next_++];
      return true;
    }
    if (high_pending_) {
      nibble_ = current_ >> 4;
      high_pending_ = false;
      return true;
    }
    if (next_ >= size_) return false;
    current_ = data_[next_++];
    nibble_ = current_ & 0x0F;
    high_pending_ = true;
    return true;
  }

  const uint8_t* data_;
  size_t size_;
  bool nibble_mode_;
  size_t next_ = 0;
  uint8_t current_ = 0xFF;
  uint8_t nibble_ = 0x0F;
  bool high_pending_ = false;
  uint8_t control_ = 0;
  bool signal_ = false;
};

// A caller buffer of exactly the size corvil.h documents, with guard bytes
// on both sides: a write past the documented size shows even where ASan
// cannot see it (inside one object). check() aborts, which libFuzzer and
// the replay driver report as a crash.
template <size_t N>
struct alignas(16) Guarded {
  uint8_t before[16];
  uint8_t area[N];
  uint8_t after[16];
  Guarded() {
    std::memset(before, 0xA5, sizeof before);
    std::memset(area, 0x5A, sizeof area);
    std::memset(after, 0xA5, sizeof after);
  }
  int16_t* as_short() { return reinterpret_cast<int16_t*>(area); }
  int32_t* as_long() { return reinterpret_cast<int32_t*>(area); }
  void check() const {
    for (size_t i = 0; i < 16; ++i) {
      if (before[i] != 0xA5 || after[i] != 0xA5) std::abort();
    }
  }
};

template <typename... Buffers>
void check_all(const Buffers&... buffers) {
  (buffers.check(), ...);
}

// Opens the parallel reader at 0x378 (byte mode, or nibble mode) with the
// stream as its replies from the first byte, runs `scenario` on the handle
// when the open worked, closes it. The clock is the stepping clock for the
// whole cycle.
template <typename Scenario>
void play(const uint8_t* data, size_t size, bool nibble_mode, Scenario scenario) {
  static SteppingClock clock;
  clock.reset();
  platform::ScopedClock use(clock);
  platform::set_parallel_port_factory(
      [=](uint16_t) { return std::make_unique<PlayerPort>(data, size, nibble_mode); });
  const int32_t handle = ic_init(0x378, nibble_mode ? 0 : 1);
  if (handle == CORVIL_LPT_BYTE || handle == CORVIL_LPT_NIBBLE) {
    scenario(handle);
    ic_exit(handle);
  }
  platform::set_parallel_port_factory(nullptr);
}

}  // namespace corvil_fuzz
