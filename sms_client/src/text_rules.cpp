/*
 * Converts between the text and binary forms found in message bodies: hex text and bytes, dialled
 * numbers and their bare form, time records and their texts. The functions share no state, and
 * parsing reports no errors: a bad hex digit counts as 0 and a malformed time field ends early. A
 * number should pass through normalise_number before valid_number, because one that still begins
 * with "+86" is rejected there.
 */
#include "text_rules.h"

#include <cstdio>
#include <string_view>

namespace parleto {
namespace {

uint8_t hex_digit_value(char c) {
  if (c >= '0' && c <= '9') return static_cast<uint8_t>(c - '0');
  if (c >= 'A' && c <= 'F') return static_cast<uint8_t>(c - 'A' + 10);
  if (c >= 'a' && c <= 'f') return static_cast<uint8_t>(c - 'a' + 10);
  return 0;
}

// compare() clamps the range to the text, so a text shorter than the prefix, even an empty one, is
// simply unequal.
bool starts_with(const std::string& text, std::string_view prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

// Reads `width` characters at `offset` as a decimal number; characters past
// the end of the text or that are not digits end the number.
uint16_t decimal_field(const std::string& text, size_t offset, size_t width) {
  unsigned value = 0;
  for (size_t i = offset; i < offset + width && i < text.size(); ++i) {
    char c = text[i];
    if (c < '0' || c > '9') break;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  return static_cast<uint16_t>(value);
}

}  // namespace

std::string hex_encode(const uint8_t* data, size_t count) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string text;
  text.reserve(count * 2);
  for (size_t i = 0; i < count; ++i) {
    text.push_back(kDigits[data[i] >> 4]);
    text.push_back(kDigits[data[i] & 0x0F]);
  }
  return text;
}

Bytes hex_decode(const std::string& text) {
  Bytes bytes(text.size() / 2);
  for (size_t i = 0; i < bytes.size(); ++i) {
    // The first character of a pair is the high half: "4F" gives 4 << 4 | 15 = 79.
    bytes[i] =
        static_cast<uint8_t>(hex_digit_value(text[2 * i]) << 4 | hex_digit_value(text[2 * i + 1]));
  }
  return bytes;
}

std::string normalise_number(const std::string& number) {
  struct Prefix {
    std::string_view text;
    size_t removed;
  };
  // The first match wins, so longer prefixes must stand before the shorter ones they begin with:
  // with "00" ahead of "0086", "008613..." would become "8613...". Only one prefix is removed per
  // call.
  static constexpr Prefix kPrefixes[] = {{"+86", 3}, {"0086", 4}, {"86", 2}, {"+", 1},
                                         {"00", 2},  {"013", 1},  {"015", 1}};
  for (const Prefix& prefix : kPrefixes) {
    if (starts_with(number, prefix.text)) return number.substr(prefix.removed);
  }
  return number;
}

bool valid_number(const std::string& number) {
  for (char c : number) {
    if (!(c >= '0' && c <= '9') && c != '+') return false;
  }
  if (starts_with(number, "13") || starts_with(number, "15")) return number.size() == 11;
  if (starts_with(number, "0")) return number.size() == 11 || number.size() == 12;
  return false;
}

std::array<uint8_t, kTimeRecordSize> encode_time_record(const TimeRecord& time) {
  std::array<uint8_t, kTimeRecordSize> bytes{};
  // Day of week stands before day, at bytes 4 and 6. decode_time_record reads the same offsets, so
  // the two must change together.
  const uint16_t fields[] = {time.year, time.month,  time.day_of_week, time.day,
                             time.hour, time.minute, time.second,      time.milliseconds};
  for (size_t i = 0; i < 8; ++i) put_u16(&bytes[2 * i], fields[i]);
  return bytes;
}

TimeRecord decode_time_record(const BodyReader& body, size_t offset) {
  TimeRecord time;
  time.year = body.u16(offset);
  time.month = body.u16(offset + 2);
  time.day_of_week = body.u16(offset + 4);
  time.day = body.u16(offset + 6);
  time.hour = body.u16(offset + 8);
  time.minute = body.u16(offset + 10);
  time.second = body.u16(offset + 12);
  time.milliseconds = body.u16(offset + 14);
  return time;
}

TimeRecord time_record_from_send_time(const std::string& text) {
  TimeRecord time;
  if (text.empty()) return time;
  // A text that ends early leaves the later fields 0: "2024-03" gives year 2024, month 3, day 0.
  // Day of week and milliseconds are not in the text and stay 0.
  time.year = decimal_field(text, 0, 4);
  time.month = decimal_field(text, 5, 2);
  time.day = decimal_field(text, 8, 2);
  time.hour = decimal_field(text, 11, 2);
  time.minute = decimal_field(text, 14, 2);
  time.second = decimal_field(text, 17, 2);
  return time;
}

std::string inbound_time_text(const TimeRecord& time) {
  // Six 16-bit values of at most five digits and five separators take 35 characters, so even a
  // nonsense record fits.
  char text[64];
  std::snprintf(text, sizeof text, "%04d.%02d.%02d %02d:%02d:%02d", time.year, time.month, time.day,
                time.hour, time.minute, time.second);
  return text;
}

}  // namespace parleto
