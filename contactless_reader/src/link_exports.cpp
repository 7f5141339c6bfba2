// Opening and closing readers, the check mode and the reader status: the
// exports of the link layer.
#include <array>
#include <cstring>
#include <string>

#include "command_codes.h"
#include "ferrund.h"
#include "frame_codec.h"
#include "link.h"
#include "link_state.h"
#include "platform/serial_port.h"
#include "platform/wire_log.h"
#include "reader_memory.h"
#include "reader_ports.h"
#include "result_codes.h"

namespace ferrund {
namespace {

constexpr uint32_t kQueueBytes = 1024;
constexpr uint32_t kByteTimeoutMs = 2000;
constexpr uint32_t kWriteTimeoutMs = 700;
constexpr uint32_t kFallbackBaud = 9600;
constexpr std::array<uint32_t, 8> kSupportedBauds = {1200,  9600,  14400, 19200,
                                                     28800, 38400, 57600, 115200};
// rf_get_status clears this much of the caller's buffer before the reply.
constexpr size_t kStatusClearBytes = 11;

// The FERRUND_DEBUG note of an rf_init that failed: the port name, the
// device it stands for, and why, e.g.
// "open COM3 (/dev/ttyS2) failed: No such file or directory".
void trace_failed_open(const std::string& name, const std::string& path,
                       const std::string& reason) {
  platform::WireLog& log = wire_log();
  if (!log.enabled()) return;
  log.note(platform::failed_open_line(name, path, reason).c_str());
}

// Rates must match exactly: 19200 is kept, while 4800 or 19201 becomes 9600. The comparison is
// done in 64 bits so that a negative rate cannot match after conversion to unsigned.
uint32_t supported_baud(int32_t baud) {
  for (uint32_t supported : kSupportedBauds) {
    if (static_cast<int64_t>(supported) == baud) return supported;
  }
  return kFallbackBaud;
}

}  // namespace
}  // namespace ferrund

using namespace ferrund;

extern "C" {

ReaderHandle rf_init(int16_t port, int32_t baud) {
  const std::string name = port_name_for(port);
  platform::OpenResult opened = platform::OpenResult::failed;
  platform::OpenFailure failure;
  std::unique_ptr<platform::SerialPort> serial = platform::open_serial_port(name, opened, failure);
  if (!serial) {
    trace_failed_open(name, failure.path, failure.reason);
    return opened == platform::OpenResult::access_denied ? kAccessDenied : kOpenFailed;
  }

  serial->set_queue_sizes(kQueueBytes, kQueueBytes);
  // A read returns as soon as any byte is there, or with nothing after 2 s:
  // every byte the link awaits gives up after 2 s, and what arrived together
  // is taken in one read.
  platform::SerialTimeouts timeouts;
  timeouts.read_interval_ms = platform::SerialTimeouts::kMaxTimeout;
  timeouts.read_total_multiplier_ms = platform::SerialTimeouts::kMaxTimeout;
  timeouts.read_total_constant_ms = kByteTimeoutMs;
  timeouts.write_total_constant_ms = kWriteTimeoutMs;
  serial->set_timeouts(timeouts);

  platform::LineSettings settings;
  if (!serial->get_settings(settings)) {
    trace_failed_open(name, failure.path, "the line settings cannot be read");
    return kGetSettingsFailed;
  }
  settings.baud = supported_baud(baud);
  settings.data_bits = 8;
  settings.parity = platform::Parity::none;
  settings.stop_bits = platform::StopBits::one;
  settings.xon_xoff_in = false;
  settings.xon_xoff_out = false;
  settings.rts_cts = false;
  if (!serial->set_settings(settings)) {
    trace_failed_open(
        name, failure.path,
        "the line settings cannot be set (" + std::to_string(settings.baud) + " baud 8N1)");
    return kSetSettingsFailed;
  }

  const ReaderHandle handle = register_port(std::move(serial));
  std::array<unsigned char, kMaxReplyData> probe{};
  const StatusCode probed = rf_get_status(handle, probe.data());
  if (probed != kOk) {
    close_port(handle);
    trace_failed_open(name, failure.path,
                      "the reader does not answer the status probe (" + std::to_string(probed) +
                          ": " + ferrund_strerror(probed) + ")");
    return kOpenFailed;
  }
  return handle;
}

StatusCode rf_exit(ReaderHandle handle) {
  return close_port(handle) ? kOk : kCloseFailed;
}

// Switches the library's side alone and sends nothing. The mode sits in the shared link state, so
// it applies to every open handle, not to one reader.
StatusCode set_host_check(uint8_t mode) {
  if (!is_check_mode(mode)) return kBadArgument;
  link_state().check_mode = mode;
  return kOk;
}

StatusCode rf_comm_check(ReaderHandle handle, uint8_t mode) {
  if (!is_check_mode(mode)) return kBadArgument;
  // The command and its reply travel in the current mode; the library
  // follows the reader only once the reader has confirmed the switch.
  StatusCode result = exchange(handle, command::kCheckMode, 1, &mode);
  if (result == kOk) link_state().check_mode = mode;
  return result;
}

// Accepts any argument and changes nothing.
StatusCode set_host_485(uint8_t) {
  return kOk;
}

// The address is set by writing one byte of the reader's memory; no separate command is used.
StatusCode rf_set_485(ReaderHandle handle, uint8_t address) {
  return write_memory_byte(handle, kBusAddressOffset, address);
}

// The buffer must have room for kMaxReplyData bytes, the capacity passed on, although only the
// first 11 are cleared. Clearing comes first, so a failed exchange does not leave old text at the
// start.
StatusCode rf_get_status(ReaderHandle handle, unsigned char* status_text) {
  std::memset(status_text, 0, kStatusClearBytes);
  return exchange(handle, command::kStatus, 0, nullptr, status_text, kMaxReplyData);
}

}  // extern "C"
