// The printer port tessaly writes each rendered line to.
//
// Port names (any letter case, also "\\.\NAME" or "NAME:"): "LPTn" opens the
// path in the environment variable `LPTn` when it is set, else the device
// /dev/lp<n-1>; "PRN" is LPT1. "COMn", a serial printer, opens the path in
// `COMn`, else /dev/ttyS<n-1>, as the serial libraries do. The devices are
// never created when missing. "NUL" is /dev/null. "CON", "AUX", "COM0" and
// "LPT0" name no printer and are refused. Any other name is opened as a path.
//
// Every line is sent with its own open, write, flush and close, as a printer
// device expects. When the port is a regular file (or a path that does not
// exist yet and so becomes one), the first line creates or truncates it and
// later lines are appended, so the file ends up holding every line. A
// terminal line (a serial printer) has its output post-processing switched
// off, so the printer gets the bit image byte for byte.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/wire_log.h"

namespace tessaly {

struct PrinterPortName {
  std::string path;
  // False for the /dev/lp<n-1> and /dev/ttyS<n-1> defaults: a missing device
  // is an error, not a file to create.
  bool may_create = true;
  // Not empty: the name is a device that is no printer (CON, AUX, COM0,
  // LPT0), and why; nothing is opened.
  std::string refusal;
};

PrinterPortName resolve_printer_port_name(std::string_view name);

class PrinterPort {
 public:
  explicit PrinterPort(std::string_view name);

  // Opens the port, writes all of `bytes`, flushes and closes it. False when
  // opening, writing, flushing or closing failed; with TESSALY_DEBUG set, the
  // trace then names the device and the system's reason.
  bool send_line(std::span<const uint8_t> bytes);

  // After a failed send_line: the device tried and the system's reason,
  // "/dev/lp0: No such file or directory".
  const std::string& failure() const { return failure_; }

 private:
  void trace_failure(const char* what, int error);

  PrinterPortName name_;
  bool file_started_ = false;  // a regular file already holds earlier lines
  std::string failure_;
  platform::WireLog wire_log_{"TESSALY_DEBUG"};
};

}  // namespace tessaly
