/*
 * Packs a header into its fixed little-endian layout and reads it back, shifting byte by byte so
 * the host's byte order does not matter. Decoding checks nothing and leaves odd signatures or
 * versions to the caller.
 */
#include "wire/header.h"

namespace sms_sim::wire {

namespace {

void put_u32(uint8_t* at, uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

uint32_t get_u32(const uint8_t* at) {
  return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 |
         static_cast<uint32_t>(at[2]) << 16 | static_cast<uint32_t>(at[3]) << 24;
}

}  // namespace

HeaderBytes encode_header(const Header& header) {
  // Zero-filling settles bytes 2, 3, 9 to 11 and 24 to 27, which are not set below.
  HeaderBytes bytes{};
  bytes[0] = header.command;
  bytes[1] = header.compressed ? 1 : 0;
  put_u32(&bytes[4], kHeaderSignature);
  bytes[8] = kHeaderVersion;
  put_u32(&bytes[12], header.login_id);
  put_u32(&bytes[16], header.body_length);
  put_u32(&bytes[20], header.compressed ? header.compressed_length : 0);
  return bytes;
}

// The caller must supply at least 24 readable bytes.
Header decode_header(const uint8_t* bytes) {
  Header header;
  header.command = bytes[0];
  header.compressed = bytes[1] != 0;
  header.signature = get_u32(&bytes[4]);
  header.version = bytes[8];
  header.login_id = get_u32(&bytes[12]);
  header.body_length = get_u32(&bytes[16]);
  header.compressed_length = get_u32(&bytes[20]);
  return header;
}

}  // namespace sms_sim::wire
