/*
 * Translates between in-memory structs and the fixed-offset byte bodies exchanged with the
 * service. Encoders size a BodyWriter up front, place fields at absolute offsets and take the
 * finished bytes; decoders read the same offsets back through a BodyReader. The two directions
 * share no state, so an offset changed in one must be changed in its partner too. List-shaped
 * bodies start with a 32-bit record count, with record i at 4 + i * record size, and their
 * decoders bound that count by the body's real length before allocating.
 */
#include "body_layouts.h"

#include <algorithm>

namespace parleto {
namespace {

// The text fields adjoin: user 8 + 32 = 40, password 40 + 64 = 104, and the account's 4 bytes end
// at 108, the request size. Widening a field means moving those after it.
constexpr size_t kLoginKindOffset = 0, kLoginSignatureOffset = 4, kLoginUserOffset = 8;
constexpr size_t kLoginPasswordOffset = 40, kLoginAccountOffset = 104;
// These offsets fall inside the 252-byte account record, so the named reply fields are views of
// bytes that account_record also holds.
constexpr size_t kReplyResultOffset = 0, kReplyValue4Offset = 4, kReplyValue8Offset = 8;
constexpr size_t kReplyLoginIdOffset = 12, kReplyAccountFlagsOffset = 248;
constexpr size_t kCmInFrontOffset = 32, kCmMaxPartOffset = 36;
constexpr uint8_t kPasswordChangeKind = 1;
constexpr size_t kAvailableAOffset = 76, kAvailableBOffset = 136;
constexpr uint32_t kStatusReplyPresent = 1;

// Rounds up so that a record cut off by the end of the body still counts: 70 bytes with 32-byte
// records gives (66 + 31) / 32 = 3, the third starting at 68. The size test also stops the
// unsigned subtraction from wrapping on bodies under 4 bytes.
size_t list_count_in(const BodyReader& body, size_t record_size) {
  // A count beyond the records that begin inside the body would only add
  // all-zero records; bounding it keeps a corrupt count from costing time.
  size_t available = body.size() > 4 ? (body.size() - 4 + record_size - 1) / record_size : 0;
  return std::min<size_t>(body.u32(0), available);
}

}  // namespace

Bytes encode_account_pair(const AccountPair& pair) {
  return BodyWriter(kAccountPairSize).u32(0, pair.account).u32(4, pair.login_id).take();
}

AccountPair decode_account_pair(const BodyReader& body) {
  return {body.u32(0), body.u32(4)};
}

Bytes encode_keep_alive(uint32_t tick) {
  return BodyWriter(4).u32(0, tick).take();
}

Bytes encode_login_request(const LoginRequest& request) {
  return BodyWriter(kLoginRequestSize)
      .u8(kLoginKindOffset, kLoginRequestKind)
      .u32(kLoginSignatureOffset, kLoginRequestSignature)
      .text(kLoginUserOffset, kUserNameFieldSize, request.user)
      .text(kLoginPasswordOffset, kPasswordFieldSize, request.password_cipher)
      .u32(kLoginAccountOffset, request.account)
      .take();
}

LoginRequest decode_login_request(const BodyReader& body) {
  return {body.text(kLoginUserOffset, kUserNameFieldSize),
          body.text(kLoginPasswordOffset, kPasswordFieldSize), body.u32(kLoginAccountOffset)};
}

// A user name shorter than 8 bytes leaves the rest of the key zero, and bytes past the eighth have
// no effect: "abc" gives 61 62 63 followed by five zeros. Pass the name as wire bytes, since those
// are what the field holds.
std::array<uint8_t, 8> user_field_key(const std::string& user) {
  std::array<uint8_t, 8> key{};
  for (size_t i = 0; i < key.size() && i < user.size(); ++i) key[i] = static_cast<uint8_t>(user[i]);
  return key;
}

// The accessors work directly on the raw 108 bytes, so parts of the record that have no accessor
// survive a decode, edit and encode unchanged.
std::string CmRecord::text() const {
  return BodyReader(bytes.data(), bytes.size()).text(0, kCmTextSize);
}
uint32_t CmRecord::in_front() const {
  return get_u32(&bytes[kCmInFrontOffset]);
}
int32_t CmRecord::max_part_length() const {
  return static_cast<int32_t>(get_u32(&bytes[kCmMaxPartOffset]));
}
void CmRecord::set_in_front(uint32_t value) {
  put_u32(&bytes[kCmInFrontOffset], value);
}
void CmRecord::set_max_part_length(int32_t value) {
  put_u32(&bytes[kCmMaxPartOffset], static_cast<uint32_t>(value));
}
// Replaces the whole 32-byte field, not just the new characters, so a shorter text leaves no tail
// of a longer earlier one. The copy ends at byte 32, where the in_front value starts.
void CmRecord::set_text(const std::string& value) {
  Bytes field = BodyWriter(kCmTextSize).text(0, kCmTextSize, value).take();
  std::copy(field.begin(), field.end(), bytes.begin());
}

CmRecord decode_cm_record(const BodyReader& body, size_t offset) {
  CmRecord record;
  Bytes raw = body.bytes(offset, kCmRecordSize);
  std::copy(raw.begin(), raw.end(), record.bytes.begin());
  return record;
}

// Keeps the full account record beside the fields picked out of it, so encode_login_reply can
// reproduce bytes that have no named field.
LoginReply decode_login_reply(const BodyReader& body, uint32_t header_body_length) {
  LoginReply reply;
  reply.result = body.u8(kReplyResultOffset);
  reply.value_at_4 = body.u32(kReplyValue4Offset);
  reply.value_at_8 = body.u32(kReplyValue8Offset);
  reply.login_id = body.u32(kReplyLoginIdOffset);
  reply.account_flags = body.u32(kReplyAccountFlagsOffset);
  Bytes record = body.bytes(0, kAccountRecordSize);
  std::copy(record.begin(), record.end(), reply.account_record.begin());
  // The length stated in the message header decides this, not body.size(). A length of 252 means
  // no CM record, and so does any other value but 360.
  reply.has_cm_record = header_body_length == kLoginReplyWithCmSize;
  if (reply.has_cm_record) reply.cm_record = decode_cm_record(body, kAccountRecordSize);
  return reply;
}

Bytes encode_login_reply(const LoginReply& reply) {
  BodyWriter writer(reply.has_cm_record ? kLoginReplyWithCmSize : kAccountRecordSize);
  // The raw record goes in first because the named fields overlap it. Written afterwards, they win
  // over stale bytes in account_record; in the reverse order, edits to result or login_id would be
  // lost.
  writer.raw(0, reply.account_record.data(), kAccountRecordSize)
      .u8(kReplyResultOffset, reply.result)
      .u32(kReplyValue4Offset, reply.value_at_4)
      .u32(kReplyValue8Offset, reply.value_at_8)
      .u32(kReplyLoginIdOffset, reply.login_id)
      .u32(kReplyAccountFlagsOffset, reply.account_flags);
  if (reply.has_cm_record)
    writer.raw(kAccountRecordSize, reply.cm_record.bytes.data(), kCmRecordSize);
  return writer.take();
}

Bytes encode_password_change_request(const PasswordChangeRequest& request) {
  return BodyWriter(kPasswordChangeRequestSize)
      .u8(0, kPasswordChangeKind)
      .u32(4, request.login_id)
      .text(8, kPasswordChangeUserFieldSize, request.user)
      .text(24, kPasswordFieldSize, request.new_password_cipher)
      .take();
}

PasswordChangeRequest decode_password_change_request(const BodyReader& body) {
  return {body.u32(4), body.text(8, kPasswordChangeUserFieldSize),
          body.text(24, kPasswordFieldSize)};
}

// The smaller of the two values applies, unless B is the unlimited marker -100, which would
// otherwise win the minimum. A = 50 with B = 20 gives 20; A = 50 with B = -100 gives 50.
int32_t decode_available_messages(const BodyReader& body) {
  int32_t a = body.i32(kAvailableAOffset);
  int32_t b = body.i32(kAvailableBOffset);
  return b == kAvailableUnlimited ? a : std::min(a, b);
}

Bytes encode_status_request(uint32_t account, uint32_t message_id) {
  return BodyWriter(kStatusRequestSize)
      .u32(0, account)
      .u32(4, 1)
      .u32(8, message_id)
      .u32(16, 1)
      .take();
}

uint32_t decode_status_request_message_id(const BodyReader& body) {
  return body.u32(8);
}

// An absent status and a status of 0 both return 0, so callers can't tell them apart. Negative
// statuses collapse into one: -7 becomes -3.
int32_t decode_status_reply(const BodyReader& body) {
  if (body.u32(0) != kStatusReplyPresent) return 0;
  int32_t status = body.i32(12);
  return status < 0 ? kStatusNegative : status;
}

Bytes encode_cancel_request(uint32_t account, uint32_t login_id, uint32_t message_id) {
  return BodyWriter(kCancelRequestSize)
      .u32(0, account)
      .u32(4, login_id)
      .u32(8, 1)
      .u32(12, message_id)
      .take();
}

uint32_t decode_cancel_request_message_id(const BodyReader& body) {
  return body.u32(12);
}

// The first value gates the second: if x is 0 or less, y is ignored. The limit is exclusive, so y
// = 1000 is not a cancellation but 1001 is. Raw and returned codes overlap in number: y = -2
// returns -3, while y = -3 returns -4, so don't compare a result with the kCancelReply constants.
int32_t decode_cancel_reply(const BodyReader& body) {
  constexpr int32_t kCancelledAbove = 1000;
  int32_t x = body.i32(0);
  int32_t y = body.i32(4);
  if (x <= 0) return kCancelNotCancelled;
  if (y > kCancelledAbove) return kCancelDone;
  if (y == kCancelReplyRefusedA) return kCancelResultRefusedA;
  if (y == kCancelReplyRefusedB) return kCancelResultRefusedB;
  return kCancelNotCancelled;
}

std::vector<ListEntry> decode_list(const BodyReader& body) {
  // Caps the list at 500 entries; further ones are dropped without an error. encode_list has no
  // such cap, so a list of 600 comes back as 500.
  size_t count = std::min(list_count_in(body, kListEntrySize), kMaxListEntries);
  std::vector<ListEntry> entries(count);
  for (size_t i = 0; i < count; ++i) {
    Bytes raw = body.bytes(4 + i * kListEntrySize, kListEntrySize);
    std::copy(raw.begin(), raw.end(), entries[i].begin());
  }
  return entries;
}

Bytes encode_list(const std::vector<ListEntry>& entries) {
  BodyWriter writer(4 + entries.size() * kListEntrySize);
  writer.u32(0, static_cast<uint32_t>(entries.size()));
  for (size_t i = 0; i < entries.size(); ++i)
    writer.raw(4 + i * kListEntrySize, entries[i].data(), kListEntrySize);
  return writer.take();
}

// In each item the text at 120 is 180 bytes wide and ends at 300, where the time record begins.
// The two ones and "SDK" are fixed values that decode_submit_batch does not return.
Bytes encode_submit_batch(const std::vector<SubmitItem>& items) {
  BodyWriter writer(4 + items.size() * kSubmitItemSize);
  writer.u32(0, static_cast<uint32_t>(items.size()));
  for (size_t i = 0; i < items.size(); ++i) {
    const SubmitItem& item = items[i];
    size_t at = 4 + i * kSubmitItemSize;
    auto time = encode_time_record(item.send_time);
    writer.u32(at, item.flag_or_status)
        .u32(at + 4, 1)
        .u32(at + 8, 1)
        .u32(at + 12, item.message_id)
        .u32(at + 16, item.account)
        .u32(at + 20, item.login_id)
        .text(at + 24, 32, item.sender_extension)
        .text(at + 56, 32, "SDK")
        .text(at + 88, 32, item.number)
        .text(at + 120, kSubmitTextSize, item.text)
        .raw(at + 300, time.data(), time.size());
  }
  return writer.take();
}

std::vector<SubmitItem> decode_submit_batch(const BodyReader& body) {
  size_t count = list_count_in(body, kSubmitItemSize);
  std::vector<SubmitItem> items(count);
  for (size_t i = 0; i < count; ++i) {
    size_t at = 4 + i * kSubmitItemSize;
    SubmitItem& item = items[i];
    item.flag_or_status = body.u32(at);
    item.message_id = body.u32(at + 12);
    item.account = body.u32(at + 16);
    item.login_id = body.u32(at + 20);
    item.sender_extension = body.text(at + 24, 32);
    item.number = body.text(at + 88, 32);
    item.text = body.text(at + 120, kSubmitTextSize);
    item.send_time = decode_time_record(body, at + 300);
  }
  return items;
}

namespace {
// Offsets are relative to the start of a record. A third of 0 means the form has no such field,
// which is unambiguous because the fields begin at 4 or later. number_width applies to both sender
// and second.
struct InboundLayout {
  size_t record_size, sender, second, text, text_width, third, time, number_width;
};
// The fields adjoin. Short: 4 + 16 = 20, 20 + 16 = 36, 36 + 180 = 216, leaving 16 bytes for the
// time. Long: 4 + 24 = 28, 28 + 24 = 52, 52 + 232 = 284, then 24 bytes of third text up to 308,
// again leaving 16.
constexpr InboundLayout kShortLayout{kShortInboundRecordSize, 4, 20, 36, 180, 0, 216, 16};
constexpr InboundLayout kLongLayout{kLongInboundRecordSize, 4, 28, 52, 232, 284, 308, 24};
const InboundLayout& layout_of(InboundForm form) {
  return form == InboundForm::kShort ? kShortLayout : kLongLayout;
}
}  // namespace

// The caller must pass the form that matches the command, as nothing in the body is checked to
// tell them apart; the wrong one would split records at the wrong stride. In the short form
// third_text stays empty.
std::vector<InboundRecord> decode_inbound(const BodyReader& body, InboundForm form) {
  const InboundLayout& layout = layout_of(form);
  size_t count = list_count_in(body, layout.record_size);
  std::vector<InboundRecord> records(count);
  for (size_t i = 0; i < count; ++i) {
    size_t at = 4 + i * layout.record_size;
    InboundRecord& record = records[i];
    record.sender = body.text(at + layout.sender, layout.number_width);
    record.second_number = body.text(at + layout.second, layout.number_width);
    if (layout.third) record.third_text = body.text(at + layout.third, 24);
    record.text = body.text(at + layout.text, layout.text_width);
    record.time = decode_time_record(body, at + layout.time);
  }
  return records;
}

Bytes encode_inbound(const std::vector<InboundRecord>& records, InboundForm form) {
  const InboundLayout& layout = layout_of(form);
  BodyWriter writer(4 + records.size() * layout.record_size);
  writer.u32(0, static_cast<uint32_t>(records.size()));
  for (size_t i = 0; i < records.size(); ++i) {
    size_t at = 4 + i * layout.record_size;
    const InboundRecord& record = records[i];
    auto time = encode_time_record(record.time);
    writer.text(at + layout.sender, layout.number_width, record.sender)
        .text(at + layout.second, layout.number_width, record.second_number)
        .text(at + layout.text, layout.text_width, record.text)
        .raw(at + layout.time, time.data(), time.size());
    // In the short form third_text is dropped: writing it at offset 0 would overwrite the start of
    // the record, including the sender.
    if (layout.third) writer.text(at + layout.third, 24, record.third_text);
  }
  return writer.take();
}

}  // namespace parleto
