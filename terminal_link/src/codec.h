// The terminal wire format: command packets, check characters, and the
// backslash escaping of data bytes. Pure functions, no I/O.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace quillon {

inline constexpr uint8_t kStx = 0x02;
inline constexpr uint8_t kEtx = 0x03;
inline constexpr uint8_t kEot = 0x04;
inline constexpr uint8_t kAck = 0x06;
inline constexpr uint8_t kNak = 0x15;
inline constexpr uint8_t kEsc = 0x1B;
inline constexpr uint8_t kBackslash = 0x5C;
inline constexpr uint8_t kWakeByte = 0x00;
inline constexpr uint8_t kAddressBias = 0x80;
inline constexpr uint8_t kCheckBias = 0x40;

// A command packet carries at most this many data bytes.
inline constexpr size_t kMaxCommandData = 256;

// The address byte as it travels: address + 0x80 modulo 256.
inline uint8_t wire_address(uint8_t address) {
  return static_cast<uint8_t>(address + kAddressBias);
}

// The two check characters of a value: 0x40 + high nibble, 0x40 + low nibble.
struct CheckChars {
  uint8_t high;
  uint8_t low;
};
inline CheckChars check_chars(uint8_t value) {
  return {static_cast<uint8_t>(kCheckBias + (value >> 4)),
          static_cast<uint8_t>(kCheckBias + (value & 0x0F))};
}

// The data bytes of a command text: up to its terminating zero, at most 256.
std::string_view command_data(const char* text);

// The sum S of a command packet: STX, ESC, command, data, wire address and
// the data count, modulo 256.
uint8_t command_checksum(uint8_t command, std::string_view data, uint8_t address);

// Header (STX ESC command) and trailer (check high, check low, wire address)
// of a command packet; the data goes between them.
struct CommandPacket {
  uint8_t header[3];
  uint8_t trailer[3];
};
CommandPacket command_packet(uint8_t command, std::string_view data, uint8_t address);

// The check value a data frame's data bytes must carry: (sum + count) mod 256.
uint8_t frame_checksum(const uint8_t* data, size_t count);
// The value the two received check characters stand for: only their low
// four bits count.
inline uint8_t received_check_value(uint8_t high, uint8_t low) {
  return static_cast<uint8_t>(((high & 0x0F) << 4) | (low & 0x0F));
}

// Escapes `count` bytes into `out`, which must hold 2 * count + 1 bytes; the
// result is zero-terminated. Returns its length.
size_t escape_data(const uint8_t* bytes, size_t count, uint8_t* out);
// Unescapes `count` bytes of escaped text into `out`, which must hold
// count + 1 bytes; the result is zero-terminated. Returns its length.
// A backslash before a byte that escaping never produces (below 0x20, or
// 0xA0 and up) yields that byte unchanged; a backslash at the very end
// yields itself.
size_t unescape_data(const uint8_t* text, size_t count, uint8_t* out);

// Convenience forms over strings of bytes, for the simulator and tests.
std::string escape(std::string_view bytes);
std::string unescape(std::string_view text);

}  // namespace quillon
