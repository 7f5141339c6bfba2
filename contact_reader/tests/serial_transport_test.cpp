// The serial transport against a scripted port on a clock that moves only
// when the library waits: how many system calls an exchange costs, and the
// limits each reply byte is read under.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <vector>

#include "corvil.h"
#include "link_state.h"
#include "platform/clock.h"
#include "platform/serial_port.h"

namespace corvil_test {
namespace {

using Bytes = std::vector<uint8_t>;

// Ticks advance only by the waits of the code under test.
class ManualClock final : public platform::Clock {
 public:
  uint32_t tick_ms() override { return now; }
  void sleep_ms(uint32_t ms) override { now += ms; }
  int real_wait_ms(uint32_t) override { return 0; }
  uint32_t now = 0;
};

// Part of a reply: `bytes` arrive `delay_ms` after the part before them
// (the first part: after the command was written).
struct Piece {
  uint32_t delay_ms;
  Bytes bytes;
};

class ScriptedPort final : public platform::SerialPort {
 public:
  ScriptedPort(ManualClock& clock, std::vector<Piece> reply) : clock_(clock), script_(reply) {}

  uint32_t baud = 9600;
  int writes = 0, drains = 0, reads = 0;
  Bytes written;

  bool set_queue_sizes(uint32_t, uint32_t) override { return true; }
  bool get_settings(platform::LineSettings& s) override {
    s.baud = baud;
    return true;
  }
  bool set_settings(const platform::LineSettings&) override { return true; }
  void set_timeouts(const platform::SerialTimeouts& t) override { timeouts_ = t; }
  platform::SerialTimeouts timeouts() const override { return timeouts_; }

  // A plain read waits as the port's time-outs for n bytes allow.
  long read(uint8_t* buffer, size_t n) override {
    const uint64_t total =
        uint64_t{timeouts_.read_total_multiplier_ms} * n + timeouts_.read_total_constant_ms;
    return deliver(buffer, n, static_cast<uint32_t>(total));
  }
  long read_some(uint8_t* buffer, size_t n, uint32_t wait_ms) override {
    return deliver(buffer, n, wait_ms);
  }
  long write(const uint8_t* data, size_t n) override {
    ++writes;
    written.insert(written.end(), data, data + n);
    arrivals_.clear();
    uint32_t at = clock_.now;
    for (const Piece& p : script_) {
      at += p.delay_ms;
      for (uint8_t b : p.bytes) arrivals_.push_back({at, b});
    }
    return static_cast<long>(n);
  }
  bool purge(bool, bool) override { return true; }
  bool wait_transmitter_empty() override {
    ++drains;
    return true;
  }
  bool transmit_char(uint8_t b) override { return write(&b, 1) == 1; }
  bool flush() override { return true; }
  size_t bytes_waiting() override { return 0; }
  bool wait_readable(uint32_t) override { return false; }
  int native_handle() const override { return -1; }

 private:
  struct Arrival {
    uint32_t at;
    uint8_t byte;
  };
  // Waits up to `wait_ms` for the next byte, then hands over every byte that
  // has arrived by then, at most n.
  long deliver(uint8_t* buffer, size_t n, uint32_t wait_ms) {
    ++reads;
    if (arrivals_.empty() || arrivals_.front().at > clock_.now + wait_ms) {
      clock_.now += wait_ms;
      return 0;
    }
    clock_.now = std::max(clock_.now, arrivals_.front().at);
    size_t got = 0;
    while (got < n && !arrivals_.empty() && arrivals_.front().at <= clock_.now) {
      buffer[got++] = arrivals_.front().byte;
      arrivals_.pop_front();
    }
    return static_cast<long>(got);
  }

  ManualClock& clock_;
  std::vector<Piece> script_;
  std::deque<Arrival> arrivals_;
  platform::SerialTimeouts timeouts_{};
};

// A reply frame: 0x55, status 0, length, data, BCC.
Bytes reply_frame(const Bytes& data) {
  Bytes f;
  f.reserve(data.size() + 5);
  for (uint8_t b : {uint8_t{0x55}, uint8_t{0x00}, static_cast<uint8_t>(data.size() >> 8),
                    static_cast<uint8_t>(data.size())}) {
    f.push_back(b);
  }
  for (uint8_t b : data) f.push_back(b);
  uint8_t x = 0;
  for (uint8_t b : f) x ^= b;
  f.push_back(x);
  return f;
}

class SerialTransport : public ::testing::Test {
 protected:
  // Installs a port that answers every command with `reply`, under the
  // time-outs ic_init sets at 9600 baud (300 ms per byte read).
  ScriptedPort& install(std::vector<Piece> reply) {
    auto port = std::make_unique<ScriptedPort>(clock_, std::move(reply));
    port->set_timeouts({200, 300, 0, 0, 200});
    ScriptedPort& p = *port;
    handle_ = corvil::link().serial_ports.add(std::move(port));
    corvil::link().link_mode = corvil::kLinkPort;
    return p;
  }
  void TearDown() override {
    ic_exit(handle_);
    corvil::link().link_mode = saved_mode_;
  }

  ManualClock clock_;
  platform::ScopedClock use_clock_{clock_};
  int8_t saved_mode_ = corvil::link().link_mode;
  int32_t handle_ = 0;
};

// A command goes out in one write, without a wait for the transmitter (a
// driver's drain sleeps whole scheduler ticks); a reply that is there is
// taken in block reads, not a read per byte.
TEST_F(SerialTransport, AnExchangeIsOneWriteAndBlockReads) {
  Bytes data(144);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7);
  const Bytes reply = reply_frame(data);
  ScriptedPort& port = install({{3, reply}});
  uint8_t out[144] = {};
  ASSERT_EQ(srd_eeprom(handle_, 0, 144, out), 0);
  EXPECT_EQ(0, memcmp(out, data.data(), data.size()));
  EXPECT_EQ(port.written.size(), 12u);
  EXPECT_EQ(port.writes, 1);
  EXPECT_EQ(port.drains, 0);
  EXPECT_LE(port.reads, 3);  // the header and the rest, one more if one came in two
}

// Each reply byte must come within its limit after the byte before it (the
// first within 2000 ms of the command's last byte leaving the line), and a
// wait lasts whole empty reads of the port's read time (300 ms per byte):
// the wait for the first byte ends 2100 ms after the command's line time
// (12 bytes at 1200 baud: 100 ms), for any other after 300 ms.
TEST_F(SerialTransport, EachByteIsReadUnderItsOwnLimit) {
  const Bytes reply = reply_frame({0x11, 0x22, 0x33});
  const Bytes header(reply.begin(), reply.begin() + 4);
  const Bytes rest(reply.begin() + 4, reply.end());
  struct Case {
    const char* what;
    uint32_t first_delay, gap;
    int16_t expected;
  } cases[] = {
      {"prompt reply", 5, 0, 0},
      {"first byte at 2190 ms", 2190, 0, 0},
      {"first byte at 2210 ms", 2210, 0, CORVIL_E_TIMEOUT},
      {"290 ms between header and data", 5, 290, 0},
      {"310 ms between header and data", 5, 310, CORVIL_E_TIMEOUT},
  };
  for (const Case& c : cases) {
    install({{c.first_delay, header}, {c.gap, rest}}).baud = 1200;
    uint8_t code[3] = {};
    EXPECT_EQ(srd_dvsc(handle_, 3, code), c.expected) << c.what;
    if (c.expected == 0) {
      EXPECT_EQ(code[2], 0x33) << c.what;
    }
    ic_exit(handle_);
  }
}

}  // namespace
}  // namespace corvil_test
