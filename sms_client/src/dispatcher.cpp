#include <array>

#include "client_state.h"

namespace parleto {
namespace {

using Handler = void (*)(ClientState&, const ReceivedMessage&);

void handle_login_reply(ClientState& state, const ReceivedMessage& message) {
  LoginReply reply = decode_login_reply(BodyReader(message.body), message.header.body_length);
  state.login_result.store(reply.result);
  if (reply.result != kLoginAccepted) {
    state.error.store(1);
    return;
  }
  state.login_id.store(reply.login_id);
  state.connection.set_login_id(reply.login_id);
  state.login_value_at_4.store(reply.value_at_4);
  state.login_value_at_8.store(reply.value_at_8);
  {
    std::lock_guard<std::mutex> lock(state.records_mutex);
    state.account_record = reply.account_record;
    if (reply.has_cm_record) state.cm_record = reply.cm_record;
    if (!state.cm_record.part_length_valid()) reset_cm_record(state.cm_record);
  }
  state.account_flags.store(reply.account_flags);
  state.logged_in.store(1);
}

// Replies of the message operations (status, submit, lists, inbound
// messages, ...) are handled by the message-operation layer; until it is
// present they are received and ignored like any unknown command.
void ignore(ClientState&, const ReceivedMessage&) {}

std::array<Handler, 256> build_table() {
  std::array<Handler, 256> table;
  table.fill(ignore);
  table[command::kLogin] = handle_login_reply;
  table[command::kPasswordChange] = ignore;
  table[command::kAvailableMessages] = ignore;
  table[command::kFilterWordList] = ignore;
  table[command::kStatusQuery] = ignore;
  table[command::kInboundFetch] = ignore;
  table[command::kCancel] = ignore;
  table[command::kInboundLongForm] = ignore;
  table[command::kSubmit] = ignore;
  table[command::kCmRecordUpdate] = ignore;
  table[command::kBlockedNumberList] = ignore;
  return table;
}

}  // namespace

void reset_cm_record(CmRecord& record) {
  record = CmRecord{};
  record.set_in_front(1);
  record.set_max_part_length(kCmMaxPartLength);
}

void dispatch_message(ClientState& state, const ReceivedMessage& message) {
  static const std::array<Handler, 256> table = build_table();
  table[message.header.command](state, message);
  state.signal.announce();
}

}  // namespace parleto
