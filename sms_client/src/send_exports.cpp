// Sms_Send, Sms_Send2, Sms_Send3 and the batch sends Sms_SendEx,
// Sms_SendEx2, Sms_SendEx3.
#include <cstring>
#include <optional>
#include <vector>

#include "outgoing_text.h"
#include "parleto.h"
#include "request_turns.h"
#include "wire_charset.h"

namespace parleto {
namespace {

// A single send refuses a longer extension; a batch send cuts it to this length.
constexpr size_t kMaxExtensionBytes = 31;
// A blocked number in a batch goes out as this; the service echoes it and
// the item's result becomes -5.
constexpr char kBlockedNumberMark = '9';

// What every item of one request shares, taken once under the locks of
// the records and lists.
struct SendContext {
  CmRecord cm;
  bool caption_first = true;
  std::vector<ListEntry> filter_words;
  std::vector<ListEntry> blocked_numbers;
  uint32_t account = 0;
  uint32_t login_id = 0;
};

// The two mutexes are held one after the other, not nested, so no lock order has to be kept
// between them. Because everything is copied, a list or record that changes during the text work
// or the wait does not affect the request being built.
SendContext send_context(ClientState& state) {
  SendContext context;
  {
    std::lock_guard<std::mutex> lock(state.records_mutex);
    context.cm = state.cm_record;
  }
  {
    std::lock_guard<std::mutex> lock(state.lists_mutex);
    context.filter_words = state.filter_words;
    context.blocked_numbers = state.blocked_numbers;
  }
  // Decided from the copied record, not the shared one, so the caption's text and its position
  // come from the same record.
  context.caption_first = caption_in_front(state.cm_location.load(), context.cm.in_front());
  context.account = state.account.load();
  context.login_id = state.connection.login_id();
  return context;
}

SubmitItem make_item(const SendContext& context, bool filter_flag, const std::string& extension,
                     const std::string& number, const std::string& text, const TimeRecord& time) {
  SubmitItem item;
  item.flag_or_status = filter_flag ? 1 : 0;
  item.account = context.account;
  item.login_id = context.login_id;
  item.sender_extension = extension;
  item.number = number;
  item.text = text;
  item.send_time = time;
  return item;
}

// Registers the batch whose records the submit reply fills, for the span
// of one turn. A turn lost in a rebuild may end after the next turn has
// registered its own batch: only its own registration is taken back.
class BatchRegistrationScope {
 public:
  BatchRegistrationScope(ClientState& state, std::vector<int32_t>* results)
      : state_(state), results_(results) {
    std::lock_guard<std::mutex> lock(state_.batch.mutex);
    state_.batch.results = results;
  }
  ~BatchRegistrationScope() {
    std::lock_guard<std::mutex> lock(state_.batch.mutex);
    if (state_.batch.results == results_) state_.batch.results = nullptr;
  }
  BatchRegistrationScope(const BatchRegistrationScope&) = delete;
  BatchRegistrationScope& operator=(const BatchRegistrationScope&) = delete;

 private:
  ClientState& state_;
  std::vector<int32_t>* results_;
};

// Sends a submit batch in its turn and, with `wait`, waits for the echo.
// `results` (may be null) receives the per-record results of the echo.
// The slots are read before the turn ends: the next caller resets them.
// The header carries `login_id`, the one every item was made with.
int32_t submit(ClientState& state, uint32_t login_id, const std::vector<SubmitItem>& items,
               std::vector<int32_t>* results, bool wait, int32_t* first_id) {
  Bytes body = encode_submit_batch(items);
  state.error.store(0);
  RequestTurn turn(state);
  if (!turn.take()) return SMS_TIMEOUT;
  BatchRegistrationScope registration(state, wait ? results : nullptr);
  WaitLimit limit(state.timeout_ms());
  uint32_t mark = state.submit_slot.arm();
  if (turn.lost()) return SMS_TIMEOUT;
  // Through the gateway the echo is handled before the send returns, and a
  // later record of the same reply may still fail it: the slot tells.
  const bool sent =
      state.connection.send_message(command::kSubmit, login_id, body, true, &limit) > 0;
  if (!sent && !(wait && state.submit_slot.answered_since(mark))) return SMS_TIMEOUT;
  if (!wait) return static_cast<int32_t>(items.size());
  // A Sms_DisConnect meanwhile ends the wait: no reply comes any more; nor
  // does one after a rebuild of the link.
  state.signal.wait_for(
      [&] {
        return state.submit_slot.answered_since(mark) || state.error.load() != 0 ||
               !logged_in(state) || turn.lost();
      },
      limit);
  if (state.submit_slot.answered_since(mark)) {
    int32_t accepted = state.submit_slot.value.load();
    int32_t id = state.first_message_id.load();
    // Checked after the values were read: while the turn is still this
    // request's, no later request can have been answered.
    if (turn.lost()) return SMS_TIMEOUT;
    if (first_id) *first_id = id;
    return accepted;
  }
  return state.error.load() != 0 ? SMS_ERROR_FLAG : SMS_TIMEOUT;
}

int32_t single_send(ClientState& state, const char* extension, char* number, const char* text,
                    const char* send_time, int32_t* first_id) {
  if (!logged_in(state)) return SMS_NOT_LOGGED_IN;
  if (number == nullptr) return SMS_INVALID;
  // The normal form is the number less a prefix: written over the caller's
  // text, it never needs more room than the text had.
  std::string normal = normalise_number(number);
  std::memmove(number, normal.c_str(), normal.size() + 1);
  if (!valid_number(normal)) return SMS_INVALID;
  if (first_id) *first_id = 0;

  const std::string text_host = text_or_empty(text);
  auto extension_wire = host_to_wire(text_or_empty(extension));
  auto text_wire = host_to_wire(text_host);
  if (!extension_wire || extension_wire->size() > kMaxExtensionBytes || !text_wire ||
      text_wire->size() > kMaxSingleTextBytes)
    return SMS_INVALID;

  SendContext context = send_context(state);
  bool filter_flag = matches_filter_words(*text_wire, context.filter_words);
  if (number_blocked(normal, context.blocked_numbers)) return SMS_BLOCKED;
  TimeRecord time = time_record_from_send_time(text_or_empty(send_time));

  int32_t units = units_per_part(context.cm.max_part_length(), normal);
  auto parts = message_parts(text_host, static_cast<size_t>(units));
  // The request holds at most ten items; a text that needs more is not
  // sent at all rather than sent in part.
  if (!parts || parts->size() > kMaxSubmitItems) return SMS_INVALID;
  const std::string caption = context.cm.text();
  std::vector<SubmitItem> items;
  for (const std::string& part : *parts) {
    std::string item_text = join_caption(part, caption, context.caption_first);
    if (item_text.size() > kMaxItemTextBytes) return SMS_INVALID;
    items.push_back(make_item(context, filter_flag, *extension_wire, normal, item_text, time));
  }
  return submit(state, context.login_id, items, nullptr, true, first_id);
}

// A caller's batch record, whatever its form.
struct BatchInput {
  std::string extension, number, text, send_time;
};

// Reads at most N bytes, so a field filled to its last byte without a terminator is taken whole
// and the read does not run into the next field.
template <size_t N>
std::string field(const char (&value)[N]) {
  return std::string(value, strnlen(value, N));
}

// Fields a record form lacks become empty texts. These overloads are all that differs between the
// three forms, so batch_send() can be one template.
BatchInput read_record(const SmsRecord& record) {
  return {"", field(record.number), field(record.text), ""};
}
BatchInput read_record(const SmsRecord2& record) {
  return {field(record.extension), field(record.number), field(record.text), ""};
}
BatchInput read_record(const SmsRecord3& record) {
  return {field(record.extension), field(record.number), field(record.text),
          field(record.send_time)};
}

// The one item of a batch record: the first part of its text only.
std::optional<SubmitItem> batch_item(const SendContext& context, const BatchInput& input) {
  std::string normal = normalise_number(input.number);
  auto number_wire = host_to_wire(normal);
  auto extension_wire = host_to_wire(input.extension);
  auto text_wire = host_to_wire(input.text);
  auto parts = message_parts(
      input.text, static_cast<size_t>(units_per_part(context.cm.max_part_length(), normal)));
  if (!number_wire || !extension_wire || !text_wire || !parts) return std::nullopt;
  // An empty text gives no parts but still makes an item, which then carries just the caption.
  std::string first = parts->empty() ? std::string() : parts->front();
  // The cut comes after joining, so whatever stands last loses its end: the message text when the
  // caption is in front, otherwise the caption.
  std::string item_text =
      wire_cut(join_caption(first, context.cm.text(), context.caption_first), kMaxItemTextBytes);
  // Checks the complete text of the record, including what lies beyond the first part and is not
  // sent.
  bool filter_flag = matches_filter_words(*text_wire, context.filter_words);
  // The item is kept with a replaced number rather than left out, so item i still belongs to
  // record i when the results are copied back by index.
  if (number_blocked(*number_wire, context.blocked_numbers))
    number_wire->assign(1, kBlockedNumberMark);
  return make_item(context, filter_flag, wire_cut(*extension_wire, kMaxExtensionBytes),
                   *number_wire, item_text, time_record_from_send_time(input.send_time));
}

template <typename Record>
int32_t batch_send(ClientState& state, Record* records, int32_t count, int32_t wait) {
  constexpr int32_t kBadBatch = -5;
  constexpr int32_t kRecordNotSendable = -6;
  if (!logged_in(state)) return SMS_NOT_LOGGED_IN;
  if (records == nullptr || count < 1 || count > SMS_MAX_BATCH) return kBadBatch;
  SendContext context = send_context(state);
  std::vector<SubmitItem> items;
  items.reserve(static_cast<size_t>(count));
  bool sendable = true;
  for (int32_t i = 0; i < count; ++i) {
    records[i].result = 0;
    auto item = batch_item(context, read_record(records[i]));
    if (!item) {
      records[i].result = kRecordNotSendable;
      sendable = false;
      continue;
    }
    items.push_back(std::move(*item));
  }
  if (!sendable) return kBadBatch;
  std::vector<int32_t> results(static_cast<size_t>(count), 0);
  int32_t result = submit(state, context.login_id, items, &results, wait != 0, nullptr);
  if (wait != 0) {
    for (int32_t i = 0; i < count; ++i) records[i].result = results[static_cast<size_t>(i)];
  }
  return result;
}

}  // namespace
}  // namespace parleto

using parleto::client;
using parleto::guarded;

extern "C" {

// The null extension and send time reach single_send() as empty texts.
PARLETO_API int32_t PARLETO_CALL Sms_Send(char* number, const char* text, int32_t* first_id) {
  return guarded(SMS_TIMEOUT, [&] {
    return parleto::single_send(client(), nullptr, number, text, nullptr, first_id);
  });
}

PARLETO_API int32_t PARLETO_CALL Sms_Send2(const char* extension, char* number, const char* text,
                                           int32_t* first_id) {
  return guarded(SMS_TIMEOUT, [&] {
    return parleto::single_send(client(), extension, number, text, nullptr, first_id);
  });
}

PARLETO_API int32_t PARLETO_CALL Sms_Send3(const char* extension, char* number, const char* text,
                                           const char* send_time, int32_t* first_id) {
  return guarded(SMS_TIMEOUT, [&] {
    return parleto::single_send(client(), extension, number, text, send_time, first_id);
  });
}

// The record type selects the matching read_record() overload; everything else is shared with the
// other two batch exports.
PARLETO_API int32_t PARLETO_CALL Sms_SendEx(SmsRecord* records, int32_t count, int32_t wait) {
  return guarded(SMS_TIMEOUT, [&] { return parleto::batch_send(client(), records, count, wait); });
}

PARLETO_API int32_t PARLETO_CALL Sms_SendEx2(SmsRecord2* records, int32_t count, int32_t wait) {
  return guarded(SMS_TIMEOUT, [&] { return parleto::batch_send(client(), records, count, wait); });
}

PARLETO_API int32_t PARLETO_CALL Sms_SendEx3(SmsRecord3* records, int32_t count, int32_t wait) {
  return guarded(SMS_TIMEOUT, [&] { return parleto::batch_send(client(), records, count, wait); });
}

}  // extern "C"

// Hosts pass arrays of these records, so a changed size would shift each record after the first:
// with 224 bytes, the third record starts at byte 448.
static_assert(sizeof(SmsRecord) == 200 && sizeof(SmsRecord2) == 224 && sizeof(SmsRecord3) == 256,
              "batch records have the sizes of the interface");
static_assert(SMS_MAX_BATCH == parleto::kLargestBatch,
              "the receive limit follows the largest batch a host can send");
