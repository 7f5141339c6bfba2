// What the terminal link's fuzz targets share: a clock that moves only when
// the library waits (a time-out costs no real time, and a run goes the same
// way every time), caller buffers with guard bytes, and a stand-in port put
// into the library's port table, where every export looks its port up.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "codec.h"
#include "link_state.h"
#include "platform/clock.h"
#include "platform/serial_port.h"
#include "quillon.h"

namespace quillon_fuzz {

// Ticks advance only when the library sleeps, by the span it asked for.
class VirtualClock final : public platform::Clock {
 public:
  uint32_t tick_ms() override { return now_; }
  void sleep_ms(uint32_t ms) override { now_ += ms == 0 ? 1 : ms; }
  int real_wait_ms(uint32_t) override { return 0; }

 private:
  uint32_t now_ = 0;
};

inline constexpr uint8_t kGuardByte = 0xA5;
inline constexpr uint8_t kFillByte = 0x5A;
inline constexpr size_t kGuardSize = 16;

// A caller buffer of exactly `size` bytes with guard bytes on both sides, on
// the heap so that AddressSanitizer sees a write past the guards too.
class GuardedBuffer {
 public:
  explicit GuardedBuffer(size_t size) : size_(size), bytes_(size + 2 * kGuardSize, kGuardByte) {
    std::memset(area(), kFillByte, size_);
  }
  uint8_t* area() { return bytes_.data() + kGuardSize; }
  const uint8_t* area() const { return bytes_.data() + kGuardSize; }
  char* text() { return reinterpret_cast<char*>(area()); }
  int32_t* number() { return reinterpret_cast<int32_t*>(area()); }
  size_t size() const { return size_; }
  // The guards are as they were; a fault aborts at once so the input that
  // caused it is kept.
  void check() const {
    for (size_t i = 0; i < kGuardSize; ++i) {
      if (bytes_[i] != kGuardByte || bytes_[kGuardSize + size_ + i] != kGuardByte) std::abort();
    }
  }
  // A text the library wrote: zero-terminated inside the buffer.
  size_t check_text() const {
    check();
    const void* zero = std::memchr(bytes_.data() + kGuardSize, 0, size_);
    if (zero == nullptr) std::abort();
    return static_cast<size_t>(static_cast<const uint8_t*>(zero) - (bytes_.data() + kGuardSize));
  }
  bool untouched() const {
    for (size_t i = 0; i < size_; ++i) {
      if (bytes_[kGuardSize + i] != kFillByte) return false;
    }
    return true;
  }

 private:
  size_t size_;
  std::vector<uint8_t> bytes_;
};

// A terminal that answers each reception with the next of its replies: the
// library starts every reception with flush(), and a NAK from the host asks
// for the reply again (the next one stands for the resent reply). Unread
// bytes are dropped by a purge, as a port drops them. Everything the host
// sends is recorded.
class ScriptedPort final : public platform::SerialPort {
 public:
  explicit ScriptedPort(std::deque<std::string> replies) : replies_(std::move(replies)) {}
  // A device that answers what the host writes (a modem answering its
  // command line), not a reception: every write releases the next reply.
  static std::shared_ptr<ScriptedPort> answering_writes(std::deque<std::string> replies) {
    auto port = std::make_shared<ScriptedPort>(std::move(replies));
    port->release_on_write_ = true;
    return port;
  }

  bool set_queue_sizes(uint32_t, uint32_t) override { return true; }
  bool get_settings(platform::LineSettings&) override { return true; }
  bool set_settings(const platform::LineSettings&) override { return true; }
  void set_timeouts(const platform::SerialTimeouts& t) override { timeouts_ = t; }
  platform::SerialTimeouts timeouts() const override { return timeouts_; }
  long read(uint8_t* buffer, size_t n) override {
    const size_t count = std::min(n, readable_.size() - next_);
    std::memcpy(buffer, readable_.data() + next_, count);
    next_ += count;
    return static_cast<long>(count);
  }
  long write(const uint8_t* data, size_t n) override {
    written_.append(reinterpret_cast<const char*>(data), n);
    if (release_on_write_) release_next();
    return static_cast<long>(n);
  }
  bool purge(bool receive, bool) override {
    if (receive) {
      readable_.clear();
      next_ = 0;
    }
    return true;
  }
  bool wait_transmitter_empty() override { return true; }
  bool transmit_char(uint8_t byte) override {
    written_ += static_cast<char>(byte);
    if (byte == quillon::kAck) ++acks_;
    if (byte == quillon::kNak) {
      ++naks_;
      release_next();
    }
    return true;
  }
  bool flush() override {
    release_next();
    return true;
  }
  size_t bytes_waiting() override { return readable_.size() - next_; }
  bool wait_readable(uint32_t timeout_ms) override {
    if (next_ < readable_.size()) return true;
    platform::sleep_ms(timeout_ms);
    return false;
  }
  int native_handle() const override { return -1; }

  int acks() const { return acks_; }
  int naks() const { return naks_; }
  bool all_read() const { return next_ == readable_.size(); }

 private:
  void release_next() {
    if (replies_.empty()) return;
    readable_.erase(0, next_);
    next_ = 0;
    readable_ += replies_.front();
    replies_.pop_front();
  }

  std::deque<std::string> replies_;
  std::string readable_;
  size_t next_ = 0;
  std::string written_;
  int acks_ = 0;
  int naks_ = 0;
  bool release_on_write_ = false;
  platform::SerialTimeouts timeouts_;
};

// The port number the targets use, and the library's settings for a run:
// the documented defaults, on the virtual clock.
inline constexpr int32_t kPort = 3;
inline constexpr int32_t kTerminal = '1';

// Puts `port` into the library's table as open port kPort for the lifetime
// of the object, with the clock and the default settings; leaves the table
// and settings as they were found.
class OpenPort {
 public:
  explicit OpenPort(std::shared_ptr<ScriptedPort> port) : use_clock_(clock_) {
    HM_set_time_out(400);
    HM_set_ESC_delay(10);
    HM_set_NAK_delay(50);
    HM_set_text_buffer_size(0);
    HM_set_power_saving_status(0);
    quillon::state().ports[kPort].port = std::move(port);
  }
  ~OpenPort() {
    HM_CloseCommPort(kPort);
    HM_set_text_buffer_size(0);
    HM_set_power_saving_status(0);
  }
  OpenPort(const OpenPort&) = delete;
  OpenPort& operator=(const OpenPort&) = delete;

 private:
  VirtualClock clock_;
  platform::ScopedClock use_clock_;
};

// Whether `code` is one of `allowed`.
inline bool one_of(int32_t code, std::initializer_list<int32_t> allowed) {
  for (int32_t a : allowed) {
    if (a == code) return true;
  }
  return false;
}

inline void require(bool condition) {
  if (!condition) std::abort();
}

}  // namespace quillon_fuzz
