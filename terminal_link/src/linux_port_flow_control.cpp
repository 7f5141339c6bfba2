/*
 * Reads a serial device's flow control through a descriptor of its own, before the opener resets
 * the device, and later copies it into the line settings.
 */
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include "port_flow_control.h"

namespace quillon {

FlowControlProbe::FlowControlProbe(const std::string& port_name) {
  const std::string path = platform::resolve_serial_port_name(port_name);
  // O_NONBLOCK keeps the open from waiting for carrier; O_NOCTTY keeps the device from becoming
  // the controlling terminal.
  fd_ = ::open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  termios t{};
  if (fd_ < 0 || !isatty(fd_) || tcgetattr(fd_, &t) != 0) return;
  flow_.xon_xoff_out = (t.c_iflag & IXON) != 0;
  flow_.xon_xoff_in = (t.c_iflag & IXOFF) != 0;
  flow_.rts_cts = (t.c_cflag & CRTSCTS) != 0;
  read_ = true;
}

FlowControlProbe::~FlowControlProbe() {
  if (fd_ >= 0) ::close(fd_);
}

void FlowControlProbe::apply_to(platform::LineSettings& settings) const {
  if (!read_) return;
  settings.xon_xoff_out = flow_.xon_xoff_out;
  settings.xon_xoff_in = flow_.xon_xoff_in;
  settings.rts_cts = flow_.rts_cts;
}

}  // namespace quillon
