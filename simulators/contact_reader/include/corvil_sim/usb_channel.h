// The simulated reader as a USB reader channel handed straight to the
// library, without a device: install it with
//   auto receives = std::make_shared<corvil_sim::UsbReceiveLog>();
//   platform::set_usb_channel_factory(
//       [&reader, receives] { return corvil_sim::make_usb_channel(reader, receives); });
// and the library's USB reader is this reader (ic_init finds it), and every
// receive the library makes is recorded with the wait it handed over (4000
// ms for an ordinary reply, 8000 ms for a slow one) and the command frame it
// followed.
//
// A send hands one whole frame to the reader (a request that is not one
// well-formed command frame is a protocol violation, as the reader counts
// it); the receive after it gets the reply frame, at most the capacity the
// host gives. A reply whose first-byte delay (a slow card or an injected
// fault, in real milliseconds) is longer than the host's wait, measured on
// the platform clock, is not delivered: the receive blocks for the wait and
// returns nothing, and the reply is dropped, as the device discards a reply
// nobody waits for. A receive with no reply due blocks for the whole wait.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "corvil_sim/reader.h"
#include "platform/usb_channel.h"

namespace corvil_sim {

// One receive the host made.
struct UsbReceive {
  std::vector<uint8_t> command;  // the frame sent before it; empty for a
                                 // second receive after one send
  uint32_t wait_ms = 0;          // the wait the host handed over
  bool operator==(const UsbReceive&) const = default;
};

// The receives of a channel, oldest first, at most the newest
// Reader::kMaxRecordedFrames. Thread-safe.
class UsbReceiveLog {
 public:
  void record(UsbReceive receive);
  std::vector<UsbReceive> receives() const;
  // The receives since the last call, taken off the record in the same step.
  std::vector<UsbReceive> take();

 private:
  mutable std::mutex mutex_;
  std::vector<UsbReceive> receives_;
};

// A channel to `reader`, which must outlive it; `log` (may be null) records
// the receives.
std::unique_ptr<platform::UsbChannel> make_usb_channel(Reader& reader,
                                                       std::shared_ptr<UsbReceiveLog> log = {});

}  // namespace corvil_sim
