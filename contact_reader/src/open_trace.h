// Trace notes (CORVIL_DEBUG) that say which device an open tried and why it
// failed: a host that sees only -136 or a handle of 0 learns from the trace
// whether the device is missing, held, not a serial port or not answering.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/serial_port.h"

namespace corvil {

// "parallel port 0x378": how the notes name the port at an I/O base.
std::string parallel_port_name(uint16_t io_base);

// "open COM3 (/dev/ttyS2) failed: No such file or directory"; `what` is the
// port's name ("COM3", "USB reader", "parallel port 0x378").
void trace_open_failure(std::string_view what, const platform::OpenFailure& failure);

// "COM3 (/dev/pts/4): <step> failed: -132, <text of the code>", for a port
// that opened but could not be set up or brought no answer from a reader.
void trace_step_failure(std::string_view what, std::string_view path, std::string_view step,
                        int32_t result);

}  // namespace corvil
