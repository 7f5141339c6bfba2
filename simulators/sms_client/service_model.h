// What the simulated service knows and how it answers each request: the
// login with its password check, the lists, the inbound messages waiting to
// be fetched, the messages it accepted and their ids, status, available
// count, cancellation and password change. Not thread-safe: the Simulator
// guards it with its lock.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "sim_messages.h"
#include "wire/records.h"

namespace sms_sim {

struct LoginBehaviour {
  enum class Mode { kAccept, kRefuse, kNoReply };
  Mode mode = Mode::kAccept;
  uint8_t refuse_code = 1;
  uint32_t login_id = 0x1234;
  uint32_t value_at_4 = 0;  // the login reply's two values of the service's own
  uint32_t value_at_8 = 0;
  bool with_cm_record = true;  // 360-byte reply instead of 252 bytes
  CmRecord cm_record = default_cm_record();
  uint32_t account_flags = 0;  // 0x08 filter-word flag, 0x40 RTX flag
  // The result code of a login whose password is not the one the service
  // expects (see Simulator::set_password).
  uint8_t wrong_password_code = 1;

  // "[sim]", caption after the text, 70 characters per part.
  static CmRecord default_cm_record();
};

// The status reply (command 51): `found` goes to offset 0 (1 = the status
// at 12 is valid), `status` to offset 12.
struct StatusReply {
  uint32_t found = 1;
  int32_t status = 0;
};

// The cancel reply (command 98): X at 0, Y at 4. The client reads X <= 0 as
// "not cancelled", else Y > 1000 as cancelled, Y = -2 and Y = -3 as two
// refusals.
struct CancelReply {
  int32_t x = 0;
  int32_t y = 0;
};

// One submit request (command 101) as the service decoded and answered it.
struct SubmitBatch {
  int connection = 0;
  uint64_t sequence = 0;  // 1 for the first batch recorded, 2 for the next...
  uint32_t header_login_id = 0;
  std::vector<SubmittedItem> items;  // with the status, id and number echoed
  // False when the service's answer was withheld (mute, fault) or replaced
  // (set_responder); the items' status, id and echoed number are then empty.
  bool answered = true;
};

class ServiceModel {
 public:
  // Defaults of the model.
  static constexpr uint32_t kFirstMessageId = 1001;
  static constexpr int32_t kAvailableMessages = 100;
  static constexpr int32_t kAvailableUnlimited = -100;
  static constexpr int32_t kStatusOfKnownMessage = 1;
  static constexpr int32_t kCancelledMarker = 1001;  // any Y above 1000 means cancelled
  // What the model keeps however long it serves: the latest submit batches,
  // and the latest cancelled ids (an id cancelled longer ago than that may
  // be cancelled again). The ids it gave out are kept as runs, which stay
  // few while ids count up.
  static constexpr size_t kSubmitRecord = 4096;
  static constexpr size_t kCancelledRecord = 65536;

  // The replies to one decoded request (empty: no reply). Requests whose
  // body does not have its command's layout are not answered.
  std::vector<Outgoing> answer(const Received& message);
  // Records what a request left whose answer is withheld or replaced: a
  // submit batch is still recorded, unanswered.
  void note_unanswered(const Received& message);
  uint32_t granted_login_id() const { return granted_login_id_; }

  LoginBehaviour login;
  std::optional<std::string> expected_password;  // none: every password is accepted
  std::string last_password;  // the password of the last accepted login, in clear
  uint8_t password_change_result = 0;
  std::vector<FilterWord> filter_words;
  std::vector<std::string> blocked_numbers;
  std::vector<InboundMessage> queued_inbound;
  std::deque<SubmitBatch> submits;  // the latest kSubmitRecord
  uint64_t submits_recorded = 0;    // every batch recorded, the forgotten ones too
  uint32_t next_message_id = kFirstMessageId;
  std::function<uint32_t(const SubmittedItem&)> submit_status;
  std::function<std::string(const SubmittedItem&)> submit_echo_number;
  std::function<StatusReply(uint32_t)> message_status;
  int32_t available_a = kAvailableMessages;
  int32_t available_b = kAvailableUnlimited;
  std::optional<CancelReply> cancel_reply;

  std::string current_password() const;
  // Forgets the recorded submit batches (the ids given out stay known).
  void clear_submits();

 private:
  void record_submit(SubmitBatch batch);
  bool assigned(uint32_t id) const;
  void note_assigned(uint32_t id);
  bool cancelled(uint32_t id) const;
  void note_cancelled(uint32_t id);

  std::vector<Outgoing> answer_login(const Bytes& body);
  std::vector<Outgoing> answer_password_change(const Bytes& body);
  std::vector<Outgoing> answer_submit(const Received& message);
  std::vector<Outgoing> answer_status(const Bytes& body);
  std::vector<Outgoing> answer_cancel(const Bytes& body);

  uint32_t granted_login_id_ = 0;
  std::map<uint32_t, uint32_t> assigned_runs_;  // first id -> last id of each run
  std::set<uint32_t> cancelled_ids_;
  std::deque<uint32_t> cancel_order_;  // cancelled_ids_ oldest first
};

}  // namespace sms_sim
