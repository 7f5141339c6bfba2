// A serial line that carries bytes at a line speed, for the card benchmark's
// comparison with the wire time: it relays between the master side of the
// host's pseudo-terminal and the simulated reader on the other end of a
// socket pair. The simulated reader does not pace its line: on a bare
// pseudo-terminal its bytes cross at memory speed. Here each direction has a
// thread, and a byte reaches the far end when the line has carried it (10
// bit times: start, 8 data bits, stop), one after the other. The relay
// counts the bytes it carried, for the wire time.
#pragma once

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

namespace ferrund_bench {

class PacedLine {
 public:
  PacedLine(int host_fd, unsigned baud) : host_fd_(host_fd), byte_time_(10.0 / baud) {
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, sockets_) != 0)
      throw std::runtime_error("socketpair");
    to_device_ = std::thread([this] { relay(host_fd_, sockets_[0]); });
    to_host_ = std::thread([this] { relay(sockets_[0], host_fd_); });
  }
  ~PacedLine() {
    stop_ = true;
    to_device_.join();
    to_host_.join();
    ::close(sockets_[0]);
    ::close(sockets_[1]);
  }
  PacedLine(const PacedLine&) = delete;
  PacedLine& operator=(const PacedLine&) = delete;

  // The descriptor the simulator speaks on.
  int device_fd() const { return sockets_[1]; }
  // Bytes carried in both directions so far.
  long bytes_carried() const { return carried_.load(); }
  double byte_time_s() const { return byte_time_; }

 private:
  using Clock = std::chrono::steady_clock;

  void relay(int from, int to) {
    Clock::time_point line_free = Clock::now();
    unsigned char buffer[512];
    while (!stop_) {
      pollfd p{from, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      const ssize_t n = ::read(from, buffer, sizeof buffer);
      if (n <= 0) continue;
      // Each byte is due one byte time after the one before it (or after
      // its arrival on an idle line); the bytes due by a late wake-up go
      // out together, so lateness is not carried into the next byte.
      const Clock::time_point start = std::max(line_free, Clock::now());
      ssize_t sent = 0;
      while (sent < n) {
        std::this_thread::sleep_until(due(start, sent + 1));
        ssize_t ready = sent + 1;
        const Clock::time_point now = Clock::now();
        while (ready < n && due(start, ready + 1) <= now) ++ready;
        if (::write(to, buffer + sent, static_cast<size_t>(ready - sent)) != ready - sent) return;
        sent = ready;
      }
      carried_ += n;
      line_free = due(start, n);
    }
  }

  Clock::time_point due(Clock::time_point start, ssize_t bytes) const {
    return start + std::chrono::duration_cast<Clock::duration>(
                       std::chrono::duration<double>(byte_time_ * static_cast<double>(bytes)));
  }

  int host_fd_;
  double byte_time_;
  int sockets_[2] = {-1, -1};
  std::atomic<bool> stop_{false};
  std::atomic<long> carried_{0};
  std::thread to_device_;
  std::thread to_host_;
};

}  // namespace ferrund_bench
