/*
 * Makes and verifies the check that ends a frame body, and readies a checked body for the line.
 * check_verifies splits off the check and recomputes it through check_bytes, while stuffed takes
 * the body with its check already appended, so a check byte equal to DLE is doubled as well. Each
 * CRC table is built once, on first use, and only read after that.
 */
#include "sim_framing.h"

#include <algorithm>
#include <array>

#include "contactless_reader_sim/reader_simulator.h"

namespace contactless_sim {
namespace {

constexpr size_t kHeaderSize = 3;

std::array<uint16_t, 256> make_crc16_table() {
  std::array<uint16_t, 256> table{};
  for (unsigned top = 0; top < 256; ++top) {
    uint16_t reg = static_cast<uint16_t>(top << 8);
    for (int bit = 0; bit < 8; ++bit)
      reg = static_cast<uint16_t>((reg << 1) ^ ((reg & 0x8000) ? 0x1021 : 0));
    table[top] = reg;
  }
  return table;
}

std::array<uint8_t, 256> make_crc8_table() {
  std::array<uint8_t, 256> table{};
  for (unsigned value = 0; value < 256; ++value) {
    uint8_t reg = static_cast<uint8_t>(value);
    for (int bit = 0; bit < 8; ++bit)
      reg = static_cast<uint8_t>((reg << 1) ^ ((reg & 0x80) ? 0x1D : 0));
    table[value] = reg;
  }
  return table;
}

uint16_t crc16_of(const uint8_t* bytes, size_t count) {
  static const std::array<uint16_t, 256> table = make_crc16_table();
  uint16_t reg = 0xC78C;
  // The top byte of the register meets the next data byte; both are 8 bits wide, so the index
  // stays below 256.
  for (size_t i = 0; i < count; ++i)
    reg = static_cast<uint16_t>((reg << 8) ^ table[(reg >> 8) ^ bytes[i]]);
  return reg;
}

uint8_t crc8_of(const uint8_t* bytes, size_t count) {
  static const std::array<uint8_t, 256> table = make_crc8_table();
  uint8_t reg = 0xC7;
  for (size_t i = 0; i < count; ++i) reg = table[reg ^ bytes[i]];
  return reg;
}

}  // namespace

size_t check_length(uint8_t mode) {
  return mode == kCheckCrc16 ? 2 : 1;
}

std::vector<uint8_t> check_bytes(const std::vector<uint8_t>& body, uint8_t mode) {
  if (mode == kCheckCrc16) {
    uint16_t crc = crc16_of(body.data(), body.size());
    // High byte first: a CRC of 0x1234 is sent as 12 34.
    return {static_cast<uint8_t>(crc >> 8), static_cast<uint8_t>(crc)};
  }
  if (mode == kCheckCrc8) return {crc8_of(body.data(), body.size())};
  // Any mode but the two CRCs falls through to a plain XOR, matching the length of 1 from
  // check_length.
  uint8_t x = 0;
  for (uint8_t b : body) x ^= b;
  return {x};
}

bool check_verifies(const std::vector<uint8_t>& body_with_check, uint8_t mode) {
  const size_t n = check_length(mode);
  // CRC-16 needs at least 5 bytes here; the test also keeps the iterator subtractions below inside
  // the vector.
  if (body_with_check.size() < kHeaderSize + n) return false;
  std::vector<uint8_t> body(body_with_check.begin(), body_with_check.end() - static_cast<long>(n));
  std::vector<uint8_t> expected = check_bytes(body, mode);
  return std::equal(expected.begin(), expected.end(), body_with_check.end() - static_cast<long>(n));
}

std::vector<uint8_t> stuffed(const std::vector<uint8_t>& body_with_check) {
  std::vector<uint8_t> line;
  for (uint8_t b : body_with_check) {
    line.push_back(b);
    if (b == kDle) line.push_back(kDle);
  }
  line.push_back(kDle);
  line.push_back(kEtx);
  return line;
}

}  // namespace contactless_sim
