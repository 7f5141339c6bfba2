// The exported message operations: their shared steps. Sends, batch sends,
// status and available-count queries take turns through the busy flag
// (one request of theirs outstanding at a time); a caller waiting for its
// turn is woken as soon as the flag is released. Every export runs its
// work through `guarded`, so that nothing thrown crosses the C interface.
#pragma once

#include <cstdint>
#include <string>

#include "client_state.h"

namespace parleto {

inline bool logged_in(const ClientState& state) {
  return state.logged_in.load() != 0;
}

// Waits up to the time-out for the busy flag and takes it.
inline bool take_turn(ClientState& state) {
  return state.signal.wait_for(
      [&state] {
        uint32_t idle = 0;
        return state.busy.compare_exchange_strong(idle, 1);
      },
      state.timeout_ms());
}

inline void end_turn(ClientState& state) {
  state.busy.store(0);
  state.signal.announce();
}

// Sends one request and waits for the reply that fills `slot`. Returns the
// slot's value, or `timed_out` when no reply came in time (or the request
// could not be sent).
inline int32_t ask_and_wait(ClientState& state, ResultSlot& slot, uint8_t command,
                            const Bytes& body, int32_t timed_out) {
  uint32_t mark = slot.arm();
  if (state.connection.send_message(command, body, true) <= 0) return timed_out;
  // A Sms_DisConnect meanwhile ends the wait: no reply comes any more.
  state.signal.wait_for([&] { return slot.answered_since(mark) || !logged_in(state); },
                        state.timeout_ms());
  return slot.answered_since(mark) ? slot.value.load() : timed_out;
}

inline std::string text_or_empty(const char* text) {
  return text ? std::string(text) : std::string();
}

template <typename Work>
int32_t guarded(int32_t on_failure, Work work) noexcept {
  try {
    return work();
  } catch (...) {
    return on_failure;
  }
}

}  // namespace parleto
