// A reader's serial port as the link uses it: bytes are taken one at a time,
// but the port is asked for everything that has arrived, so a reply frame
// costs a read or two rather than one system call per byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/serial_port.h"

namespace ferrund {

class LinePort {
 public:
  // The port's read time-outs must let a read return as soon as any byte is
  // there (reader_ports.cpp sets them).
  explicit LinePort(std::unique_ptr<platform::SerialPort> port) : port_(std::move(port)) {}

  // The next received byte: one read ahead, or else what the port delivers
  // within its time-out. False on a time-out or a failed device.
  bool read_byte(uint8_t& byte) {
    if (next_ == end_ && !fill()) return false;
    byte = buffer_[next_++];
    return true;
  }

  // Writes the bytes in one call; a failed write shows up as a missing
  // answer from the reader, which is what the caller hears about.
  void write(const uint8_t* data, size_t count) { port_->write(data, count); }
  void write_byte(uint8_t byte) { port_->write(&byte, 1); }

  // Drops every received byte not yet taken: those read ahead and those the
  // port still holds. Bytes still on their way out are left to leave.
  void drop_received() {
    next_ = end_ = 0;
    port_->purge(true, false);
  }

  platform::SerialPort& serial() { return *port_; }

 private:
  bool fill() {
    const long got = port_->read(buffer_, sizeof buffer_);
    if (got <= 0) return false;
    next_ = 0;
    end_ = static_cast<size_t>(got);
    return true;
  }

  std::unique_ptr<platform::SerialPort> port_;
  // A reply body is at most 159 bytes, doubled by stuffing, with its STX,
  // closing pair and some slack.
  uint8_t buffer_[512];
  size_t next_ = 0;
  size_t end_ = 0;
};

}  // namespace ferrund
