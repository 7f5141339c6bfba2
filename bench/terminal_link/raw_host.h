// A hand-written host of the terminal protocol, for the benchmark's
// baseline: the same bytes as the library on the same line, with the least
// code that can carry them (a blocking read of what has arrived, a write of
// a whole packet) and the pauses the protocol prescribes. Its packet and
// frame code is its own; the escaping of blocks is the simulator's encoder.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>

#include "terminal_simulator.h"

namespace bench {

// Sleeps until the millisecond tick (CLOCK_MONOTONIC's milliseconds) has
// passed `ms` more times, the prescribed wait of a delay of `ms`: a delay of
// 0 ends when the tick next moves.
inline void wait_past_tick(int ms) {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  const long long ns =
      static_cast<long long>(ms) * 1000000 + (1000000 - now.tv_nsec % 1000000) + 20000;
  timespec wait{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
  timespec left{};
  while (nanosleep(&wait, &left) != 0 && errno == EINTR) wait = left;
}

// `esc_delay_ms` is the ESC delay it keeps (before each ACK, after each
// exchange); a negative one keeps no pause at all (the bytes alone).
class RawHost {
 public:
  static constexpr uint8_t kStx = 0x02, kEtx = 0x03, kEot = 0x04, kAck = 0x06, kNak = 0x15;

  RawHost(const std::string& path, uint8_t address, int esc_delay_ms)
      : address_(address), esc_delay_ms_(esc_delay_ms) {
    fd_ = ::open(path.c_str(), O_RDWR | O_NOCTTY);
    if (fd_ < 0) throw std::runtime_error("raw host: cannot open " + path);
    termios t{};
    tcgetattr(fd_, &t);
    cfmakeraw(&t);
    tcsetattr(fd_, TCSANOW, &t);
  }
  ~RawHost() { ::close(fd_); }
  RawHost(const RawHost&) = delete;
  RawHost& operator=(const RawHost&) = delete;

  // STX ESC command data, the two check characters, the address byte.
  void send_command(uint8_t command, const std::string& data) {
    const uint8_t wire_address = static_cast<uint8_t>(address_ + 0x80);
    unsigned sum = kStx + 0x1B + command + wire_address + data.size();
    for (char c : data) sum += static_cast<uint8_t>(c);
    std::string packet = {static_cast<char>(kStx), 0x1B, static_cast<char>(command)};
    packet += data;
    packet += static_cast<char>(0x40 + ((sum >> 4) & 0x0F));
    packet += static_cast<char>(0x40 + (sum & 0x0F));
    packet += static_cast<char>(wire_address);
    write_all(packet);
  }
  void send_poll() { write_all({static_cast<char>(kStx), static_cast<char>(address_ + 0x80)}); }

  // The reply: a control byte (ACK, NAK, EOT) or, after a data frame with a
  // good check, the prescribed wait, the ACK and the frame's unescaped data
  // in `data` (result kStx).
  uint8_t receive(std::string& data) {
    std::string frame;
    bool in_frame = false;
    for (;;) {
      if (next_ == end_) fill();
      const uint8_t b = buffer_[next_++];
      if (!in_frame) {
        if (b == kStx) {
          in_frame = true;
          frame.clear();
        } else if (b == kAck || b == kNak || b == kEot) {
          return b;
        }
        continue;
      }
      if (b == kStx) {
        frame.clear();
      } else if (b != kEtx) {
        frame += static_cast<char>(b);
      } else {
        if (frame.size() < 2) throw std::runtime_error("raw host: short frame");
        const std::string escaped = frame.substr(0, frame.size() - 2);
        unsigned sum = static_cast<unsigned>(escaped.size());
        for (char c : escaped) sum += static_cast<uint8_t>(c);
        const unsigned check = ((static_cast<uint8_t>(frame[frame.size() - 2]) & 0x0F) << 4) |
                               (static_cast<uint8_t>(frame[frame.size() - 1]) & 0x0F);
        if ((sum & 0xFF) != check || !quillon_sim::unescape_bytes(escaped, data)) {
          throw std::runtime_error("raw host: bad frame");
        }
        if (esc_delay_ms_ >= 0) wait_past_tick(esc_delay_ms_);
        write_all(std::string(1, static_cast<char>(kAck)));
        return kStx;
      }
    }
  }
  // A command and its reply, then the pause after every exchange.
  uint8_t exchange(uint8_t command, const std::string& data, std::string& reply) {
    send_command(command, data);
    const uint8_t result = receive(reply);
    if (esc_delay_ms_ > 0) wait_past_tick(esc_delay_ms_);
    return result;
  }

 private:
  void fill() {
    for (;;) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 5000) <= 0) throw std::runtime_error("raw host: no reply");
      const ssize_t n = ::read(fd_, buffer_, sizeof buffer_);
      if (n > 0) {
        next_ = 0;
        end_ = static_cast<size_t>(n);
        return;
      }
    }
  }
  void write_all(const std::string& bytes) {
    if (::write(fd_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
      throw std::runtime_error("raw host: write failed");
    }
  }

  int fd_ = -1;
  uint8_t address_;
  int esc_delay_ms_;
  uint8_t buffer_[512];
  size_t next_ = 0;
  size_t end_ = 0;
};

}  // namespace bench
