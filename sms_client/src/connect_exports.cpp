// Sms_Connect, Sms_DisConnect and Sms_UseGateway.
#include <algorithm>
#include <cstring>
#include <optional>

#include "client_state.h"
#include "parleto.h"
#include "password_cipher.h"
#include "proxy_settings.h"
#include "trace.h"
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

// What closing does to the library state: no request outstanding, not
// logged in.
void clear_session_flags(ClientState& state) {
  state.busy.store(0);
  state.logged_in.store(0);
  state.error.store(0);
}

// Takes a new session and wakes a Sms_Connect waiting for its login reply,
// which then sees itself overtaken.
uint64_t overtake(ClientState& state) {
  uint64_t session = state.connection.begin_session();
  state.signal.announce();
  return session;
}

// Closes the connection unless a later call has taken it over meanwhile.
void close_session(ClientState& state, uint64_t session) {
  state.connection.close_session(session, [&state] { clear_session_flags(state); });
}

// One TCP connect, first or rebuild, waits no longer than the time-out of
// every other wait: at least one 50 ms step, and short enough for the
// wrapping tick's deadline arithmetic.
uint32_t connect_limit_ms(uint32_t timeout_seconds) {
  constexpr uint64_t kLongestLimitMs = 0x7FFFFFFF;
  uint64_t limit = uint64_t{timeout_seconds} * 1000u;
  return static_cast<uint32_t>(
      std::clamp<uint64_t>(limit, ReplySignal::kPollStepMs, kLongestLimitMs));
}

// The requests that follow every accepted login; their replies fill the
// inbound queue and the two lists as they arrive.
// Sending them is bounded by the time-out, as every wait of Sms_Connect.
// The login id is read once: another login reply may change it meanwhile,
// and all three carry the one their bodies were built with.
void request_session_data(ClientState& state, uint64_t session) {
  const uint32_t id = state.connection.login_id();
  const Bytes pair = encode_account_pair({state.account.load(), id});
  WaitLimit limit(state.timeout_ms());
  state.connection.send_message_in_session(session, command::kInboundFetch, id, pair, true, &limit);
  state.connection.send_message_in_session(session, command::kFilterWordList, id, Bytes(), true,
                                           &limit);
  state.connection.send_message_in_session(session, command::kBlockedNumberList, id, pair, true,
                                           &limit);
}

int32_t connect_and_log_in(ClientState& state, const char* host, int32_t account, const char* user,
                           const char* password, uint32_t timeout, SmsWindow window) {
  // Every connect attempt, even one refused for its arguments, ends the
  // previous connection first, and any Sms_Connect still waiting returns.
  const uint64_t session = overtake(state);
  std::string host_text = text_or_empty(host);
  auto user_wire = host_to_wire(text_or_empty(user));
  auto password_wire = host_to_wire(text_or_empty(password));
  // On the receive thread (a host callback) the login reply could never be
  // read: the call closes like Sms_DisConnect and fails.
  const char* refusal = nullptr;
  if (state.connection.on_receive_thread())
    refusal = "Sms_Connect called on the receive thread";
  else if (host_text.size() > kMaxHostLength)
    refusal = "host name longer than 63 characters";
  else if (!user_wire || user_wire->size() > kMaxUserNameBytes)
    refusal = "user name longer than 31 bytes in the wire encoding or not representable in it";
  else if (!password_wire || password_wire->size() > kMaxPasswordBytes)
    refusal = "password longer than 24 bytes in the wire encoding or not representable in it";
  const std::string service = host_text + ":" + std::to_string(kServerPort);
  if (refusal) {
    wire_log().note(("connect " + service + " not tried: " + refusal).c_str());
    close_session(state, session);
    return SMS_CONNECT_FAILED;
  }
  // The proxy of the moment; a rebuild takes the settings of its own moment.
  const bool gateway = state.connection.gateway_mode();
  ProxySettings proxy = proxy_snapshot();
  // Resolved outside the lifecycle lock, so that a Sms_DisConnect meanwhile
  // does not wait for the resolver; the name is not looked up again while
  // the receive thread rebuilds the link. Through a proxy the proxy
  // resolves it (a name unknown here is no failure), and the gateway's
  // transfers look it up themselves.
  std::optional<RemoteAddress> remote;
  if (gateway) {
    wire_log().note(("connect " + host_text +
                     " through its gateway (port 80): the host name is left to the transfers")
                        .c_str());
  } else if (!proxy.direct()) {
    wire_log().note(("connect " + service +
                     " through a proxy: the host name is not resolved here, the proxy does")
                        .c_str());
  } else {
    std::string failure;
    remote = resolve_remote(host_text, kServerPort, &failure);
    if (!remote) {
      wire_log().note(
          ("connect " + service + " failed: cannot resolve the host name: " + failure).c_str());
      close_session(state, session);
      return SMS_CONNECT_FAILED;
    }
  }

  Connection::OpenRequest request;
  if (remote) request.remote = *remote;
  request.host = host_text;
  request.proxy = proxy;
  request.session = session;
  request.connect_limit_ms = connect_limit_ms(timeout);
  request.prepare = [&] {
    state.host = host_text;
    {
      std::lock_guard<std::mutex> lock(state.credentials_mutex);
      state.user_wire = *user_wire;
      state.password_host = text_or_empty(password);
      state.change_pending = false;
    }
    state.account.store(static_cast<uint32_t>(account));
    state.timeout_seconds.store(timeout);
    state.window.store(reinterpret_cast<uintptr_t>(window));
    {
      std::lock_guard<std::mutex> lock(state.records_mutex);
      state.cm_record.set_in_front(1);
      state.cm_record.set_max_part_length(kCmMaxPartLength);
    }
    state.busy.store(0);
    reset_login_flags(state);
    state.connection.register_handler(
        [&state](const ReceivedMessage& message) { dispatch_message(state, message); });
    state.connection.set_busy_flag(&state.busy, &state.signal);
  };

  stop_connection_before_exit();
  if (!state.connection.open(request)) {
    close_session(state, session);
    return SMS_CONNECT_FAILED;
  }

  LoginRequest login;
  login.user = *user_wire;
  login.password_cipher = encipher_password(*password_wire, user_field_key(*user_wire));
  login.account = static_cast<uint32_t>(account);
  // Sending the login counts against the time-out of its reply.
  WaitLimit limit(uint64_t{timeout} * 1000u);
  // The header carries the id of the previous login, if any.
  state.connection.send_message_in_session(session, command::kLogin, state.connection.login_id(),
                                           encode_login_request(login), true, &limit);

  auto overtaken = [&state, session] { return !state.connection.current(session); };
  bool answered = state.signal.wait_for(
      [&] { return overtaken() || state.logged_in.load() != 0 || state.error.load() != 0; }, limit);
  // Closed or replaced by another call meanwhile: the flags are no longer
  // this call's to read, nor the connection its to close.
  if (overtaken()) return SMS_CONNECT_FAILED;
  if (!answered) {
    close_session(state, session);
    return SMS_LOGIN_TIMEOUT;
  }
  if (state.logged_in.load() == 0) {
    int32_t refused =
        state.login_result.load() == kLoginRefusedCode6 ? SMS_LOGIN_REFUSED_6 : SMS_LOGIN_REFUSED;
    close_session(state, session);
    return refused;
  }
  request_session_data(state, session);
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
  parleto::close_session(state, parleto::overtake(state));
  return 0;
}

PARLETO_API int32_t PARLETO_CALL Sms_UseGateway(int32_t flag) {
  client().connection.set_gateway_flag(flag != 0 ? 1u : 0u);
  return 0;
}

}  // extern "C"
