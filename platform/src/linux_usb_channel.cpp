#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "platform/clock.h"
#include "platform/serial_port.h"
#include "platform/usb_channel.h"

namespace platform {
namespace {

class DeviceUsbChannel final : public UsbChannel {
 public:
  explicit DeviceUsbChannel(int fd) : fd_(fd) {}
  ~DeviceUsbChannel() override { ::close(fd_); }

  bool send(const uint8_t* frame, size_t length) override {
    if (gone_) return false;
    // The driver answers each request with one reply; bytes left over from
    // an earlier reply (one too long to take whole) belong to no request.
    uint8_t stale[256];
    while (::read(fd_, stale, sizeof stale) > 0) {
    }
    ssize_t r;
    do {
      r = ::write(fd_, frame, length);
    } while (r < 0 && errno == EINTR);
    return r == static_cast<ssize_t>(length);
  }

  long receive(uint8_t* buffer, size_t capacity, uint32_t wait_ms,
               const FrameLength& frame_length) override {
    if (gone_) return -1;
    const Deadline deadline(wait_ms);
    size_t got = 0;
    while (got < capacity) {
      size_t wanted = frame_length(buffer, got);
      if (wanted != 0 && got >= wanted) break;
      uint32_t left = deadline.remaining_ms();
      if (left == 0) break;
      pollfd p{fd_, POLLIN, 0};
      int r = ::poll(&p, 1, clock().real_wait_ms(left));
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) break;
      if (!(p.revents & POLLIN)) return got > 0 ? static_cast<long>(got) : -1;
      ssize_t n = ::read(fd_, buffer + got, capacity - got);
      if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
      if (n < 0) return -1;
      if (n == 0) {
        // Readable with nothing to read is end of file: the device was
        // unplugged (or never was a reader). Polling again would report
        // the same at once, for the whole wait.
        gone_ = true;
        return -1;
      }
      got += static_cast<size_t>(n);
    }
    return static_cast<long>(got);
  }

 private:
  int fd_;
  bool gone_ = false;
};

UsbChannelFactory& factory() {
  static UsbChannelFactory installed;
  return installed;
}

}  // namespace

void set_usb_channel_factory(UsbChannelFactory f) {
  factory() = std::move(f);
}

std::unique_ptr<UsbChannel> open_usb_reader() {
  OpenFailure failure;
  return open_usb_reader(failure);
}

std::unique_ptr<UsbChannel> open_usb_reader(OpenFailure& failure) {
  failure.path.clear();
  failure.reason.clear();
  if (factory()) {
    std::unique_ptr<UsbChannel> channel = factory()();
    if (!channel) failure.reason = "the installed channel factory made no channel";
    return channel;
  }
  const char* path = std::getenv("CORVIL_USB_DEVICE");
  if (!path || !*path) {
    failure.reason = "CORVIL_USB_DEVICE is not set";
    return nullptr;
  }
  failure.path = path;
  int fd = ::open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    failure.reason = std::strerror(errno);
    return nullptr;
  }
  // A terminal standing in for the device (a simulator's pseudo-terminal)
  // must pass every byte unchanged.
  termios t{};
  if (tcgetattr(fd, &t) == 0) {
    cfmakeraw(&t);
    tcsetattr(fd, TCSANOW, &t);
  }
  return std::make_unique<DeviceUsbChannel>(fd);
}

}  // namespace platform
