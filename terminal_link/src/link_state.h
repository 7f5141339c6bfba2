// Process-wide state of the library: the port table, the timing settings,
// the power-saving state, returned-text lengths and the host's message pump.
// Unlocked by design: the host calls the library from one thread at a time.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/serial_port.h"
#include "platform/wire_log.h"
#include "quillon.h"

namespace quillon {

inline constexpr int kPortCount = 512;
inline constexpr int32_t kLibraryVersion = 4;

struct Settings {
  int32_t time_out_ms = 400;
  int32_t esc_delay_ms = 10;
  int32_t nak_delay_ms = 50;
  int32_t tester_delay_ms = 300;
  // 0: host buffers are not bounded by the library.
  int32_t text_buffer_size = 0;
};

struct PortEntry {
  // Shared so that a call made from the message pump that closes the port
  // cannot pull the port from under a wait in progress.
  std::shared_ptr<platform::SerialPort> port;
  int32_t returned_text_length = 0;
};

struct PowerSaving {
  int32_t status = 0;
  int32_t last_return = 0;
};

struct LibraryState {
  Settings settings;
  PowerSaving power_saving;
  std::array<PortEntry, kPortCount> ports;
  // Length produced by the last unescaping of a received frame.
  size_t decoded_length = 0;
  HM_message_pump pump = nullptr;
  void* pump_context = nullptr;
  platform::WireLog wire_log{"QUILLON_DEBUG"};
};

LibraryState& state();

inline bool valid_port(int32_t port) {
  return port >= 0 && port < kPortCount;
}
// The open port behind a port number, or nullptr. It reads the device
// through a ReadAheadPort (one read takes what has arrived).
std::shared_ptr<platform::SerialPort> open_port(int32_t port);

// Records the length of a text handed to the host on `port`; port 0's entry
// also keeps the last length on any port.
void record_returned_text_length(int32_t port, int32_t length);

// Calls the host's message pump, if one is registered.
void pump_messages();

}  // namespace quillon
