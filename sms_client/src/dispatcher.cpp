/*
 * Routes each received message by its one-byte command through a 256-entry table to a handler,
 * which decodes the body and updates ClientState. Replies to a request end in a slot or in the
 * login fields; lists, records and inbound messages go into shared state. dispatch_message
 * announces on state.signal after the handler returns, so what a handler stored is in place by
 * then.
 */
#include <array>
#include <new>

#include "client_state.h"
#include "submit_reply.h"

namespace parleto {
namespace {

using Handler = void (*)(ClientState&, const ReceivedMessage&);

void handle_login_reply(ClientState& state, const ReceivedMessage& message) {
  LoginReply reply = decode_login_reply(BodyReader(message.body), message.header.body_length);
  state.login_result.store(reply.result);
  // A refused login sets error to 1 and leaves the login id, the records and logged_in as they
  // were.
  if (reply.result != kLoginAccepted) {
    state.error.store(1);
    return;
  }
  state.login_id.store(reply.login_id);
  state.connection.set_login_id(reply.login_id);
  state.login_value_at_4.store(reply.value_at_4);
  state.login_value_at_8.store(reply.value_at_8);
  {
    // Both records change under one lock, so a reader holding records_mutex does not see a new
    // account record beside a cm record still to be checked.
    std::lock_guard<std::mutex> lock(state.records_mutex);
    state.account_record = reply.account_record;
    if (reply.has_cm_record) state.cm_record = reply.cm_record;
    // The check also covers a record kept from before, when this reply carries none; an invalid
    // part length brings back the defaults.
    if (!state.cm_record.part_length_valid()) reset_cm_record(state.cm_record);
  }
  state.account_flags.store(reply.account_flags);
  // Stored last, so a thread that reads 1 finds the id, records and flags of this login already in
  // place.
  state.logged_in.store(1);
}

void handle_submit_reply(ClientState& state, const ReceivedMessage& message) {
  SubmitOutcome outcome = read_submit_reply(BodyReader(message.body));
  // Set before the slot is filled, so a caller woken by the slot reads the id of this reply.
  state.first_message_id.store(outcome.first_message_id);
  {
    std::lock_guard<std::mutex> lock(state.batch.mutex);
    std::vector<int32_t>* results = state.batch.results;
    // The caller's vector is overwritten only when the decoded results and the count in the body's
    // first four bytes both equal its size. With 3 items sent, a reply counting 2 leaves the
    // vector untouched, yet the slot is still filled.
    if (results && results->size() == outcome.item_results.size() &&
        BodyReader(message.body).u32(0) == results->size())
      *results = outcome.item_results;
  }
  state.submit_slot.fill(outcome.accepted);
}

void handle_status_reply(ClientState& state, const ReceivedMessage& message) {
  state.status_slot.fill(decode_status_reply(BodyReader(message.body)));
}

void handle_available_reply(ClientState& state, const ReceivedMessage& message) {
  state.available_slot.fill(decode_available_messages(BodyReader(message.body)));
}

void handle_cancel_reply(ClientState& state, const ReceivedMessage& message) {
  state.cancel_slot.fill(decode_cancel_reply(BodyReader(message.body)));
}

void handle_password_reply(ClientState& state, const ReceivedMessage& message) {
  constexpr int32_t kChanged = 1, kRefused = -4;
  bool accepted = BodyReader(message.body).u8(0) == 0;
  {
    // The password in force changes with the service's acceptance, even
    // when the waiting call has given up meanwhile.
    std::lock_guard<std::mutex> lock(state.credentials_mutex);
    if (accepted && state.change_pending) state.password_host = state.pending_password_host;
    // Cleared on refusal too, so a later accepting reply cannot put the same pending password in
    // force.
    state.change_pending = false;
  }
  state.password_slot.fill(accepted ? kChanged : kRefused);
}

void handle_filter_words(ClientState& state, const ReceivedMessage& message) {
  // Decoding comes before the lock, which then covers just the move. The new list replaces the old
  // one whole; if decoding runs out of memory, the old list stays.
  std::vector<ListEntry> entries = decode_list(BodyReader(message.body));
  std::lock_guard<std::mutex> lock(state.lists_mutex);
  state.filter_words = std::move(entries);
}

void handle_blocked_numbers(ClientState& state, const ReceivedMessage& message) {
  std::vector<ListEntry> entries = decode_list(BodyReader(message.body));
  std::lock_guard<std::mutex> lock(state.lists_mutex);
  state.blocked_numbers = std::move(entries);
}

void handle_cm_update(ClientState& state, const ReceivedMessage& message) {
  CmRecord record = decode_cm_record(BodyReader(message.body), 0);
  // An invalid update is dropped and the current record stays, whereas a login resets it to the
  // defaults.
  if (!record.part_length_valid()) return;
  std::lock_guard<std::mutex> lock(state.records_mutex);
  state.cm_record = record;
}

void store_inbound(ClientState& state, const ReceivedMessage& message, InboundForm form) {
  size_t stored = state.inbound.insert(decode_inbound(BodyReader(message.body), form));
  // One post serves the whole message, however many records it held. Records with an empty sender
  // are not stored, so a message of only those notifies nobody.
  if (stored > 0) state.notifier.post();
}

void handle_inbound_short(ClientState& state, const ReceivedMessage& message) {
  store_inbound(state, message, InboundForm::kShort);
}

void handle_inbound_long(ClientState& state, const ReceivedMessage& message) {
  store_inbound(state, message, InboundForm::kLong);
}

void ignore(ClientState&, const ReceivedMessage&) {}

std::array<Handler, 256> build_table() {
  std::array<Handler, 256> table;
  // Filling first keeps each entry callable: command 100 (kKeepAlive) has no handler below and
  // ends in ignore. With 256 entries, a uint8_t command needs no range check.
  table.fill(ignore);
  table[command::kLogin] = handle_login_reply;
  table[command::kPasswordChange] = handle_password_reply;
  table[command::kAvailableMessages] = handle_available_reply;
  table[command::kFilterWordList] = handle_filter_words;
  table[command::kStatusQuery] = handle_status_reply;
  table[command::kInboundFetch] = handle_inbound_short;
  table[command::kCancel] = handle_cancel_reply;
  table[command::kInboundLongForm] = handle_inbound_long;
  table[command::kSubmit] = handle_submit_reply;
  table[command::kCmRecordUpdate] = handle_cm_update;
  table[command::kBlockedNumberList] = handle_blocked_numbers;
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
  // Out of memory for a large reply: the reply is lost as if it had not
  // come (its waiter times out); the receive thread carries on.
  try {
    table[message.header.command](state, message);
  } catch (const std::bad_alloc&) {
  }
  // Reached for ignored commands and after a lost reply as well.
  state.signal.announce();
}

}  // namespace parleto
