// Every body layout of the service's messages, as encoders and decoders.
// Requests are encoded by the library and decoded by the simulator; replies
// the other way round, so both directions of each layout exist. Text fields
// carry bytes in the service's character set (see wire_charset.h).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "byte_order.h"
#include "message_header.h"
#include "text_rules.h"

namespace parleto {

// {account number, login id}: the body of commands 37, 53 and 239.
struct AccountPair {
  uint32_t account = 0;
  uint32_t login_id = 0;
};
constexpr size_t kAccountPairSize = 8;
Bytes encode_account_pair(const AccountPair& pair);
AccountPair decode_account_pair(const BodyReader& body);

Bytes encode_keep_alive(uint32_t tick);

// Login request (command 1).
constexpr size_t kLoginRequestSize = 108;
constexpr size_t kUserNameFieldSize = 32;
constexpr size_t kPasswordFieldSize = 64;
constexpr uint8_t kLoginRequestKind = 2;
constexpr uint32_t kLoginRequestSignature = 0x0B552716;
struct LoginRequest {
  std::string user;             // wire bytes, at most 31
  std::string password_cipher;  // uppercase hex, at most 63 characters
  uint32_t account = 0;
};
Bytes encode_login_request(const LoginRequest& request);
LoginRequest decode_login_request(const BodyReader& body);
// The cipher key of a request: the first 8 bytes of its zero-filled
// user-name field.
std::array<uint8_t, 8> user_field_key(const std::string& user);

// CM record (108 bytes): in the login reply or the body of command 125.
constexpr size_t kCmRecordSize = 108;
constexpr size_t kCmTextSize = 32;
constexpr int32_t kCmMinPartLength = 30;
constexpr int32_t kCmMaxPartLength = 70;
struct CmRecord {
  std::array<uint8_t, kCmRecordSize> bytes{};
  std::string text() const;
  uint32_t in_front() const;
  int32_t max_part_length() const;
  void set_in_front(uint32_t value);
  void set_max_part_length(int32_t value);
  void set_text(const std::string& value);
  bool part_length_valid() const {
    return max_part_length() >= kCmMinPartLength && max_part_length() <= kCmMaxPartLength;
  }
};
CmRecord decode_cm_record(const BodyReader& body, size_t offset);

// Login reply (command 1).
constexpr size_t kAccountRecordSize = 252;
constexpr size_t kLoginReplyWithCmSize = kAccountRecordSize + kCmRecordSize;  // 360
constexpr uint8_t kLoginAccepted = 0;
constexpr uint8_t kLoginRefusedCode6 = 6;
constexpr uint32_t kFilterWordFlag = 0x08;
constexpr uint32_t kRtxFlag = 0x40;
struct LoginReply {
  uint8_t result = 0;
  uint32_t value_at_4 = 0;
  uint32_t value_at_8 = 0;
  uint32_t login_id = 0;
  uint32_t account_flags = 0;
  std::array<uint8_t, kAccountRecordSize> account_record{};
  bool has_cm_record = false;  // only when the body is exactly 360 bytes
  CmRecord cm_record;
};
LoginReply decode_login_reply(const BodyReader& body, uint32_t header_body_length);
Bytes encode_login_reply(const LoginReply& reply);

// Password change (command 2).
constexpr size_t kPasswordChangeRequestSize = 88;
constexpr size_t kPasswordChangeUserFieldSize = 16;
struct PasswordChangeRequest {
  uint32_t login_id = 0;
  std::string user;  // at most 15 bytes fit
  std::string new_password_cipher;
};
Bytes encode_password_change_request(const PasswordChangeRequest& request);
PasswordChangeRequest decode_password_change_request(const BodyReader& body);

// Available messages reply (command 37): A at 76, B at 136.
constexpr int32_t kAvailableUnlimited = -100;
int32_t decode_available_messages(const BodyReader& body);

// Status query (command 51).
constexpr size_t kStatusRequestSize = 52;
Bytes encode_status_request(uint32_t account, uint32_t message_id);
uint32_t decode_status_request_message_id(const BodyReader& body);
constexpr int32_t kStatusNegative = -3;
int32_t decode_status_reply(const BodyReader& body);

// Cancel (command 98).
constexpr size_t kCancelRequestSize = 20;
Bytes encode_cancel_request(uint32_t account, uint32_t login_id, uint32_t message_id);
uint32_t decode_cancel_request_message_id(const BodyReader& body);
constexpr int32_t kCancelDone = 1;
constexpr int32_t kCancelNotCancelled = -5;
// Two refusals the service reports in the reply's second value, and the
// results they become (their meaning is the service's).
constexpr int32_t kCancelReplyRefusedA = -2, kCancelResultRefusedA = -3;
constexpr int32_t kCancelReplyRefusedB = -3, kCancelResultRefusedB = -4;
int32_t decode_cancel_reply(const BodyReader& body);

// Lists of 32-byte entries (commands 39 and 239).
constexpr size_t kListEntrySize = 32;
constexpr size_t kMaxListEntries = 500;
using ListEntry = std::array<uint8_t, kListEntrySize>;
std::vector<ListEntry> decode_list(const BodyReader& body);
Bytes encode_list(const std::vector<ListEntry>& entries);
constexpr size_t kFilterWordModeOffset = 30;
constexpr char kFilterWordContiguous = '0';

// Submit batch (command 101).
constexpr size_t kSubmitItemSize = kSubmitItemBytes;
constexpr size_t kMaxSubmitItems = 10;
constexpr size_t kSubmitTextSize = 180;
struct SubmitItem {
  uint32_t flag_or_status = 0;  // request: filter-word flag; reply: item status
  uint32_t message_id = 0;      // reply only
  uint32_t account = 0;
  uint32_t login_id = 0;
  std::string sender_extension;
  std::string number;
  std::string text;
  TimeRecord send_time;
};
Bytes encode_submit_batch(const std::vector<SubmitItem>& items);
std::vector<SubmitItem> decode_submit_batch(const BodyReader& body);

// Inbound messages (commands 53 and 99).
struct InboundRecord {
  std::string sender;
  std::string second_number;
  std::string third_text;  // long form only
  std::string text;
  TimeRecord time;
};
constexpr size_t kShortInboundRecordSize = 232;
constexpr size_t kLongInboundRecordSize = 324;
enum class InboundForm { kShort, kLong };
// Records in body order, including those with an empty sender (the queue
// skips them).
std::vector<InboundRecord> decode_inbound(const BodyReader& body, InboundForm form);
Bytes encode_inbound(const std::vector<InboundRecord>& records, InboundForm form);

}  // namespace parleto
