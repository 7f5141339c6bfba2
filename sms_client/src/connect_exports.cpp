// Sms_Connect, Sms_DisConnect and Sms_UseGateway.
#include <cstring>

#include "client_state.h"
#include "parleto.h"
#include "password_cipher.h"
#include "wire_charset.h"

namespace parleto {
namespace {

constexpr size_t kMaxHostLength = 63;

std::string text_or_empty(const char* text) {
  return text ? std::string(text) : std::string();
}

void reset_login_flags(ClientState& state) {
  state.logged_in.store(0);
  state.login_result.store(0);
  state.error.store(0);
}

// The requests that follow every accepted login; their replies fill the
// inbound queue and the two lists as they arrive.
void request_session_data(ClientState& state) {
  AccountPair pair{state.account.load(), state.connection.login_id()};
  state.connection.send_message(command::kInboundFetch, encode_account_pair(pair), true);
  state.connection.send_message(command::kFilterWordList, Bytes(), true);
  state.connection.send_message(command::kBlockedNumberList, encode_account_pair(pair), true);
}

int32_t connect_and_log_in(ClientState& state, const char* host, int32_t account, const char* user,
                           const char* password, uint32_t timeout, SmsWindow window) {
  // Every connect attempt, even one refused for its arguments, ends the
  // previous connection first. Its receive thread is then gone before the
  // message handler it calls is registered anew.
  state.connection.close();
  std::string host_text = text_or_empty(host);
  auto user_wire = host_to_wire(text_or_empty(user));
  auto password_wire = host_to_wire(text_or_empty(password));
  if (host_text.size() > kMaxHostLength || !user_wire || user_wire->size() > kMaxUserNameBytes ||
      !password_wire || password_wire->size() > kMaxPasswordBytes)
    return SMS_CONNECT_FAILED;

  state.host = host_text;
  state.user_wire = *user_wire;
  state.password_host = text_or_empty(password);
  state.account.store(static_cast<uint32_t>(account));
  state.timeout_seconds.store(timeout);
  state.window.store(reinterpret_cast<uintptr_t>(window));
  {
    std::lock_guard<std::mutex> lock(state.records_mutex);
    state.cm_record.set_in_front(1);
    state.cm_record.set_max_part_length(kCmMaxPartLength);
  }
  state.busy.store(0);
  state.connection.register_handler(
      [&state](const ReceivedMessage& message) { dispatch_message(state, message); });
  state.connection.set_busy_flag(&state.busy);

  stop_connection_before_exit();
  if (!state.connection.open(state.host, kServerPort, true)) return SMS_CONNECT_FAILED;
  reset_login_flags(state);

  LoginRequest request;
  request.user = state.user_wire;
  request.password_cipher = encipher_password(*password_wire, user_field_key(state.user_wire));
  request.account = state.account.load();
  state.connection.send_message(command::kLogin, encode_login_request(request), true);

  bool answered = state.signal.wait_for(
      [&state] { return state.logged_in.load() != 0 || state.error.load() != 0; },
      state.timeout_ms());
  if (!answered) {
    state.connection.close();
    return SMS_LOGIN_TIMEOUT;
  }
  if (state.logged_in.load() == 0) {
    state.connection.close();
    return state.login_result.load() == kLoginRefusedCode6 ? SMS_LOGIN_REFUSED_6
                                                           : SMS_LOGIN_REFUSED;
  }
  request_session_data(state);
  return SMS_OK;
}

}  // namespace
}  // namespace parleto

using parleto::client;

extern "C" {

PARLETO_API int32_t PARLETO_CALL Sms_Connect(const char* host, int32_t account, const char* user,
                                             const char* password, uint32_t timeout,
                                             SmsWindow window) {
  return parleto::connect_and_log_in(client(), host, account, user, password, timeout, window);
}

PARLETO_API int32_t PARLETO_CALL Sms_DisConnect(void) {
  parleto::ClientState& state = client();
  state.connection.close();
  state.busy.store(0);
  state.logged_in.store(0);
  state.error.store(0);
  return 0;
}

PARLETO_API int32_t PARLETO_CALL Sms_UseGateway(int32_t flag) {
  client().connection.set_gateway_flag(flag != 0 ? 1u : 0u);
  return 0;
}

}  // extern "C"
