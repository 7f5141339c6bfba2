// The bodies the service sends: replies and pushed messages.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "wire/byte_fields.h"
#include "wire/records.h"

namespace sms_sim::wire {

constexpr size_t kCmRecordSize = 108;
constexpr size_t kAccountRecordSize = 252;
constexpr size_t kListEntrySize = 32;
constexpr size_t kShortInboundRecordSize = 232;
constexpr size_t kLongInboundRecordSize = 324;

// Login reply (command 1): result u8 at 0 (0 = accepted), u32 at 4 and 8
// (the service's own values), login id u32 at 12, account flags u32 at 248;
// 252 bytes, or 360 with the CM record at 252.
struct LoginReply {
  uint8_t result = 0;
  uint32_t value_at_4 = 0;
  uint32_t value_at_8 = 0;
  uint32_t login_id = 0;
  uint32_t account_flags = 0;
  bool with_cm_record = true;
  CmRecord cm_record;
};
Bytes encode_login_reply(const LoginReply& reply);

// The 108-byte CM record, alone the body of command 125.
Bytes encode_cm_record(const CmRecord& record);

// Password change reply (command 2): u8 at 0, 0 = changed.
Bytes encode_password_change_reply(uint8_t result);

// Available-messages reply (command 37, 140 bytes): i32 A at 76, i32 B at
// 136.
Bytes encode_available_messages_reply(int32_t a, int32_t b);

// Status reply (command 51, 16 bytes): u32 at 0 (1 = the status follows),
// i32 status at 12.
Bytes encode_status_reply(uint32_t found, int32_t status);

// Cancel reply (command 98, 8 bytes): i32 X at 0, i32 Y at 4.
Bytes encode_cancel_reply(int32_t x, int32_t y);

// Lists (commands 39 and 239): u32 count at 0, then 32-byte entries.
Bytes encode_filter_word_list(const std::vector<FilterWord>& words);
Bytes encode_blocked_number_list(const std::vector<std::string>& numbers);

// Submit reply (command 101): the batch echoed, each item with the status
// the service gives it at 0, its message id at 12 and its echoed number at
// 88, the other fields as received.
Bytes encode_submit_reply(const std::vector<SubmittedItem>& items);

// Inbound messages: command 53 (short form) or 99 (long form).
Bytes encode_inbound(const std::vector<InboundMessage>& messages, InboundForm form);

// The time record at 16 bytes: day of week and milliseconds as given.
void put_time_record(BodyBuilder& body, size_t offset, const TimeRecord& time);

}  // namespace sms_sim::wire
