// The modem's answer to a command line: the line it collects (bounded, with
// the echo of the command dropped) and the keyword table that turns it into
// a result code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/serial_port.h"
#include "quillon.h"

namespace quillon {

inline constexpr size_t kModemLineSize = QUILLON_MODEM_LINE_SIZE;

// Collects one answer line byte by byte. CR is ignored; the first LF starts
// the line afresh (what came before it is the echo of the command); the
// second LF ends it. A line longer than the buffer keeps its first
// kModemLineSize - 1 bytes. 0xFF is dropped: a modem never sends it in an
// answer, and the byte functions cannot tell it from no byte.
class ModemLine {
 public:
  // Takes one received byte; true once the line is complete.
  bool take(uint8_t byte);
  std::string_view text() const { return {line_, length_}; }

 private:
  char line_[kModemLineSize] = {};
  size_t length_ = 0;
  int line_feeds_ = 0;
};

// The result code of an answer line: the first keyword of the table that the
// line begins with, else QUILLON_MODEM_NO_RESULT.
int32_t modem_result(std::string_view line);

// Collects the modem's answer within `time_out_ms` (serving the message pump,
// blocking in the OS between bytes) and returns its result code.
int32_t collect_modem_answer(platform::SerialPort& port, int32_t time_out_ms);

}  // namespace quillon
