// An in-memory serial port for fast unit tests of the link: reads hand out a
// fixed byte stream, writes are recorded, waits sleep on the platform clock.
#pragma once

#include <algorithm>
#include <string>

#include "platform/clock.h"
#include "platform/serial_port.h"

namespace quillon_test {

class MemorySerialPort final : public platform::SerialPort {
 public:
  explicit MemorySerialPort(std::string incoming) : incoming_(std::move(incoming)) {}

  bool set_queue_sizes(uint32_t, uint32_t) override { return true; }
  bool get_settings(platform::LineSettings&) override { return true; }
  bool set_settings(const platform::LineSettings&) override { return true; }
  void set_timeouts(const platform::SerialTimeouts& t) override { timeouts_ = t; }
  platform::SerialTimeouts timeouts() const override { return timeouts_; }
  long read(uint8_t* buffer, size_t n) override {
    ++reads_;
    size_t count = std::min(n, incoming_.size() - next_);
    incoming_.copy(reinterpret_cast<char*>(buffer), count, next_);
    next_ += count;
    return static_cast<long>(count);
  }
  long write(const uint8_t* data, size_t n) override {
    ++writes_;
    written_.append(reinterpret_cast<const char*>(data), n);
    return static_cast<long>(n);
  }
  // A port drops its unsent bytes on a purge of the transmit side; the
  // bytes written here count as sent, and such purges are counted instead.
  bool purge(bool, bool transmit) override {
    if (transmit) ++transmit_purges_;
    return true;
  }
  bool wait_transmitter_empty() override { return true; }
  bool transmit_char(uint8_t byte) override { return write(&byte, 1) == 1; }
  bool flush() override { return true; }
  size_t bytes_waiting() override { return incoming_.size() - next_; }
  bool wait_readable(uint32_t timeout_ms) override {
    if (next_ < incoming_.size()) return true;
    platform::sleep_ms(timeout_ms);
    return false;
  }
  int native_handle() const override { return -1; }

  const std::string& written() const { return written_; }
  // Calls of read(), whatever they returned.
  int reads() const { return reads_; }
  // Calls of write() (transmit_char included).
  int writes() const { return writes_; }
  int transmit_purges() const { return transmit_purges_; }

 private:
  std::string incoming_;
  size_t next_ = 0;
  std::string written_;
  int reads_ = 0;
  int writes_ = 0;
  int transmit_purges_ = 0;
  platform::SerialTimeouts timeouts_;
};

}  // namespace quillon_test
