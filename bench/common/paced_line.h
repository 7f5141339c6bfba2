// A serial line that carries bytes at a line speed, for benchmarks that
// compare with the wire time: it relays between the master side of the
// host's pseudo-terminal and a simulator on the other end of a socket pair.
// Each direction has a thread; a byte reaches the far end when the line has
// carried it (10 bit times per byte: start, 8 data bits, stop), one after the
// other, as on a real line; bytes read together are handed on together when
// the last of them has arrived. The simulators do not pace their replies
// themselves, so without this the pseudo-terminal carries them at memory
// speed. The relay counts the bytes it carried, for the wire time.
#pragma once

#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

namespace bench {

class PacedLine {
 public:
  // Relays `host_fd` (not owned) to a socket whose other end is
  // `device_fd()`, at `baud`.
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
    // The default timer slack lets each sleep end up to 50 us late; a real
    // line hands on a byte when it has arrived, so the relay asks for none.
    ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    Clock::time_point line_free = Clock::now();
    unsigned char buffer[512];
    while (!stop_) {
      pollfd p{from, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      const ssize_t n = ::read(from, buffer, sizeof buffer);
      if (n <= 0) continue;
      // The bytes read together go out together once the last of them has
      // been carried, one byte time after the one before it (or after its
      // arrival, on an idle line): both ends act on the last byte of a packet
      // or frame, so its arrival time is what counts, and one wake-up per
      // piece keeps the relay itself from slowing the line down.
      const Clock::time_point start = std::max(line_free, Clock::now());
      line_free = due(start, n);
      std::this_thread::sleep_until(line_free);
      if (::write(to, buffer, static_cast<size_t>(n)) != n) return;
      carried_ += n;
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

}  // namespace bench
