// Sms_Status, Sms_KYSms, Sms_CancelSms, Sms_ChangePasswd, and the account
// settings from the login: Sms_GetCM, Sms_GetMaxLen, Sms_SetCMLocation,
// Sms_isAword, Sms_isRTX.
#include <cstring>

#include "host_copies.h"
#include "parleto.h"
#include "password_cipher.h"
#include "request_turns.h"
#include "wire_charset.h"

namespace parleto {
namespace {

constexpr int32_t kPasswordRefused = -4;
constexpr int32_t kOldPasswordDiffers = -3;
constexpr size_t kCmBufferSize = 32;

// A query that takes its turn with the sends. `body` is built from the
// login id given, which the header carries too.
template <typename BuildBody>
int32_t query_in_turn(ClientState& state, ResultSlot& slot, uint8_t command, BuildBody build_body) {
  if (!logged_in(state)) return SMS_NOT_LOGGED_IN;
  RequestTurn turn(state);
  if (!turn.take()) return SMS_TIMEOUT;
  const uint32_t id = state.connection.login_id();
  return ask_and_wait(state, slot, command, id, build_body(id), SMS_TIMEOUT,
                      WaitLimit(state.timeout_ms()), &turn);
}

int32_t status(ClientState& state, int32_t message_id) {
  return query_in_turn(state, state.status_slot, command::kStatusQuery, [&](uint32_t) {
    return encode_status_request(state.account.load(), static_cast<uint32_t>(message_id));
  });
}

int32_t available(ClientState& state) {
  return query_in_turn(state, state.available_slot, command::kAvailableMessages, [&](uint32_t id) {
    return encode_account_pair({state.account.load(), id});
  });
}

int32_t cancel(ClientState& state, int32_t message_id) {
  if (!logged_in(state)) return SMS_NOT_LOGGED_IN;
  const uint32_t id = state.connection.login_id();
  return ask_and_wait(
      state, state.cancel_slot, command::kCancel, id,
      encode_cancel_request(state.account.load(), id, static_cast<uint32_t>(message_id)),
      SMS_TIMEOUT, WaitLimit(state.timeout_ms()));
}

int32_t change_password(ClientState& state, const char* old_password, const char* new_password) {
  if (!logged_in(state)) return SMS_NOT_LOGGED_IN;
  const std::string new_host = text_or_empty(new_password);
  auto new_wire = host_to_wire(new_host);
  PasswordChangeRequest request;
  request.login_id = state.connection.login_id();
  {
    std::lock_guard<std::mutex> lock(state.credentials_mutex);
    if (text_or_empty(old_password) != state.password_host) return kOldPasswordDiffers;
    // Longer passwords would fill the cipher field without a terminator.
    if (!new_wire || new_wire->size() > kMaxPasswordBytes) return kPasswordRefused;
    // The request's user field holds 15 bytes, cut between characters; the
    // cipher key is its first 8 bytes, the same as the login's.
    request.user = wire_cut(state.user_wire, kPasswordChangeUserFieldSize - 1);
    state.pending_password_host = new_host;
    state.change_pending = true;
  }
  request.new_password_cipher = encipher_password(*new_wire, user_field_key(request.user));
  return ask_and_wait(state, state.password_slot, command::kPasswordChange, request.login_id,
                      encode_password_change_request(request), SMS_TIMEOUT,
                      WaitLimit(state.timeout_ms()));
}

}  // namespace

// The result describes the caption, not the copy: a null buffer still yields 1 or 0, so a host can
// ask whether a caption exists. A buffer that is given needs room for 32 bytes, terminator
// included.
int32_t copy_caption(ClientState& state, char* buffer) {
  constexpr int32_t kCopied = 1, kEmpty = 0;
  if (!logged_in(state)) return SMS_NOT_LOGGED_IN;
  std::string caption;
  {
    std::lock_guard<std::mutex> lock(state.records_mutex);
    caption = state.cm_record.text();
  }
  std::string host = wire_to_host_cut(caption, kCmBufferSize - 1);
  if (buffer) std::memcpy(buffer, host.c_str(), host.size() + 1);
  return caption.empty() ? kEmpty : kCopied;
}

namespace {

int32_t max_part_length(ClientState& state) {
  if (!logged_in(state)) return SMS_NOT_LOGGED_IN;
  std::lock_guard<std::mutex> lock(state.records_mutex);
  return state.cm_record.max_part_length();
}

// Needs no login and reports no error: the answer is 1 or 0 from whatever flags are stored at the
// moment.
int32_t account_flag(ClientState& state, uint32_t flag) {
  return (state.account_flags.load() & flag) != 0 ? 1 : 0;
}

}  // namespace
}  // namespace parleto

using parleto::client;
using parleto::guarded;

extern "C" {

PARLETO_API int32_t PARLETO_CALL Sms_Status(int32_t message_id) {
  return guarded(SMS_TIMEOUT, [&] { return parleto::status(client(), message_id); });
}

PARLETO_API int32_t PARLETO_CALL Sms_KYSms(void) {
  return guarded(SMS_TIMEOUT, [] { return parleto::available(client()); });
}

PARLETO_API int32_t PARLETO_CALL Sms_CancelSms(int32_t message_id) {
  return guarded(SMS_TIMEOUT, [&] { return parleto::cancel(client(), message_id); });
}

PARLETO_API int32_t PARLETO_CALL Sms_ChangePasswd(const char* old_password,
                                                  const char* new_password) {
  return guarded(SMS_TIMEOUT,
                 [&] { return parleto::change_password(client(), old_password, new_password); });
}

// An exception, such as a failed allocation, comes out as SMS_NOT_LOGGED_IN, so callers cannot
// tell it from a missing login.
PARLETO_API int32_t PARLETO_CALL Sms_GetCM(char* buffer) {
  return guarded(SMS_NOT_LOGGED_IN, [&] { return parleto::copy_caption(client(), buffer); });
}

PARLETO_API int32_t PARLETO_CALL Sms_GetMaxLen(void) {
  return guarded(SMS_NOT_LOGGED_IN, [] { return parleto::max_part_length(client()); });
}

// Accepts any value, before or after login. Sends read the setting when they build their context,
// so a change affects later calls and not one already under way.
PARLETO_API int32_t PARLETO_CALL Sms_SetCMLocation(int32_t setting) {
  client().cm_location.store(setting);
  return setting;
}

PARLETO_API int32_t PARLETO_CALL Sms_isAword(void) {
  return parleto::account_flag(client(), parleto::kFilterWordFlag);
}

PARLETO_API int32_t PARLETO_CALL Sms_isRTX(void) {
  return parleto::account_flag(client(), parleto::kRtxFlag);
}

}  // extern "C"
