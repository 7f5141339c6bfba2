/*
 * Enciphers and deciphers 8-byte blocks by carrying each one as a 64-bit integer whose top bit is
 * bit 1 of the block. Each bit selection runs through one table-driven helper, so the tables fix
 * the wiring and the code only shifts and masks. A key is expanded once into sixteen round keys;
 * the block routine then walks them forwards to encipher or backwards to decipher, and the ECB
 * routine repeats that for each block under a single schedule.
 */
#include "des/des.h"
#include "des/des_tables.h"

#include <cstring>

namespace des {
namespace {

using namespace tables;


// Selects output bit i (numbered from the most significant of `out_bits`)
// from input bit table[i] of an `in_bits`-wide value.
template <size_t out_bits>
uint64_t permute(uint64_t in, int in_bits, const uint8_t (&table)[out_bits]) {
  // Table entries count from 1 at the top bit: with in_bits 64, entry 1 shifts by 63 and entry 64
  // by 0. An in_bits that differs from the table's input width would select the wrong bits.
  uint64_t out = 0;
  for (size_t i = 0; i < out_bits; ++i) {
    out = (out << 1) | ((in >> (in_bits - table[i])) & 1u);
  }
  return out;
}

uint64_t load_block(const uint8_t* bytes) {
  uint64_t value = 0;
  for (size_t i = 0; i < kBlockSize; ++i) value = (value << 8) | bytes[i];
  return value;
}

void store_block(uint64_t value, uint8_t* bytes) {
  for (size_t i = kBlockSize; i-- > 0;) {
    bytes[i] = static_cast<uint8_t>(value);
    value >>= 8;
  }
}

// Needs a half below 2^28; the mask drops what moves past bit 27, so 0x8000001 rotated by 1 gives
// 0x0000003.
uint32_t rotate_left_28(uint32_t half, int count) {
  return ((half << count) | (half >> (28 - count))) & 0x0FFFFFFFu;
}

// The cipher function f(R, K): expansion, key mixing, S-boxes, permutation P.
uint32_t feistel(uint32_t right, uint64_t round_key) {
  uint64_t mixed = permute(right, 32, kExpansion) ^ round_key;
  uint32_t substituted = 0;
  for (int box = 0; box < 8; ++box) {
    unsigned six = static_cast<unsigned>(mixed >> (42 - 6 * box)) & 0x3Fu;
    // The outer two bits choose the row and the inner four the column: 011011 gives row 1, column
    // 13, entry 29.
    unsigned row = ((six & 0x20u) >> 4) | (six & 1u);
    unsigned column = (six >> 1) & 0x0Fu;
    substituted = (substituted << 4) | kSubstitution[box][row * 16 + column];
  }
  return static_cast<uint32_t>(permute(substituted, 32, kRoundPermutation));
}

}  // namespace

KeySchedule make_key_schedule(const uint8_t key[kKeySize]) {
  uint64_t selected = permute(load_block(key), 64, kPermutedChoice1);
  uint32_t c = static_cast<uint32_t>(selected >> 28) & 0x0FFFFFFFu;
  uint32_t d = static_cast<uint32_t>(selected) & 0x0FFFFFFFu;
  KeySchedule schedule;
  // The halves carry over from round to round, so the shifts accumulate and the rounds must run in
  // order.
  for (int round = 0; round < kRounds; ++round) {
    c = rotate_left_28(c, kLeftShifts[round]);
    d = rotate_left_28(d, kLeftShifts[round]);
    uint64_t joined = (static_cast<uint64_t>(c) << 28) | d;
    schedule.round_keys[round] = permute(joined, 56, kPermutedChoice2);
  }
  return schedule;
}

void process_block(const KeySchedule& schedule, Direction direction, const uint8_t in[kBlockSize],
                   uint8_t out[kBlockSize]) {
  uint64_t permuted = permute(load_block(in), 64, kInitialPermutation);
  uint32_t left = static_cast<uint32_t>(permuted >> 32);
  uint32_t right = static_cast<uint32_t>(permuted);
  for (int round = 0; round < kRounds; ++round) {
    int key_index = direction == Direction::encrypt ? round : kRounds - 1 - round;
    uint32_t next_right = left ^ feistel(right, schedule.round_keys[key_index]);
    left = right;
    right = next_right;
  }
  // The halves are swapped once more before the final permutation.
  uint64_t preoutput = (static_cast<uint64_t>(right) << 32) | left;
  store_block(permute(preoutput, 64, kFinalPermutation), out);
}

size_t ecb(const uint8_t key[kKeySize], Direction direction, const uint8_t* in, size_t length,
           uint8_t* out) {
  const KeySchedule schedule = make_key_schedule(key);
  for (size_t offset = 0; offset < length; offset += kBlockSize) {
    uint8_t block[kBlockSize] = {};
    // With length 10 the second pass copies 2 bytes and leaves six zeros.
    std::memcpy(block, in + offset, length - offset < kBlockSize ? length - offset : kBlockSize);
    process_block(schedule, direction, block, out + offset);
  }
  return padded_length(length);
}

}  // namespace des
