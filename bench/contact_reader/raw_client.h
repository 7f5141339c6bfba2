// The baseline the benchmarks compare the library with: a raw client of the
// same bytes, written as plainly as a host could do it with POSIX calls
// alone (no platform layer, no library): one write per command frame, then
// block reads of the reply frame as its bytes arrive (header, then the rest).
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace corvil_bench {

class RawClient {
 public:
  // Opens the device raw at `baud` (a standard speed); ok() tells.
  RawClient(const std::string& path, speed_t baud) {
    fd_ = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) return;
    termios t{};
    if (tcgetattr(fd_, &t) != 0) {
      close_now();
      return;
    }
    cfmakeraw(&t);
    t.c_cflag |= CREAD | CLOCAL;
    cfsetspeed(&t, baud);
    if (tcsetattr(fd_, TCSANOW, &t) != 0) {
      close_now();
      return;
    }
    tcflush(fd_, TCIOFLUSH);
  }
  ~RawClient() { close_now(); }
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;

  bool ok() const { return fd_ >= 0; }

  // One exchange: the frame out, the whole reply frame in (checked for its
  // start byte only). False on a failure or 3 s without a byte.
  bool exchange(const std::vector<uint8_t>& frame) {
    if (::write(fd_, frame.data(), frame.size()) != static_cast<ssize_t>(frame.size()))
      return false;
    uint8_t reply[2048];
    if (!read_exactly(reply, 4) || reply[0] != 0x55) return false;
    const size_t rest = (size_t{reply[2]} << 8 | reply[3]) + 1;
    return rest + 4 <= sizeof reply && read_exactly(reply + 4, rest);
  }

 private:
  bool read_exactly(uint8_t* buffer, size_t n) {
    size_t got = 0;
    while (got < n) {
      const ssize_t r = ::read(fd_, buffer + got, n - got);
      if (r > 0) {
        got += static_cast<size_t>(r);
        continue;
      }
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 3000) <= 0) return false;
    }
    return true;
  }
  void close_now() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

  int fd_ = -1;
};

}  // namespace corvil_bench
