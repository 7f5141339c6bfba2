/*
 * Builds the bodies the service sends by writing fields at fixed byte offsets into a BodyBuilder
 * sized for the whole body, then taking its bytes. The put helpers receive a base offset, so one
 * record layout serves both alone and inside a larger body. Lists start with a u32 count, and
 * entry i begins at 4 + i times the entry size; the size given to the builder and these offsets
 * must change together.
 */
#include "wire/replies.h"

namespace sms_sim::wire {

namespace {

// The mode byte comes directly after the 30-byte word field, so both values are 30 and must move
// together.
constexpr size_t kFilterWordModeOffset = 30;
constexpr size_t kFilterWordSize = 30;

void put_cm_record(BodyBuilder& body, size_t offset, const CmRecord& record) {
  body.text(offset, 32, record.text)
      .u32(offset + 32, record.in_front)
      .i32(offset + 36, record.max_part_length);
}

// Writes the service's answer where the request had its own values: status at 0, message_id at 12
// and echoed_number at 88. Those three must be set before encoding, as the received
// filter_word_flag, value_at_12 and number are not used here.
void put_submit_item(BodyBuilder& body, size_t at, const SubmittedItem& item) {
  body.u32(at + 0, item.status)
      .u32(at + 4, item.value_at_4)
      .u32(at + 8, item.value_at_8)
      .u32(at + 12, item.message_id)
      .u32(at + 16, item.account)
      .u32(at + 20, item.login_id)
      .text(at + 24, 32, item.sender_extension)
      .text(at + 56, 32, item.sdk)
      .text(at + 88, 32, item.echoed_number)
      .text(at + 120, 180, item.text);
  put_time_record(body, at + 300, item.time);
}

// An inbound message carries no day of week or milliseconds, so both stay 0 in the record.
TimeRecord time_of(const InboundMessage& message) {
  TimeRecord time;
  time.year = message.year;
  time.month = message.month;
  time.day = message.day;
  time.hour = message.hour;
  time.minute = message.minute;
  time.second = message.second;
  return time;
}

}  // namespace

void put_time_record(BodyBuilder& body, size_t offset, const TimeRecord& time) {
  body.u16(offset + 0, time.year)
      .u16(offset + 2, time.month)
      .u16(offset + 4, time.day_of_week)
      .u16(offset + 6, time.day)
      .u16(offset + 8, time.hour)
      .u16(offset + 10, time.minute)
      .u16(offset + 12, time.second)
      .u16(offset + 14, time.milliseconds);
}

Bytes encode_login_reply(const LoginReply& reply) {
  // The same flag sizes the body here and decides the CM record write below, which needs the extra
  // 108 bytes.
  BodyBuilder body(reply.with_cm_record ? kAccountRecordSize + kCmRecordSize : kAccountRecordSize);
  body.u8(0, reply.result)
      .u32(4, reply.value_at_4)
      .u32(8, reply.value_at_8)
      .u32(12, reply.login_id)
      .u32(248, reply.account_flags);
  if (reply.with_cm_record) put_cm_record(body, kAccountRecordSize, reply.cm_record);
  return body.take();
}

Bytes encode_cm_record(const CmRecord& record) {
  BodyBuilder body(kCmRecordSize);
  put_cm_record(body, 0, record);
  return body.take();
}

Bytes encode_password_change_reply(uint8_t result) {
  return BodyBuilder(4).u8(0, result).take();
}

Bytes encode_available_messages_reply(int32_t a, int32_t b) {
  return BodyBuilder(140).i32(76, a).i32(136, b).take();
}

Bytes encode_status_reply(uint32_t found, int32_t status) {
  return BodyBuilder(16).u32(0, found).i32(12, status).take();
}

Bytes encode_cancel_reply(int32_t x, int32_t y) {
  return BodyBuilder(8).i32(0, x).i32(4, y).take();
}

Bytes encode_filter_word_list(const std::vector<FilterWord>& words) {
  // Two words make 4 + 2 * 32 = 68 bytes, with entries at 4 and 36 and the second mode byte at 66.
  BodyBuilder body(4 + words.size() * kListEntrySize);
  body.u32(0, static_cast<uint32_t>(words.size()));
  for (size_t i = 0; i < words.size(); ++i) {
    size_t at = 4 + i * kListEntrySize;
    body.text(at, kFilterWordSize, words[i].word)
        .u8(at + kFilterWordModeOffset, static_cast<uint8_t>(words[i].match_mode));
  }
  return body.take();
}

Bytes encode_blocked_number_list(const std::vector<std::string>& numbers) {
  BodyBuilder body(4 + numbers.size() * kListEntrySize);
  body.u32(0, static_cast<uint32_t>(numbers.size()));
  for (size_t i = 0; i < numbers.size(); ++i)
    body.text(4 + i * kListEntrySize, kListEntrySize, numbers[i]);
  return body.take();
}

Bytes encode_submit_reply(const std::vector<SubmittedItem>& items) {
  // 332 is the item size decode_submit_batch requires of a request, so the echoed batch has the
  // length of the one received.
  BodyBuilder body(4 + items.size() * 332);
  body.u32(0, static_cast<uint32_t>(items.size()));
  for (size_t i = 0; i < items.size(); ++i) put_submit_item(body, 4 + i * 332, items[i]);
  return body.take();
}

Bytes encode_inbound(const std::vector<InboundMessage>& messages, InboundForm form) {
  // The form fixes both the record size and the field offsets. The short record has no place for
  // third_text, which is dropped there.
  const bool long_form = form == InboundForm::kLong;
  const size_t record_size = long_form ? kLongInboundRecordSize : kShortInboundRecordSize;
  BodyBuilder body(4 + messages.size() * record_size);
  body.u32(0, static_cast<uint32_t>(messages.size()));
  for (size_t i = 0; i < messages.size(); ++i) {
    const InboundMessage& m = messages[i];
    size_t at = 4 + i * record_size;
    if (long_form) {
      body.text(at + 4, 24, m.sender)
          .text(at + 28, 24, m.second_number)
          .text(at + 52, 232, m.text)
          .text(at + 284, 24, m.third_text);
      put_time_record(body, at + 308, time_of(m));
    } else {
      body.text(at + 4, 16, m.sender).text(at + 20, 16, m.second_number).text(at + 36, 180, m.text);
      put_time_record(body, at + 216, time_of(m));
    }
  }
  return body.take();
}

}  // namespace sms_sim::wire
