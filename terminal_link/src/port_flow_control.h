// The flow control a serial device has before this library opens it.
//
// A Windows COM port keeps its flow control (XON/XOFF, RTS/CTS) from one
// open to the next, and HM_OpenCommPort changes only speed, data bits,
// parity and stop bits. The platform's opener, though, puts every device
// into a known raw state with flow control off, so the device's own setting
// is read here first and put back with the line settings.
#pragma once

#include <memory>
#include <string>

#include "platform/serial_port.h"

namespace quillon {

struct FlowControl {
  bool xon_xoff_out = false;
  bool xon_xoff_in = false;
  bool rts_cts = false;
};

// Reads the device's flow control on a handle of its own, held while it
// lives: the device must not be closed by everyone between this reading and
// the library's open (closing the last handle can drop the modem lines).
class FlowControlProbe {
 public:
  // `port_name` is the Windows name ("COM1"); the device is found as the
  // platform finds it.
  explicit FlowControlProbe(const std::string& port_name);
  ~FlowControlProbe();
  FlowControlProbe(const FlowControlProbe&) = delete;
  FlowControlProbe& operator=(const FlowControlProbe&) = delete;

  // Copies what was read into `settings`; leaves them as they are when the
  // device could not be read.
  void apply_to(platform::LineSettings& settings) const;

 private:
  int fd_ = -1;
  bool read_ = false;
  FlowControl flow_;
};

}  // namespace quillon
