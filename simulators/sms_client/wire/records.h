// The records the service exchanges with its clients, as plain values.
// Texts hold bytes in the service's character set (GBK unless chosen
// otherwise), exactly as they stand in their fields.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>

namespace sms_sim {

// The 16-byte time record (the SYSTEMTIME layout): u16 year, month, day of
// week, day, hour, minute, second, milliseconds.
struct TimeRecord {
  uint16_t year = 0, month = 0, day_of_week = 0, day = 0;
  uint16_t hour = 0, minute = 0, second = 0, milliseconds = 0;
  bool operator==(const TimeRecord&) const = default;
};

// The 108-byte caption ("CM") record: text char[32] at 0, u32 in-front flag
// at 32, i32 maximum characters per part at 36, 68 bytes of zero.
// Any values may be set, the out-of-range ones included (a client must
// ignore a maximum outside 30 to 70); a text of 32 bytes fills the field
// without a terminator.
struct CmRecord {
  std::string text;
  uint32_t in_front = 0;
  int32_t max_part_length = 70;

  void set_text(std::string value) { text = std::move(value); }
  void set_in_front(uint32_t value) { in_front = value; }
  void set_max_part_length(int32_t value) { max_part_length = value; }
};
// The body of command 125.
using CmUpdate = CmRecord;

// One entry of the filter word list (command 39): the word at 0 (at most 30
// bytes, NUL-terminated when shorter), the match mode at 30: '0' = the word
// must occur as a contiguous piece, anything else = each of its characters
// somewhere.
struct FilterWord {
  std::string word;
  char match_mode = '0';
};

// One inbound message record. Short form (command 53, 232 bytes): sender
// char[16] at 4, second number char[16] at 20, text char[180] at 36, time
// at 216. Long form (command 99, 324 bytes): sender char[24] at 4, second
// number char[24] at 28, text char[232] at 52, third text char[24] at 284,
// time at 308. Values are cut to their field; one of the full width has no
// terminator. A record with an empty sender is one the client must skip.
struct InboundMessage {
  std::string sender;
  std::string second_number;
  std::string third_text;  // long form only
  std::string text;        // wire-charset bytes
  uint16_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};
enum class InboundForm { kShort, kLong };

// One item of a submit batch (command 101, 332 bytes), as the client sent
// it, with what the service answered.
struct SubmittedItem {
  uint32_t filter_word_flag = 0;  // u32 at 0
  uint32_t value_at_4 = 0;        // u32 at 4, 1 from a correct client
  uint32_t value_at_8 = 0;        // u32 at 8, 1 from a correct client
  uint32_t value_at_12 = 0;       // u32 at 12, 0 in a request
  uint32_t account = 0;           // u32 at 16
  uint32_t login_id = 0;          // u32 at 20
  std::string sender_extension;   // char[32] at 24
  std::string sdk;                // char[32] at 56, "SDK" from a correct client
  std::string number;             // char[32] at 88
  std::string text;               // char[180] at 120, wire-charset bytes
  TimeRecord time;                // at 300; all zero = no send time
  bool tail_zero = true;          // bytes 316 to 331 all zero

  // The service's answer to this item.
  uint32_t status = 0;        // echoed at 0; 0 or 1 = accepted
  uint32_t message_id = 0;    // assigned by the service, echoed at 12
  std::string echoed_number;  // echoed at 88
};

}  // namespace sms_sim
