// The open serial ports behind the ReaderHandles the library hands out.
#pragma once

#include <memory>
#include <string>

#include "ferrund.h"
#include "line_port.h"
#include "platform/serial_port.h"

namespace ferrund {

// The Windows port name rf_init opens for its port argument: 0 is "COM1",
// 1 to 8 "COM2" to "COM9", 9 to 19 "\\.\COM10" to "\\.\COM20", anything
// else "COM1".
std::string port_name_for(int port);

// Registers an open port and returns its handle (> 0).
ReaderHandle register_port(std::unique_ptr<platform::SerialPort> port);
// The port behind `handle`, or nullptr.
LinePort* find_port(ReaderHandle handle);
// Closes the port; false when `handle` is not open.
bool close_port(ReaderHandle handle);

}  // namespace ferrund
