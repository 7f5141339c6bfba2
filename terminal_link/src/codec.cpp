/*
 * Computes the check bytes that travel with command and frame data, and converts data bytes to and
 * from their backslash-escaped form. A command packet takes its check characters from the packet
 * checksum, while the string forms of escaping size a buffer and leave the work to the raw-buffer
 * forms. Nothing is kept between calls.
 */
#include "codec.h"

#include <cstring>

namespace quillon {

std::string_view command_data(const char* text) {
  if (text == nullptr) return {};
  return {text, strnlen(text, kMaxCommandData)};
}

uint8_t command_checksum(uint8_t command, std::string_view data, uint8_t address) {
  // For command 'A' at address 0 without data the sum is 0x02 + 0x1B + 0x41 + 0x80 + 0 = 0xDE,
  // which command_packet sends as 0x4D 0x4E.
  unsigned sum = kStx + kEsc + command + wire_address(address) + data.size();
  for (char c : data) sum += static_cast<uint8_t>(c);
  return static_cast<uint8_t>(sum);
}

CommandPacket command_packet(uint8_t command, std::string_view data, uint8_t address) {
  CheckChars check = check_chars(command_checksum(command, data, address));
  return {{kStx, kEsc, command}, {check.high, check.low, wire_address(address)}};
}

uint8_t frame_checksum(const uint8_t* data, size_t count) {
  unsigned sum = static_cast<unsigned>(count);
  for (size_t i = 0; i < count; ++i) sum += data[i];
  return static_cast<uint8_t>(sum);
}

size_t escape_data(const uint8_t* bytes, size_t count, uint8_t* out) {
  size_t n = 0;
  for (size_t i = 0; i < count; ++i) {
    uint8_t b = bytes[i];
    // Control bytes move up by 0x80, so 0x05 becomes 0x5C 0x85.
    if (b < 0x20) {
      out[n++] = kBackslash;
      out[n++] = static_cast<uint8_t>(b + 0x80);
    } else if (b == kBackslash) {
      out[n++] = kBackslash;
      out[n++] = kBackslash;
    } else if (b < 0xA0 || b == 0xDC) {
      // 0xDC goes plain: its escaped form would be a second backslash.
      out[n++] = b;
    } else {
      // High bytes lose their top bit, so 0xC1 becomes 0x5C 0x41.
      out[n++] = kBackslash;
      out[n++] = static_cast<uint8_t>(b & 0x7F);
    }
  }
  out[n] = 0;
  return n;
}

size_t unescape_data(const uint8_t* text, size_t count, uint8_t* out) {
  size_t n = 0;
  for (size_t i = 0; i < count; ++i) {
    uint8_t b = text[i];
    // The end test comes before the lookahead below, which would otherwise read past the text.
    if (b != kBackslash || i + 1 == count) {
      out[n++] = b;
      continue;
    }
    uint8_t next = text[++i];
    // Tested before the ranges, because 0x5C also lies within 0x20 to 0x7F and would come out as
    // 0xDC there.
    if (next == kBackslash) {
      out[n++] = kBackslash;
    } else if (next >= 0x80 && next <= 0x9F) {
      out[n++] = static_cast<uint8_t>(next & 0x7F);
    } else if (next >= 0x20 && next <= 0x7F) {
      out[n++] = static_cast<uint8_t>(next + 0x80);
    } else {
      out[n++] = next;
    }
  }
  out[n] = 0;
  return n;
}

std::string escape(std::string_view bytes) {
  std::string out(2 * bytes.size() + 1, '\0');
  size_t n = escape_data(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(),
                         reinterpret_cast<uint8_t*>(out.data()));
  out.resize(n);
  return out;
}

std::string unescape(std::string_view text) {
  std::string out(text.size() + 1, '\0');
  size_t n = unescape_data(reinterpret_cast<const uint8_t*>(text.data()), text.size(),
                           reinterpret_cast<uint8_t*>(out.data()));
  out.resize(n);
  return out;
}

}  // namespace quillon
