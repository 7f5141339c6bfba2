// What the Ferrund fuzz targets share: a reader played from the fuzz input
// through an in-process serial port, and caller buffers with guard bytes.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "frame_codec.h"
#include "platform/serial_port.h"

namespace ferrund_fuzz {

using namespace ferrund;

// The reader's bytes come from the input, one byte per read as a line
// delivers them, and run out as a time-out does (a purge drops none of
// them: they are the bytes still to come); a reader that is not played raw
// answers each start byte and each command body itself, so the input is all
// reply bytes.
class PlayerPort final : public platform::SerialPort {
 public:
  PlayerPort(const uint8_t* data, size_t size, bool raw) : data_(data), size_(size), raw_(raw) {}
  bool set_queue_sizes(uint32_t, uint32_t) override { return true; }
  bool get_settings(platform::LineSettings&) override { return true; }
  bool set_settings(const platform::LineSettings&) override { return true; }
  void set_timeouts(const platform::SerialTimeouts&) override {}
  platform::SerialTimeouts timeouts() const override { return {}; }
  long read(uint8_t* buffer, size_t n) override {
    size_t count = 0;
    while (count < std::min<size_t>(n, 1)) {
      if (owed_ > 0) {  // the go-ahead to a start byte, then the receipt
        --owed_;
        buffer[count++] = kDle;
      } else if (next_ < size_) {
        buffer[count++] = data_[next_++];
      } else {
        break;
      }
    }
    return static_cast<long>(count);
  }
  long write(const uint8_t* data, size_t n) override {
    if (n > 0) last_written_ = data[n - 1];
    return static_cast<long>(n);
  }
  bool purge(bool, bool) override {
    // The library purges before every start byte: a command begins, and a
    // reader that is not played raw answers its start byte and its body.
    owed_ = raw_ ? 0 : 2;
    return true;
  }
  bool wait_transmitter_empty() override { return true; }
  bool transmit_char(uint8_t) override { return true; }
  bool flush() override { return true; }
  size_t bytes_waiting() override { return size_ - next_; }
  bool wait_readable(uint32_t) override { return next_ < size_; }
  int native_handle() const override { return -1; }

  int last_written() const { return last_written_; }

 private:
  const uint8_t* data_;
  size_t size_;
  bool raw_;
  size_t next_ = 0;
  int owed_ = 0;
  int last_written_ = -1;
};

constexpr size_t kGuard = 16;
constexpr uint8_t kGuardByte = 0xA5;
constexpr uint8_t kFill = 0x5A;

// A caller buffer of exactly `size` bytes between two guard areas.
class Guarded {
 public:
  explicit Guarded(size_t size) : size_(size), storage_(size + 2 * kGuard, kGuardByte) {
    std::fill_n(area(), size, kFill);
  }
  uint8_t* area() { return storage_.data() + kGuard; }
  char* text() { return reinterpret_cast<char*>(area()); }
  void check() const {
    for (size_t i = 0; i < kGuard; ++i) {
      if (storage_[i] != kGuardByte || storage_[kGuard + size_ + i] != kGuardByte) std::abort();
    }
  }
  // Aborts when any byte from `from` on was written.
  void check_untouched(size_t from = 0) const {
    for (size_t i = from; i < size_; ++i) {
      if (storage_[kGuard + i] != kFill) std::abort();
    }
  }

 private:
  size_t size_;
  std::vector<uint8_t> storage_;
};

}  // namespace ferrund_fuzz
