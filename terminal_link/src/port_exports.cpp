// Exports of the serial link: ports, waits, settings, single bytes.
#include <algorithm>
#include <string>

#include "link.h"
#include "link_state.h"
#include "platform/serial_port.h"
#include "quillon.h"

using namespace quillon;

namespace {

// The baud code is the index, so the order of the entries is part of the interface: code 6 gives
// 9600.
constexpr int32_t kBaudByCode[] = {110, 300, 600, 1200, 2400, 4800, 9600, 19200, 38400, 57600};
constexpr int32_t kNoData = 0xFF;
constexpr int32_t kParityOdd = 1;
constexpr int32_t kParityNone = 0;
constexpr int32_t kOneStopBit = 1;

// A code outside the table is taken as the rate itself: 9 gives 57600 from the table, while 115200
// passes through unchanged. A negative code passes through too and is left for the caller to
// refuse.
int32_t baud_from_code(int32_t code) {
  constexpr int32_t count = static_cast<int32_t>(std::size(kBaudByCode));
  return code >= 0 && code < count ? kBaudByCode[code] : code;
}

// Applies the line settings; returns why they cannot be, or "" when they were.
std::string apply_line_settings(platform::SerialPort& port, int32_t baud_code, int32_t data_bits,
                                int32_t parity_code, int32_t stop_bits_code) {
  // Starting from the port's own settings keeps its flow control as it was.
  platform::LineSettings line;
  if (!port.get_settings(line)) return "the line settings cannot be read";
  const int32_t baud = baud_from_code(baud_code);
  // Every table rate is positive, so only a negative code ends here. The test has to come before
  // the cast to unsigned, which would turn -1 into 4294967295.
  if (baud <= 0) return "baud code " + std::to_string(baud_code) + " gives no rate";
  // Checked before the value is narrowed to eight bits, where 264 would become 8.
  if (data_bits < 5 || data_bits > 8) {
    return std::to_string(data_bits) + " data bits (5 to 8 can be set)";
  }
  line.baud = static_cast<uint32_t>(baud);
  line.data_bits = static_cast<uint8_t>(data_bits);
  // Any code other than 0 and 1 selects even parity; none is refused.
  line.parity = parity_code == kParityNone  ? platform::Parity::none
                : parity_code == kParityOdd ? platform::Parity::odd
                                            : platform::Parity::even;
  line.stop_bits =
      stop_bits_code == kOneStopBit ? platform::StopBits::one : platform::StopBits::two;
  if (!port.set_settings(line)) {
    return "the device refused " + std::to_string(baud) + " baud, " + std::to_string(data_bits) +
           " data bits";
  }
  // The empty string means success, so every failure above must return some text.
  return {};
}

// HM_OpenCommPort can only return 0, so the trace is where a field engineer
// learns which device was tried and why it did not open.
void trace_open(const std::string& name, const std::string& path, const std::string& outcome) {
  if (!state().wire_log.enabled()) return;
  std::string line = "open " + name;
  if (!path.empty()) line += " (" + path + ")";
  line += outcome;
  state().wire_log.note(line.c_str());
}

void trace_open_failure(const std::string& name, const std::string& path,
                        const std::string& reason) {
  if (!state().wire_log.enabled()) return;
  state().wire_log.note(platform::failed_open_line(name, path, reason).c_str());
}

// The value is kept and returned as given, negative ones included. The link's waits read a
// negative time-out, ESC delay or NAK delay as 0 through setting_ms.
int32_t store_setting(int32_t& setting, int32_t value) {
  return setting = value;
}

}  // namespace

extern "C" {

// The device stays in a local pointer until its line settings and time-outs are in place. A
// failure on the way therefore leaves the table entry empty, and the same port number can be tried
// again.
int32_t QUILLON_CALL HM_OpenCommPort(int32_t port, int32_t baud_code, int32_t data_bits,
                                     int32_t parity_code, int32_t stop_bits_code) {
  const std::string name = "COM" + std::to_string(port);
  if (!valid_port(port)) {
    trace_open_failure(name, {}, "port number outside 0 to " + std::to_string(kPortCount - 1));
    return 0;
  }
  // An open port keeps its handle: a second open would lose the first.
  if (open_port(port)) {
    trace_open_failure(name, platform::resolve_serial_port_name(name), "already open here");
    return 0;
  }
  platform::OpenResult result;
  platform::OpenFailure failure;
  std::shared_ptr<platform::SerialPort> opened = platform::open_serial_port(name, result, failure);
  if (!opened) {
    trace_open_failure(name, failure.path,
                       failure.path.empty() ? "the name stands for no device" : failure.reason);
    return 0;
  }
  const std::string refused =
      apply_line_settings(*opened, baud_code, data_bits, parity_code, stop_bits_code);
  if (!refused.empty()) {
    trace_open_failure(name, failure.path, refused);
    return 0;
  }
  // Reads return at once with what has arrived; write time-outs stay.
  platform::SerialTimeouts timeouts = opened->timeouts();
  // The largest interval with both totals 0 is the Win32 convention for a read that does not wait.
  // receive_packet depends on it: it serves the pump and checks its time-out between reads.
  timeouts.read_interval_ms = platform::SerialTimeouts::kMaxTimeout;
  timeouts.read_total_multiplier_ms = 0;
  timeouts.read_total_constant_ms = 0;
  opened->set_timeouts(timeouts);
  // The bare device goes into the table; the next open_port call wraps it in a ReadAheadPort.
  state().ports[static_cast<size_t>(port)].port = std::move(opened);
  trace_open(name, failure.path, " done");
  return 1;
}

int32_t QUILLON_CALL HM_CloseCommPort(int32_t port) {
  // open_port gives nullptr for a number out of range as well, so the index below is valid.
  if (!open_port(port)) return 0;
  state().ports[static_cast<size_t>(port)].port.reset();
  return 1;
}

// The delay ends once more than `ms` ticks have passed, so 10 returns at least 11. A negative
// value pumps once and returns.
int32_t QUILLON_CALL HM_time_delay(int32_t ms) {
  return static_cast<int32_t>(pumping_delay(ms));
}
int32_t QUILLON_CALL HM_delay(int32_t ms) {
  return static_cast<int32_t>(pumping_delay(ms));
}

int32_t QUILLON_CALL HM_set_time_out(int32_t ms) {
  return store_setting(state().settings.time_out_ms, ms);
}
int32_t QUILLON_CALL HM_get_time_out(void) {
  return state().settings.time_out_ms;
}
int32_t QUILLON_CALL HM_set_ESC_delay(int32_t ms) {
  return store_setting(state().settings.esc_delay_ms, ms);
}
int32_t QUILLON_CALL HM_get_ESC_delay(void) {
  return state().settings.esc_delay_ms;
}
int32_t QUILLON_CALL HM_set_NAK_delay(int32_t ms) {
  return store_setting(state().settings.nak_delay_ms, ms);
}
int32_t QUILLON_CALL HM_get_NAK_delay(void) {
  return state().settings.nak_delay_ms;
}
int32_t QUILLON_CALL HM_set_Tester_delay(int32_t ms) {
  return store_setting(state().settings.tester_delay_ms, ms);
}
int32_t QUILLON_CALL HM_set_text_buffer_size(int32_t bytes) {
  // A negative size is stored, and returned, as 0, which means unbounded.
  return store_setting(state().settings.text_buffer_size, std::max<int32_t>(bytes, 0));
}

int32_t QUILLON_CALL HM_version(void) {
  return kLibraryVersion;
}

int32_t QUILLON_CALL HM_get_return_string_length(int32_t port) {
  return valid_port(port) ? state().ports[static_cast<size_t>(port)].returned_text_length : 0;
}

// With nullptr the waits are no longer cut into turns of at most kPumpTurnMs.
void QUILLON_CALL HM_set_message_pump(HM_message_pump pump, void* context) {
  state().pump = pump;
  state().pump_context = context;
}

int32_t QUILLON_CALL HC_getch(int32_t port) {
  // Fetched before the pump runs, so the pointer held here stays valid even if the pump closes the
  // port.
  std::shared_ptr<platform::SerialPort> serial = open_port(port);
  pump_messages();
  uint8_t byte = 0;
  if (!serial || serial->read(&byte, 1) != 1) return kNoData;
  state().wire_log.bytes("<<", &byte, 1);
  return byte;
}

int32_t QUILLON_CALL HC_putch(int32_t port, int32_t byte) {
  std::shared_ptr<platform::SerialPort> serial = open_port(port);
  if (!serial) return 0;
  // Only the low eight bits are sent: 0x141 goes out as 0x41.
  const uint8_t value = static_cast<uint8_t>(byte);
  state().wire_log.bytes(">>", &value, 1);
  return serial->write(&value, 1) == 1 ? 1 : 0;
}

}  // extern "C"
