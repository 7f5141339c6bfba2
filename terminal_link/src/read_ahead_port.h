// A serial port that takes what has arrived in one read and hands it out
// byte by byte. The link reads replies one byte a turn (each turn serves the
// message pump and checks the time-out), and without this every byte of a
// 120-byte block frame would be a read of its own from the device.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/serial_port.h"

namespace quillon {

class ReadAheadPort final : public platform::SerialPort {
 public:
  explicit ReadAheadPort(std::shared_ptr<platform::SerialPort> device)
      : device_(std::move(device)) {}

  bool set_queue_sizes(uint32_t in_bytes, uint32_t out_bytes) override {
    return device_->set_queue_sizes(in_bytes, out_bytes);
  }
  bool get_settings(platform::LineSettings& settings) override {
    return device_->get_settings(settings);
  }
  bool set_settings(const platform::LineSettings& settings) override {
    return device_->set_settings(settings);
  }
  void set_timeouts(const platform::SerialTimeouts& timeouts) override {
    device_->set_timeouts(timeouts);
  }
  platform::SerialTimeouts timeouts() const override { return device_->timeouts(); }
  // Bytes taken from the device and not yet handed out come first; when
  // there are none, one read of the device takes all it has (up to the
  // buffer's size). A device failure or nothing there shows as before: -1
  // or 0.
  long read(uint8_t* buffer, size_t n) override;
  long write(const uint8_t* data, size_t n) override { return device_->write(data, n); }
  // A purge of the receive side drops the bytes held here too: they were
  // received and not read.
  bool purge(bool receive, bool transmit) override;
  bool wait_transmitter_empty() override { return device_->wait_transmitter_empty(); }
  bool transmit_char(uint8_t byte) override { return device_->transmit_char(byte); }
  bool flush() override { return device_->flush(); }
  size_t bytes_waiting() override { return held() + device_->bytes_waiting(); }
  bool wait_readable(uint32_t timeout_ms) override {
    return held() > 0 || device_->wait_readable(timeout_ms);
  }
  int native_handle() const override { return device_->native_handle(); }

  const platform::SerialPort& device() const { return *device_; }

 private:
  // A 120-byte block escaped is at most 240 bytes, its frame 245.
  static constexpr size_t kReadSize = 512;
  size_t held() const { return end_ - next_; }

  std::shared_ptr<platform::SerialPort> device_;
  uint8_t bytes_[kReadSize];
  size_t next_ = 0;
  size_t end_ = 0;
};

}  // namespace quillon
