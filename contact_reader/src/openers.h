// Opening the transport to a reader: serial port, parallel port or USB.
#pragma once

#include <cstdint>

#include "status_codes.h"

namespace corvil {

// Opens the transport for `port` (see corvil.h) without talking to the
// reader. Returns a handle or a negative code.
int32_t open_port(int16_t port, uint32_t baud);
// As open_port, then asks the reader for its version; a reader that does
// not answer closes the port again.
int32_t open_port_probed(int16_t port, uint32_t baud);
// Closes a serial handle whatever transport is selected; a pseudo-handle
// releases the parallel port (taken again by the next parallel transfer).
// False when there was nothing to close.
bool close_port(int32_t handle);
// Sets the speed of an open serial port without validating it.
bool set_port_speed(int32_t handle, uint32_t baud);
// Sends the parallel mode command (0xB1 with 0xF0 for byte mode, 0x0F for
// nibble mode).
Status set_lpt_mode(int32_t handle, bool byte_mode);

}  // namespace corvil
