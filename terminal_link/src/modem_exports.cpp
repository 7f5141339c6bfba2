// Exports of modem control: a command line and its answer, and the escape
// from data to command mode.
#include <cstring>
#include <memory>

#include "link.h"
#include "link_state.h"
#include "modem.h"
#include "quillon.h"

using namespace quillon;

namespace {

constexpr uint8_t kCarriageReturn = 0x0D;
constexpr uint8_t kEscapeCharacter = '+';
// Silence the modem needs around the escape characters to take them for an
// escape and not for data.
constexpr uint32_t kEscapeGuardMs = 300;

// An answer is read up to its line only: a modem's answer of several lines
// (ATI, ATS12?) leaves the lines after it, its final OK among them, on the
// line. They go before the next command, whose answer they are not.
void discard_received(platform::SerialPort& port) {
  port.purge(true, false);
}

void send_bytes(platform::SerialPort& port, const uint8_t* bytes, size_t count) {
  state().wire_log.bytes(">>", bytes, count);
  port.write(bytes, count);
}

}  // namespace

extern "C" {

int32_t QUILLON_CALL HC_modem_cmd(int32_t port, const char* command, int32_t time_out_ms) {
  std::shared_ptr<platform::SerialPort> serial = open_port(port);
  if (!serial) return QUILLON_MODEM_NO_RESULT;
  discard_received(*serial);
  if (command != nullptr) {
    send_bytes(*serial, reinterpret_cast<const uint8_t*>(command), std::strlen(command));
  }
  send_bytes(*serial, &kCarriageReturn, 1);
  return collect_modem_answer(*serial, time_out_ms);
}

int32_t QUILLON_CALL HC_modem_cmd_mode(int32_t port, int32_t time_out_ms) {
  std::shared_ptr<platform::SerialPort> serial = open_port(port);
  if (!serial) return QUILLON_MODEM_NO_RESULT;
  for (int i = 0; i < 3; ++i) {
    pumping_delay(kEscapeGuardMs);
    if (i == 0) discard_received(*serial);
    send_bytes(*serial, &kEscapeCharacter, 1);
  }
  return collect_modem_answer(*serial, time_out_ms);
}

}  // extern "C"
