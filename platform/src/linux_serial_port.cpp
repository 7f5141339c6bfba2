/*
 * Runs a serial line on a Linux tty with the time-out rules of a Windows COM port. Opening
 * resolves the name, takes an exclusive lock, checks that the device is a terminal and applies raw
 * 9600 8N1 settings before the port is handed out. Reads and writes then try the non-blocking
 * descriptor first and sleep in poll when nothing can be moved, recomputing the remaining time
 * from the platform tick on each round. The time-outs are kept in the port object and are looked
 * up when a read or write begins, while line settings live in the tty itself.
 */
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

#include "platform/clock.h"
#include "platform/serial_port.h"
#include "platform/termios_speed.h"

namespace platform {
namespace {

constexpr uint32_t kMax = SerialTimeouts::kMaxTimeout;

enum class Readiness { ready, timed_out, device_gone };

// Waits until `fd` is ready for `events` or `timeout_ms` ticks pass (nullopt:
// no limit).
Readiness wait_fd(int fd, short events, std::optional<uint32_t> timeout_ms) {
  // The limit is in ticks and is converted to real milliseconds for poll; -1 makes poll wait
  // without limit.
  pollfd p{fd, events, 0};
  int real_ms = timeout_ms ? clock().real_wait_ms(*timeout_ms) : -1;
  for (;;) {
    int r = ::poll(&p, 1, real_ms);
    if (r == 0) return Readiness::timed_out;
    if (r < 0) {
      if (errno == EINTR) continue;
      return Readiness::device_gone;
    }
    // Tested before hang-up, so data that arrived just before the device went away can still be
    // read.
    if (p.revents & events) return Readiness::ready;
    return Readiness::device_gone;  // hang-up or error without data
  }
}

// Computed in 64 bits and capped below 2^32, so the remaining time fits the 32-bit wait and the
// tick difference can reach the limit. Multiplier 2, 100 bytes and constant 50 give 250 ms.
uint64_t saturating_total(uint32_t multiplier, size_t n, uint32_t constant) {
  uint64_t total = static_cast<uint64_t>(multiplier) * n + constant;
  return std::min<uint64_t>(total, 0xFFFFFFFEu);
}

// Owns the descriptor, which must be a non-blocking tty. On a blocking one a single large write
// could stall inside the kernel, where the write time-out is not checked.
class LinuxSerialPort final : public SerialPort {
 public:
  explicit LinuxSerialPort(int fd) : fd_(fd) {}
  ~LinuxSerialPort() override {
    // The exclusive mark belongs to the tty, not to this descriptor. If something else keeps the
    // tty open, as a pseudo-terminal's keep-alive descriptor does, the mark would outlast the
    // close and block the next unprivileged open.
    ioctl(fd_, TIOCNXCL);
    ::close(fd_);
  }

  bool set_queue_sizes(uint32_t, uint32_t) override { return true; }

  bool get_settings(LineSettings& s) override {
    termios t{};
    if (tcgetattr(fd_, &t) != 0) return false;
    // Read separately because a non-standard rate has no B constant in termios. A speed of 0 means
    // the query failed, and the caller's settings are then left untouched.
    uint32_t baud = get_line_speed(fd_);
    if (baud == 0) return false;
    s.baud = baud;
    switch (t.c_cflag & CSIZE) {
      case CS5:
        s.data_bits = 5;
        break;
      case CS6:
        s.data_bits = 6;
        break;
      case CS7:
        s.data_bits = 7;
        break;
      default:
        s.data_bits = 8;
        break;
    }
    if (!(t.c_cflag & PARENB)) {
      s.parity = Parity::none;
    } else if (t.c_cflag & CMSPAR) {
      // With CMSPAR the parity bit is constant, and PARODD selects its level: set for mark, clear
      // for space.
      s.parity = (t.c_cflag & PARODD) ? Parity::mark : Parity::space;
    } else {
      s.parity = (t.c_cflag & PARODD) ? Parity::odd : Parity::even;
    }
    s.stop_bits = (t.c_cflag & CSTOPB) ? StopBits::two : StopBits::one;
    s.xon_xoff_out = t.c_iflag & IXON;
    s.xon_xoff_in = t.c_iflag & IXOFF;
    s.rts_cts = t.c_cflag & CRTSCTS;
    return true;
  }

  bool set_settings(const LineSettings& s) override {
    // Starts from the device's current state, so fields that are not changed below keep their
    // values.
    termios t{};
    if (tcgetattr(fd_, &t) != 0) return false;
    cfmakeraw(&t);
    // CREAD enables the receiver; CLOCAL ignores the modem control lines, so a missing carrier
    // does not count as a hang-up.
    t.c_cflag |= CREAD | CLOCAL;
    t.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
    switch (s.data_bits) {
      case 5:
        t.c_cflag |= CS5;
        break;
      case 6:
        t.c_cflag |= CS6;
        break;
      case 7:
        t.c_cflag |= CS7;
        break;
      case 8:
        t.c_cflag |= CS8;
        break;
      default:
        // Nothing has been written to the device yet, so an unsupported size leaves the line as it
        // was.
        return false;
    }
    switch (s.parity) {
      case Parity::none:
        break;
      case Parity::odd:
        t.c_cflag |= PARENB | PARODD;
        break;
      case Parity::even:
        t.c_cflag |= PARENB;
        break;
      case Parity::mark:
        t.c_cflag |= PARENB | PARODD | CMSPAR;
        break;
      case Parity::space:
        t.c_cflag |= PARENB | CMSPAR;
        break;
    }
    // Linux has no 1.5 stop bits; two is the nearest a UART can do.
    if (s.stop_bits != StopBits::one) t.c_cflag |= CSTOPB;
    // cfmakeraw does not clear IXOFF, so all flow control bits are cleared here before the
    // requested ones are set.
    t.c_iflag &= ~(IXON | IXOFF | IXANY);
    if (s.xon_xoff_out) t.c_iflag |= IXON;
    if (s.xon_xoff_in) t.c_iflag |= IXOFF;
    if (s.rts_cts) t.c_cflag |= CRTSCTS;
    // Makes an empty read return at once; waiting is left to poll, and the loop in read depends on
    // this.
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    if (tcsetattr(fd_, TCSANOW, &t) != 0) return false;
    // Set last, because the tcsetattr above writes back the old speed held in the structure. If
    // this step fails, the other settings are already in force.
    return set_line_speed(fd_, s.baud);
  }

  void set_timeouts(const SerialTimeouts& t) override { timeouts_ = t; }
  SerialTimeouts timeouts() const override { return timeouts_; }

  // Alternates between draining the descriptor and waiting for more. Each round reads before it
  // checks the limits, so bytes that arrived by the deadline are still delivered.
  long read(uint8_t* buffer, size_t n) override {
    if (n == 0) return 0;
    const SerialTimeouts& t = timeouts_;
    const bool return_at_once = t.read_interval_ms == kMax && t.read_total_multiplier_ms == 0 &&
                                t.read_total_constant_ms == 0;
    const bool return_on_first_byte =
        t.read_interval_ms == kMax && t.read_total_multiplier_ms == kMax &&
        t.read_total_constant_ms > 0 && t.read_total_constant_ms < kMax;
    // Stays empty when there is no total limit, which differs from a limit of 0.
    std::optional<uint64_t> total_ms;
    if (return_on_first_byte) {
      total_ms = t.read_total_constant_ms;
    } else if (t.read_total_multiplier_ms || t.read_total_constant_ms) {
      total_ms = saturating_total(t.read_total_multiplier_ms, n, t.read_total_constant_ms);
    }
    // The maximum value selects the special modes above and is not a real gap length.
    const bool interval_limited = t.read_interval_ms != 0 && t.read_interval_ms != kMax;

    const uint32_t start = tick_ms();
    uint32_t last_byte_tick = start;
    size_t got = 0;
    bool polled_readable = false;
    for (;;) {
      ssize_t r = ::read(fd_, buffer + got, n - got);
      if (r > 0) {
        got += static_cast<size_t>(r);
        last_byte_tick = tick_ms();
        // New data proves the device is alive, so an empty read after it is not taken for a
        // hang-up.
        polled_readable = false;
        if (got == n || return_on_first_byte) return static_cast<long>(got);
        continue;
      }
      // A raw tty with VMIN = VTIME = 0 answers an empty read with 0. A hung-up
      // device (an unplugged adapter, a closed pseudo-terminal) also reads 0
      // but polls readable for ever: waiting on would spin until the limit.
      if (r == 0 && polled_readable) return got > 0 ? static_cast<long>(got) : -1;
      if (r < 0 && errno != EAGAIN && errno != EINTR) return -1;
      if (return_at_once) return static_cast<long>(got);

      // Left empty when no limit applies, for example with an interval limit alone before the
      // first byte; the wait is then unbounded.
      std::optional<uint32_t> wait;
      if (total_ms) {
        uint32_t spent = ticks_since(start);
        if (spent >= *total_ms) return static_cast<long>(got);
        wait = static_cast<uint32_t>(*total_ms - spent);
      }
      // The shorter limit wins. With a total of 70, an interval of 20 and the last byte at tick 30
      // after the start, at tick 35 the total leaves 35 and the interval 15, so the wait is 15.
      if (interval_limited && got > 0) {
        uint32_t since = ticks_since(last_byte_tick);
        if (since >= t.read_interval_ms) return static_cast<long>(got);
        uint32_t left = t.read_interval_ms - since;
        wait = wait ? std::min(*wait, left) : left;
      }
      const Readiness readiness = wait_fd(fd_, POLLIN, wait);
      if (readiness == Readiness::device_gone) return -1;
      // After a time-out this is false, so the next empty read goes on to the limit checks instead
      // of reporting a dead device.
      polled_readable = readiness == Readiness::ready;
    }
  }

  // Offers the remaining bytes until all are accepted. The limit covers the whole call and is
  // checked when the device takes nothing; the count returned is of bytes handed to the kernel,
  // not yet sent on the line.
  long write(const uint8_t* data, size_t n) override {
    std::optional<uint64_t> total_ms;
    if (timeouts_.write_total_multiplier_ms || timeouts_.write_total_constant_ms) {
      total_ms = saturating_total(timeouts_.write_total_multiplier_ms, n,
                                  timeouts_.write_total_constant_ms);
    }
    const uint32_t start = tick_ms();
    size_t done = 0;
    while (done < n) {
      ssize_t r = ::write(fd_, data + done, n - done);
      if (r > 0) {
        done += static_cast<size_t>(r);
        continue;
      }
      if (r < 0 && errno != EAGAIN && errno != EINTR) return -1;
      std::optional<uint32_t> wait;
      if (total_ms) {
        uint32_t spent = ticks_since(start);
        if (spent >= *total_ms) break;
        wait = static_cast<uint32_t>(*total_ms - spent);
      }
      // A time-out is not handled here: the loop tries one more write and then compares the tick
      // with the limit.
      if (wait_fd(fd_, POLLOUT, wait) == Readiness::device_gone) return -1;
    }
    return static_cast<long>(done);
  }

  bool purge(bool receive, bool transmit) override {
    int which = receive && transmit ? TCIOFLUSH : receive ? TCIFLUSH : TCOFLUSH;
    // With neither flag set, the expression above yields TCOFLUSH, so this return keeps unsent
    // bytes from being discarded.
    if (!receive && !transmit) return true;
    return tcflush(fd_, which) == 0;
  }

  bool wait_transmitter_empty() override {
    // A signal can interrupt the drain, which is then restarted. The write time-out does not apply
    // here.
    while (tcdrain(fd_) != 0) {
      if (errno != EINTR) return false;
    }
    return true;
  }

  bool transmit_char(uint8_t byte) override { return write(&byte, 1) == 1; }
  bool flush() override { return wait_transmitter_empty(); }

  size_t bytes_waiting() override {
    int count = 0;
    // A failed query is reported as nothing waiting.
    if (ioctl(fd_, FIONREAD, &count) != 0 || count < 0) return 0;
    return static_cast<size_t>(count);
  }

  bool wait_readable(uint32_t timeout_ms) override {
    pollfd p{fd_, POLLIN, 0};
    for (;;) {
      int r = ::poll(&p, 1, clock().real_wait_ms(timeout_ms));
      // A hang-up or error without readable data gives false, the same as a time-out.
      if (r >= 0) return r > 0 && (p.revents & POLLIN);
      if (errno != EINTR) return false;
    }
  }

  int native_handle() const override { return fd_; }

 private:
  int fd_;
  SerialTimeouts timeouts_{};
};

}  // namespace

// Compares device identity rather than path text. stat follows links, so a link and its target
// match; a name that cannot be resolved to an existing file gives false.
bool is_same_device(const SerialPort& port, std::string_view name) {
  struct stat held {};
  struct stat named {};
  if (::fstat(port.native_handle(), &held) != 0) return false;
  if (::stat(resolve_serial_port_name(name).c_str(), &named) != 0) return false;
  // Character devices are the same device when their numbers are; anything
  // else (a test's file) when it is the same file.
  if (S_ISCHR(held.st_mode) && S_ISCHR(named.st_mode)) return held.st_rdev == named.st_rdev;
  return held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

std::unique_ptr<SerialPort> open_serial_port(std::string_view name, OpenResult& result,
                                             OpenFailure& failure) {
  const std::string path = resolve_serial_port_name(name);
  failure.path = path;
  failure.reason.clear();
  // O_NONBLOCK keeps the open from waiting for a carrier and later reads and writes from blocking;
  // O_NOCTTY keeps the tty from becoming the controlling terminal.
  int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    failure.reason = std::strerror(errno);
    // EBUSY is what an open gets when another program has marked the tty exclusive, so it counts
    // as access denied.
    result = (errno == EACCES || errno == EPERM || errno == EBUSY) ? OpenResult::access_denied
             : errno == ENOENT                                     ? OpenResult::not_found
                                                                   : OpenResult::failed;
    return nullptr;
  }
  // Windows never shares a COM port. The advisory lock keeps out every
  // program that locks as we do (and root, whom TIOCEXCL does not stop);
  // TIOCEXCL keeps out other unprivileged programs.
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    failure.reason = errno == EWOULDBLOCK ? "held by another program" : std::strerror(errno);
    ::close(fd);
    result = OpenResult::access_denied;
    return nullptr;
  }
  termios t{};
  // Also captures the settings before they are overwritten, since the flow control to keep is
  // taken from them below.
  if (!isatty(fd) || tcgetattr(fd, &t) != 0) {
    failure.reason = "not a serial device";
    ::close(fd);
    result = OpenResult::failed;
    return nullptr;
  }
  ioctl(fd, TIOCEXCL);
  // From here the port owns the descriptor, so later failure paths must not close it themselves.
  auto port = std::make_unique<LinuxSerialPort>(fd);
  // A COM port keeps its flow control from one open to the next; a library
  // that wants it otherwise says so in its own settings.
  LineSettings initial;
  initial.xon_xoff_out = (t.c_iflag & IXON) != 0;
  initial.xon_xoff_in = (t.c_iflag & IXOFF) != 0;
  initial.rts_cts = (t.c_cflag & CRTSCTS) != 0;
  // On failure, returning destroys the port, which lifts the exclusive mark and closes the
  // descriptor, and so drops the lock.
  if (!port->set_settings(initial)) {
    failure.reason = std::string("line settings refused: ") + std::strerror(errno);
    result = OpenResult::failed;
    return nullptr;
  }
  result = OpenResult::ok;
  return port;
}

std::unique_ptr<SerialPort> open_serial_port(std::string_view name, OpenResult& result) {
  OpenFailure failure;
  return open_serial_port(name, result, failure);
}

}  // namespace platform
