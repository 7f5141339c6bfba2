// The 28-byte message header, as the service reads and writes it.
//
//   0  u8   command          1 u8 compressed flag (1 = LZO1X body)
//   4  u32  0x0B55AFFF       8 u8 2
//   12 u32  login id        16 u32 body length before compression
//   20 u32  compressed length (0 when plain)   24 u32 0
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace sms_sim::wire {

constexpr size_t kHeaderSize = 28;
constexpr uint32_t kHeaderSignature = 0x0B55AFFF;
constexpr uint8_t kHeaderVersion = 2;

using HeaderBytes = std::array<uint8_t, kHeaderSize>;

struct Header {
  uint8_t command = 0;
  bool compressed = false;
  uint32_t signature = kHeaderSignature;  // as received; written as the constant
  uint8_t version = kHeaderVersion;       // as received; written as the constant
  uint32_t login_id = 0;
  uint32_t body_length = 0;        // before compression
  uint32_t compressed_length = 0;  // 0 when the body is plain

  // Bytes of body that follow the header on the wire.
  uint32_t wire_body_length() const { return compressed ? compressed_length : body_length; }
};

HeaderBytes encode_header(const Header& header);
// Any compressed-flag value other than 0 counts as compressed.
Header decode_header(const uint8_t* bytes);

}  // namespace sms_sim::wire
