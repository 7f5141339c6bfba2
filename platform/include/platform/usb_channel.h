// The channel to a USB contact reader. Its driver is outside this system: on
// Linux the reader is the character device named by the environment variable
// `CORVIL_USB_DEVICE`. Unset, or not openable, means no USB reader is present.
//
// A send is one write of the whole frame (bytes of an earlier reply still
// unread are discarded first: each request has one reply); a receive waits
// (poll) up to the given time for one reply frame. A device that reports end
// of file (readable, but a read returns nothing) is gone: that receive and
// every later send and receive fail at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

namespace platform {

struct OpenFailure;  // serial_port.h

class UsbChannel {
 public:
  // Given the bytes received so far, returns the length of the whole frame
  // once it is known (0 while not yet known).
  using FrameLength = std::function<size_t(const uint8_t* bytes, size_t count)>;

  virtual ~UsbChannel() = default;
  virtual bool send(const uint8_t* frame, size_t length) = 0;
  // Receives bytes into `buffer` (at most `capacity`) until `frame_length`
  // says the frame is complete, the buffer is full, or `wait_ms` ticks pass.
  // Returns the number of bytes received, or -1 when the device failed or is
  // gone.
  virtual long receive(uint8_t* buffer, size_t capacity, uint32_t wait_ms,
                       const FrameLength& frame_length) = 0;
};

// Opens the device of CORVIL_USB_DEVICE (or, once a test installed one, the
// channel its factory makes); nullptr when there is none.
std::unique_ptr<UsbChannel> open_usb_reader();

// As above, and when there is none also says why, for the library's trace:
// `failure.path` empty and a reason naming the unset variable, or the
// device tried and the cause in words ("No such file or directory").
std::unique_ptr<UsbChannel> open_usb_reader(OpenFailure& failure);

// Tests and simulators replace the device with a channel of their own: while
// a factory is installed, open_usb_reader returns what it makes (null: no USB
// reader present) and leaves the environment alone.
using UsbChannelFactory = std::function<std::unique_ptr<UsbChannel>()>;

// Installs `factory` (nullptr restores the device). Not thread-safe.
void set_usb_channel_factory(UsbChannelFactory factory);

}  // namespace platform
