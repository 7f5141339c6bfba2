// What every serial port can do on top of its own primitives, whatever the
// operating system behind it.
#include "platform/serial_port.h"

#include <algorithm>

namespace platform {

long SerialPort::read_some(uint8_t* buffer, size_t n, uint32_t wait_ms) {
  constexpr uint32_t kMax = SerialTimeouts::kMaxTimeout;
  const SerialTimeouts saved = timeouts();
  // The two read modes of the time-out model that return with what is there:
  // at once, or as soon as a byte has come within a constant.
  if (wait_ms == 0) {
    set_timeouts({.read_interval_ms = kMax,
                  .write_total_multiplier_ms = saved.write_total_multiplier_ms,
                  .write_total_constant_ms = saved.write_total_constant_ms});
  } else {
    set_timeouts({.read_interval_ms = kMax,
                  .read_total_multiplier_ms = kMax,
                  .read_total_constant_ms = std::min(wait_ms, kMax - 1),
                  .write_total_multiplier_ms = saved.write_total_multiplier_ms,
                  .write_total_constant_ms = saved.write_total_constant_ms});
  }
  const long got = read(buffer, n);
  set_timeouts(saved);
  return got;
}

std::string failed_open_line(std::string_view name, std::string_view path,
                             std::string_view reason) {
  std::string line = "open ";
  line += name;
  if (!path.empty()) {
    line += " (";
    line += path;
    line += ')';
  }
  line += " failed: ";
  line += reason;
  return line;
}

}  // namespace platform
