#include "link_state.h"

#include "read_ahead_port.h"

namespace quillon {

LibraryState& state() {
  // Built on the first call, so no caller can meet it before its construction.
  static LibraryState instance;
  return instance;
}

std::shared_ptr<platform::SerialPort> open_port(int32_t port) {
  if (!valid_port(port)) return nullptr;
  std::shared_ptr<platform::SerialPort>& entry = state().ports[static_cast<size_t>(port)].port;
  // Whatever was put into the table (an opened device, or a test's stand-in)
  // is read through a ReadAheadPort from its first use on.
  if (entry && dynamic_cast<ReadAheadPort*>(entry.get()) == nullptr) {
    entry = std::make_shared<ReadAheadPort>(std::move(entry));
  }
  return entry;
}

void record_returned_text_length(int32_t port, int32_t length) {
  if (!valid_port(port)) return;
  state().ports[static_cast<size_t>(port)].returned_text_length = length;
  state().ports[0].returned_text_length = length;
}

void pump_messages() {
  // Copied first: the pump may replace itself.
  HM_message_pump pump = state().pump;
  if (pump) pump(state().pump_context);
}

}  // namespace quillon
