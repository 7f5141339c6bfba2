// The exported message operations: their shared steps. Sends, batch sends,
// status and available-count queries take turns through the busy flag
// (one request of theirs outstanding at a time); a caller waiting for its
// turn is woken as soon as the flag is released. Every export runs its
// work through `guarded`, so that nothing thrown crosses the C interface.
//
// A turn is taken by storing a token of its own in the busy flag. Every
// rebuild of the link and every close clears the flag: the request of the
// turn went out on a link that is gone and will never be answered, and
// another caller may take the next turn at once. A turn whose token is no
// longer in the flag is lost; its wait ends with -2, and it can neither
// take the next turn's reply nor release that turn.
#pragma once

#include <cstdint>
#include <string>

#include "client_state.h"

namespace parleto {

inline bool logged_in(const ClientState& state) {
  return state.logged_in.load() != 0;
}

class RequestTurn {
 public:
  explicit RequestTurn(ClientState& state) : state_(state) {
    do token_ = state.turn_tokens.fetch_add(1) + 1;
    while (token_ == 0);
  }
  ~RequestTurn() { end(); }
  RequestTurn(const RequestTurn&) = delete;
  RequestTurn& operator=(const RequestTurn&) = delete;

  // Waits up to the time-out for the busy flag and takes it.
  bool take() {
    taken_ = state_.signal.wait_for(
        [this] {
          uint32_t idle = 0;
          return state_.busy.compare_exchange_strong(idle, token_);
        },
        state_.timeout_ms());
    return taken_;
  }
  // The link the request went out on was rebuilt or closed.
  bool lost() const { return state_.busy.load() != token_; }
  // Releases the flag, unless the turn was lost (it is another's then).
  void end() {
    if (!taken_) return;
    taken_ = false;
    uint32_t mine = token_;
    state_.busy.compare_exchange_strong(mine, 0);
    state_.signal.announce();
  }

 private:
  ClientState& state_;
  uint32_t token_ = 0;
  bool taken_ = false;
};

// Sends one request and waits for the reply that fills `slot`, within
// `limit` (from before the send: waiting for the socket and sending count
// against it). Returns the slot's value, or `timed_out` when no reply came
// in time, the request could not be sent, or `turn` (may be null) was lost.
// The header carries `login_id`, the one read for the body.
inline int32_t ask_and_wait(ClientState& state, ResultSlot& slot, uint8_t command,
                            uint32_t login_id, const Bytes& body, int32_t timed_out,
                            const WaitLimit& limit, const RequestTurn* turn = nullptr) {
  auto lost = [turn] { return turn && turn->lost(); };
  uint32_t mark = slot.arm();
  if (lost()) return timed_out;
  // Through the gateway the reply is handled before the send returns, and
  // a later record of the same reply may still fail it: the slot tells.
  const bool sent = state.connection.send_message(command, login_id, body, true, &limit) > 0;
  if (!sent && !slot.answered_since(mark)) return timed_out;
  // A Sms_DisConnect meanwhile ends the wait: no reply comes any more.
  state.signal.wait_for([&] { return slot.answered_since(mark) || !logged_in(state) || lost(); },
                        limit);
  if (!slot.answered_since(mark)) return timed_out;
  int32_t value = slot.value.load();
  // Checked after the value was read: while the turn is still this
  // request's, no later request can have been answered.
  return lost() ? timed_out : value;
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
