#include "password_cipher.h"

#include "des/des_tables.h"
#include "text_rules.h"

namespace parleto {
namespace {

// The standard DES tables count bits from 1. Bit j of a value lives in bit
// j-1 of the integer here, which is exactly the cipher's
// least-significant-first numbering once a block is loaded as a
// little-endian 64-bit integer.
using des::tables::kExpansion;
using des::tables::kFinalPermutation;
using des::tables::kInitialPermutation;
using des::tables::kLeftShifts;
using des::tables::kPermutedChoice1;
using des::tables::kPermutedChoice2;
using des::tables::kRoundPermutation;
using des::tables::kSubstitution;

constexpr uint32_t kHalfKeyMask = (1u << 28) - 1;

// Output bit k (1-based) takes input bit table[k-1].
template <size_t N>
uint64_t permute(uint64_t input, const uint8_t (&table)[N]) {
  uint64_t output = 0;
  for (size_t k = 0; k < N; ++k) output |= ((input >> (table[k] - 1)) & 1u) << k;
  return output;
}

// Moving every bit of a 28-bit half `shift` positions towards bit 1 is a
// right rotation of the integer in this numbering.
uint32_t rotate_half(uint32_t half, unsigned shift) {
  return ((half >> shift) | (half << (28 - shift))) & kHalfKeyMask;
}

uint32_t round_function(uint32_t right, uint64_t subkey) {
  uint64_t mixed = permute(right, kExpansion) ^ subkey;
  uint32_t substituted = 0;
  for (unsigned box = 0; box < 8; ++box) {
    unsigned six = static_cast<unsigned>(mixed >> (6 * box)) & 0x3F;
    // The first of the six bits is the lowest integer bit here.
    unsigned b1 = six & 1, b2 = six >> 1 & 1, b3 = six >> 2 & 1;
    unsigned b4 = six >> 3 & 1, b5 = six >> 4 & 1, b6 = six >> 5 & 1;
    unsigned row = b1 << 1 | b6;
    unsigned column = b2 << 3 | b3 << 2 | b4 << 1 | b5;
    // Least significant bit of the S-box value goes to the lowest output bit.
    substituted |= static_cast<uint32_t>(kSubstitution[box][row * 16 + column]) << (4 * box);
  }
  return static_cast<uint32_t>(permute(substituted, kRoundPermutation));
}

uint64_t load_le(const CipherBlock& block) {
  uint64_t value = 0;
  for (int i = 7; i >= 0; --i) value = value << 8 | block[static_cast<size_t>(i)];
  return value;
}

}  // namespace

CipherBlock encipher_block(const CipherBlock& block, const CipherBlock& key) {
  uint64_t key_bits = permute(load_le(key), kPermutedChoice1);
  uint32_t c = static_cast<uint32_t>(key_bits) & kHalfKeyMask;
  uint32_t d = static_cast<uint32_t>(key_bits >> 28) & kHalfKeyMask;

  uint64_t state = permute(load_le(block), kInitialPermutation);
  uint32_t left = static_cast<uint32_t>(state);
  uint32_t right = static_cast<uint32_t>(state >> 32);
  for (unsigned round = 0; round < 16; ++round) {
    c = rotate_half(c, kLeftShifts[round]);
    d = rotate_half(d, kLeftShifts[round]);
    uint64_t subkey =
        permute(static_cast<uint64_t>(c) | static_cast<uint64_t>(d) << 28, kPermutedChoice2);
    uint32_t next_right = left ^ round_function(right, subkey);
    left = right;
    right = next_right;
  }
  // L16 followed by R16: no exchange of the halves.
  uint64_t output =
      permute(static_cast<uint64_t>(left) | static_cast<uint64_t>(right) << 32, kFinalPermutation);
  CipherBlock out{};
  for (size_t i = 0; i < 8; ++i) out[i] = static_cast<uint8_t>(output >> (8 * i));
  return out;
}

std::string encipher_password(const std::string& password, const CipherBlock& key) {
  std::string text;
  for (size_t offset = 0; offset < password.size(); offset += 8) {
    CipherBlock block{};
    for (size_t i = 0; i < 8 && offset + i < password.size(); ++i)
      block[i] = static_cast<uint8_t>(password[offset + i]);
    CipherBlock cipher = encipher_block(block, key);
    text += hex_encode(cipher.data(), cipher.size());
  }
  return text;
}

}  // namespace parleto
