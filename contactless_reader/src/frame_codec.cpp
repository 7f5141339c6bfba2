/*
 * Builds outgoing command bodies and verifies incoming reply bodies, without touching a port or
 * keeping state. A command passes through build_command_body, which appends the check, and then
 * through stuff_body, so check bytes equal to DLE are doubled too. A reply must already be
 * unstuffed when it reaches reply_body_valid, which runs the check over body and check bytes
 * together and expects zero.
 */
#include "frame_codec.h"

#include <cstring>

namespace ferrund {

bool is_check_mode(uint8_t mode) {
  return mode == kCheckXor || mode == kCheckCrc16 || mode == kCheckCrc8;
}

size_t check_size(uint8_t mode) {
  return mode == kCheckCrc16 ? 2 : 1;
}

uint8_t xor_check(const uint8_t* bytes, size_t count) {
  uint8_t check = 0;
  for (size_t i = 0; i < count; ++i) check ^= bytes[i];
  return check;
}

uint8_t crc8(const uint8_t* bytes, size_t count) {
  uint8_t reg = 0xC7;
  for (size_t i = 0; i < count; ++i) {
    reg ^= bytes[i];
    for (int bit = 0; bit < 8; ++bit) {
      reg = (reg & 0x80) ? static_cast<uint8_t>((reg << 1) ^ 0x1D) : static_cast<uint8_t>(reg << 1);
    }
  }
  return reg;
}

uint16_t crc16(const uint8_t* bytes, size_t count) {
  uint16_t reg = 0xC78C;
  for (size_t i = 0; i < count; ++i) {
    reg ^= static_cast<uint16_t>(bytes[i] << 8);
    for (int bit = 0; bit < 8; ++bit) {
      reg = (reg & 0x8000) ? static_cast<uint16_t>((reg << 1) ^ 0x1021)
                           : static_cast<uint16_t>(reg << 1);
    }
  }
  return reg;
}

// A mode lacking either bit of 0x81 lands on the CRC-16, XOR mode 0x00 included, so callers must
// branch off XOR before calling. `out` needs two bytes for the CRC-16.
int frame_check(uint8_t mode, size_t count, const uint8_t* bytes, uint8_t* out) {
  if ((mode & kCheckCrc8) == kCheckCrc8) {
    uint8_t reg = crc8(bytes, count);
    out[0] = reg;
    return reg != 0 ? 1 : 0;
  }
  uint16_t reg = crc16(bytes, count);
  // High byte first, the order in which the register consumes bits; swapped, the check would
  // generally not bring it back to zero on verification.
  out[0] = static_cast<uint8_t>(reg >> 8);
  out[1] = static_cast<uint8_t>(reg);
  return reg != 0 ? 1 : 0;
}

std::vector<uint8_t> build_command_body(uint8_t sequence, uint8_t command, uint8_t length,
                                        const uint8_t* data, uint8_t mode) {
  std::vector<uint8_t> body(kBodyHeaderSize + length);
  body[0] = sequence;
  body[1] = command;
  body[2] = length;
  // With length 0 the copy is skipped, so `data` may be null.
  if (length > 0) std::memcpy(body.data() + kBodyHeaderSize, data, length);
  if (mode == kCheckXor) {
    body.push_back(xor_check(body.data(), body.size()));
  } else {
    uint8_t check[2];
    frame_check(mode, body.size(), body.data(), check);
    body.insert(body.end(), check, check + check_size(mode));
  }
  return body;
}

std::vector<uint8_t> stuff_body(const std::vector<uint8_t>& body) {
  std::vector<uint8_t> line;
  // Room for the worst case, every byte doubled plus the closing pair: body 05 10 becomes 05 10 10
  // 10 03.
  line.reserve(body.size() * 2 + 2);
  for (uint8_t byte : body) {
    line.push_back(byte);
    if (byte == kDle) line.push_back(kDle);
  }
  line.push_back(kDle);
  line.push_back(kEtx);
  return line;
}

bool reply_body_valid(const uint8_t* body, size_t count, uint8_t mode) {
  // A body too short for its header and check has no defined status or
  // length; it is refused like a bad check (in XOR mode an empty body would
  // otherwise verify).
  if (count < kBodyHeaderSize + check_size(mode)) return false;
  if (mode == kCheckXor) return xor_check(body, count) == 0;
  uint8_t scratch[2];
  return frame_check(mode, count, body, scratch) == 0;
}

}  // namespace ferrund
