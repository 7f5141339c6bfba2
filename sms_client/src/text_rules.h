// Text conventions of the message bodies: hex text, destination numbers in
// normal form, and the time record with its two text forms.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "byte_order.h"

namespace parleto {

// Each byte as two uppercase hex digits.
std::string hex_encode(const uint8_t* data, size_t count);
// Pairs of characters to bytes; a trailing odd character is ignored and a
// character that is not a hex digit counts as 0.
Bytes hex_decode(const std::string& text);

// Removes the first matching prefix of "+86", "0086", "86", "+", "00", and
// the leading "0" of "013"/"015".
std::string normalise_number(const std::string& number);
// A number in normal form is valid when it holds only digits and '+', and
// either begins with "13"/"15" with 11 characters, or with "0" with 11 or 12.
bool valid_number(const std::string& number);
// Longest destination number accepted before normalisation.
constexpr size_t kMaxNumberLength = 63;

// The 16-byte time record (Windows SYSTEMTIME layout).
struct TimeRecord {
  uint16_t year = 0, month = 0, day_of_week = 0, day = 0;
  uint16_t hour = 0, minute = 0, second = 0, milliseconds = 0;
};
constexpr size_t kTimeRecordSize = 16;

std::array<uint8_t, kTimeRecordSize> encode_time_record(const TimeRecord& time);
TimeRecord decode_time_record(const BodyReader& body, size_t offset);

// A send time "YYYY-MM-DD hh:mm:ss": the digits at fixed positions, the
// separators not examined. Empty text gives an all-zero record.
TimeRecord time_record_from_send_time(const std::string& text);
// "%04d.%02d.%02d %02d:%02d:%02d" of an inbound message's time record.
std::string inbound_time_text(const TimeRecord& time);

}  // namespace parleto
