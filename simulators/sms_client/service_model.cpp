#include "service_model.h"

#include <iterator>

#include "wire/commands.h"
#include "wire/password_cipher.h"
#include "wire/replies.h"
#include "wire/requests.h"

namespace sms_sim {

namespace {

// Result sent when the new password can't be deciphered.
constexpr uint8_t kPasswordChangeMalformed = 1;

}  // namespace

CmRecord LoginBehaviour::default_cm_record() {
  CmRecord record;
  record.text = "[sim]";
  record.in_front = 0;
  record.max_part_length = 70;
  return record;
}

// Without an expected password, this is what the latest accepted login sent, or empty if that
// could not be deciphered.
std::string ServiceModel::current_password() const {
  return expected_password ? *expected_password : last_password;
}

std::vector<Outgoing> ServiceModel::answer(const Received& message) {
  const Bytes& body = message.body;
  switch (message.header.command) {
    case command::kLogin:
      return answer_login(body);
    case command::kPasswordChange:
      return answer_password_change(body);
    case command::kKeepAlive:
      return {{command::kKeepAlive, body}};
    case command::kInboundFetch: {
      std::vector<InboundMessage> handed_out;
      // The swap empties the queue, so each queued message is handed out once and a second fetch
      // gets an empty list.
      handed_out.swap(queued_inbound);
      return {{command::kInboundFetch, wire::encode_inbound(handed_out, InboundForm::kShort)}};
    }
    case command::kFilterWordList:
      return {{command::kFilterWordList, wire::encode_filter_word_list(filter_words)}};
    case command::kBlockedNumberList:
      return {{command::kBlockedNumberList, wire::encode_blocked_number_list(blocked_numbers)}};
    case command::kAvailableMessages:
      return {{command::kAvailableMessages,
               wire::encode_available_messages_reply(available_a, available_b)}};
    case command::kStatusQuery:
      return answer_status(body);
    case command::kCancel:
      return answer_cancel(body);
    case command::kSubmit:
      return answer_submit(message);
    default:
      return {};
  }
}

std::vector<Outgoing> ServiceModel::answer_login(const Bytes& body) {
  if (login.mode == LoginBehaviour::Mode::kNoReply) return {};
  wire::LoginReply reply;
  reply.with_cm_record = false;
  if (login.mode == LoginBehaviour::Mode::kRefuse) {
    reply.result = login.refuse_code;
    return {{command::kLogin, wire::encode_login_reply(reply)}};
  }
  wire::LoginRequest request = wire::decode_login_request(body);
  // The expected password is enciphered with the key from the request and the ciphers are
  // compared, so the client's password need not be deciphered to be checked.
  if (expected_password &&
      wire::encipher_password(*expected_password, request.key) != request.password_cipher) {
    reply.result = login.wrong_password_code;
    return {{command::kLogin, wire::encode_login_reply(reply)}};
  }
  if (!expected_password)
    last_password = wire::decipher_password(request.password_cipher, request.key).value_or("");
  reply.result = 0;
  reply.value_at_4 = login.value_at_4;
  reply.value_at_8 = login.value_at_8;
  reply.login_id = login.login_id;
  reply.account_flags = login.account_flags;
  reply.with_cm_record = login.with_cm_record;
  reply.cm_record = login.cm_record;
  // Set only on success; a refused login leaves the earlier id in place.
  granted_login_id_ = login.login_id;
  return {{command::kLogin, wire::encode_login_reply(reply)}};
}

std::vector<Outgoing> ServiceModel::answer_password_change(const Bytes& body) {
  wire::PasswordChangeRequest request = wire::decode_password_change_request(body);
  uint8_t result = password_change_result;
  if (result == 0) {
    auto password = wire::decipher_password(request.new_password_cipher, request.key);
    // From here on logins are checked against the new password, even if none was expected before.
    // On failure the old one stays in force.
    if (password)
      expected_password = *password;
    else
      result = kPasswordChangeMalformed;
  }
  return {{command::kPasswordChange, wire::encode_password_change_reply(result)}};
}

std::vector<Outgoing> ServiceModel::answer_submit(const Received& message) {
  auto items = wire::decode_submit_batch(message.body);
  if (!items) return {};
  for (SubmittedItem& item : *items) {
    item.status = submit_status ? submit_status(item) : 0;
    item.message_id = next_message_id++;
    item.echoed_number = submit_echo_number ? submit_echo_number(item) : item.number;
    note_assigned(item.message_id);
  }
  record_submit({message.connection, 0, message.header.login_id, *items});
  return {{command::kSubmit, wire::encode_submit_reply(*items)}};
}

void ServiceModel::note_unanswered(const Received& message) {
  if (message.header.command != command::kSubmit) return;
  auto items = wire::decode_submit_batch(message.body);
  if (items) record_submit({message.connection, 0, message.header.login_id, *items, false});
}

void ServiceModel::record_submit(SubmitBatch batch) {
  batch.sequence = ++submits_recorded;
  if (submits.size() == kSubmitRecord) submits.pop_front();
  submits.push_back(std::move(batch));
}

void ServiceModel::clear_submits() {
  submits.clear();
  submits.shrink_to_fit();
}

bool ServiceModel::assigned(uint32_t id) const {
  auto run = assigned_runs_.upper_bound(id);
  if (run == assigned_runs_.begin()) return false;
  --run;
  return id <= run->second;
}

// Joins the id to the run it extends, and that run to the next one when
// they meet.
void ServiceModel::note_assigned(uint32_t id) {
  if (assigned(id)) return;
  auto next = assigned_runs_.upper_bound(id);
  if (next != assigned_runs_.begin()) {
    auto previous = std::prev(next);
    if (previous->second + 1 == id) {
      previous->second = id;
      if (next != assigned_runs_.end() && next->first == id + 1) {
        previous->second = next->second;
        assigned_runs_.erase(next);
      }
      return;
    }
  }
  if (next != assigned_runs_.end() && next->first == id + 1) {
    uint32_t last = next->second;
    assigned_runs_.erase(next);
    assigned_runs_[id] = last;
    return;
  }
  assigned_runs_[id] = id;
}

bool ServiceModel::cancelled(uint32_t id) const {
  return cancelled_ids_.count(id) != 0;
}

void ServiceModel::note_cancelled(uint32_t id) {
  if (cancel_order_.size() == kCancelledRecord) {
    cancelled_ids_.erase(cancel_order_.front());
    cancel_order_.pop_front();
  }
  cancelled_ids_.insert(id);
  cancel_order_.push_back(id);
}

std::vector<Outgoing> ServiceModel::answer_status(const Bytes& body) {
  uint32_t id = wire::decode_status_request(body).message_id;
  StatusReply reply;
  if (message_status)
    reply = message_status(id);
  else if (assigned(id))
    reply = {1, kStatusOfKnownMessage};
  else
    reply = {0, 0};
  return {{command::kStatusQuery, wire::encode_status_reply(reply.found, reply.status)}};
}

std::vector<Outgoing> ServiceModel::answer_cancel(const Bytes& body) {
  uint32_t id = wire::decode_cancel_request(body).message_id;
  CancelReply reply;
  if (cancel_reply) {
    reply = *cancel_reply;
  } else if (assigned(id) && !cancelled(id)) {
    note_cancelled(id);
    reply = {1, kCancelledMarker};
  } else {
    reply = {0, 0};
  }
  return {{command::kCancel, wire::encode_cancel_reply(reply.x, reply.y)}};
}

}  // namespace sms_sim
