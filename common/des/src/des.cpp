/*
 * Enciphers and deciphers 8-byte blocks with table lookups in place of the standard's bit-by-bit
 * moves. A key first becomes sixteen pairs of round words; a block is then loaded as two
 * big-endian halves, permuted, run through sixteen rounds and permuted back. Deciphering walks the
 * same schedule from its last pair to its first. process_block and both ecb overloads end in one
 * block routine, compiled once per direction, so the direction is picked before the rounds start.
 * No state is kept between calls.
 */
#include "des/des.h"

#include <bit>
#include <cstring>

#include "des/des_tables.h"
#include "round_tables.h"

namespace des {
namespace {

using round_tables::kPermutedChoice1;
using round_tables::kPermutedChoice2;
using round_tables::kSubstitutionPermutation;

inline uint32_t load_be32(const uint8_t* bytes) {
  // Widening the bytes before the shift keeps a first byte of 0x80 or more out of an int's sign
  // bit.
  return (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) | (uint32_t{bytes[2]} << 8) |
         uint32_t{bytes[3]};
}

inline void store_be32(uint32_t value, uint8_t* bytes) {
  bytes[0] = static_cast<uint8_t>(value >> 24);
  bytes[1] = static_cast<uint8_t>(value >> 16);
  bytes[2] = static_cast<uint8_t>(value >> 8);
  bytes[3] = static_cast<uint8_t>(value);
}

// Exchanges the bits of `a` selected by `mask` << shift with the bits of `b`
// selected by `mask`. The initial permutation is five such exchanges between
// the block's halves; the final permutation, its inverse, is the same five in
// reverse order.
inline void exchange_bits(uint32_t& a, uint32_t& b, int shift, uint32_t mask) {
  // A one in t marks a selected pair that differs, so XORing t into both words swaps them. With
  // shift 4, a = 0xA0 and b = 0x05 give t = 0x0F, then b = 0x0A and a = 0x50.
  const uint32_t t = ((a >> shift) ^ b) & mask;
  b ^= t;
  a ^= t << shift;
}

inline void initial_permutation(uint32_t& left, uint32_t& right) {
  exchange_bits(left, right, 4, 0x0F0F0F0Fu);
  exchange_bits(left, right, 16, 0x0000FFFFu);
  exchange_bits(right, left, 2, 0x33333333u);
  exchange_bits(right, left, 8, 0x00FF00FFu);
  exchange_bits(left, right, 1, 0x55555555u);
}

// Each exchange undoes itself, so a shift or mask changed here must change in initial_permutation
// too.
inline void final_permutation(uint32_t& left, uint32_t& right) {
  exchange_bits(left, right, 1, 0x55555555u);
  exchange_bits(right, left, 8, 0x00FF00FFu);
  exchange_bits(right, left, 2, 0x33333333u);
  exchange_bits(left, right, 16, 0x0000FFFFu);
  exchange_bits(left, right, 4, 0x0F0F0F0Fu);
}

// f(R, K) of a half kept rotated left by one bit (round_tables.h), with the
// round's two key words; the result comes rotated the same way.
inline uint32_t feistel(uint32_t half, const uint32_t* key) {
  const uint32_t odd = half ^ key[0];
  const uint32_t even = std::rotr(half, 4) ^ key[1];
  const auto& sp = kSubstitutionPermutation;
  // Each box's entry fills four bits that no other box fills, so OR joins them without loss.
  return sp[7][odd & 0x3F] | sp[5][(odd >> 8) & 0x3F] | sp[3][(odd >> 16) & 0x3F] |
         sp[1][(odd >> 24) & 0x3F] | sp[6][even & 0x3F] | sp[4][(even >> 8) & 0x3F] |
         sp[2][(even >> 16) & 0x3F] | sp[0][(even >> 24) & 0x3F];
}

template <Direction direction>
inline void crypt_block(const KeySchedule& schedule, const uint8_t* in, uint8_t* out) {
  uint32_t left = load_be32(in);
  uint32_t right = load_be32(in + 4);
  initial_permutation(left, right);
  // feistel takes and returns rotated halves and XOR keeps the rotation, so one turn here and one
  // back after the last round serve all sixteen.
  left = std::rotl(left, 1);
  right = std::rotl(right, 1);
  // Two rounds per pass: the halves trade places by trading roles, so after
  // the sixteenth round `left` holds L16 and `right` R16.
  const uint32_t* k = schedule.words.data();
  if constexpr (direction == Direction::encrypt) {
    for (int i = 0; i < 2 * kRounds; i += 4) {
      left ^= feistel(right, k + i);
      right ^= feistel(left, k + i + 2);
    }
  } else {
    // i runs 30, 26, ... 2, taking words 30-31, then 28-29, and at the end 2-3, then 0-1. It must
    // stay signed, since the loop ends at -2.
    for (int i = 2 * kRounds - 2; i >= 0; i -= 4) {
      left ^= feistel(right, k + i);
      right ^= feistel(left, k + i - 2);
    }
  }
  // The output is R16 L16 through the final permutation.
  left = std::rotr(left, 1);
  right = std::rotr(right, 1);
  final_permutation(right, left);
  store_be32(right, out);
  store_be32(left, out + 4);
}

template <Direction direction>
size_t crypt_ecb(const KeySchedule& schedule, const uint8_t* in, size_t length, uint8_t* out) {
  const size_t whole = length - length % kBlockSize;
  for (size_t offset = 0; offset < whole; offset += kBlockSize) {
    crypt_block<direction>(schedule, in + offset, out + offset);
  }
  if (whole < length) {
    // The tail is copied so that no byte past the input is read. For 10 bytes, whole is 8, two
    // bytes land in this zeroed block, and its eight output bytes go to out + 8.
    uint8_t last[kBlockSize] = {};
    std::memcpy(last, in + whole, length - whole);
    crypt_block<direction>(schedule, last, out + whole);
  }
  return padded_length(length);
}

// `half` must fit in 28 bits. The mask drops what moves past them: 0x08000001 turned by 1 gives
// 0x10000003, masked to 0x00000003.
uint32_t rotate_left_28(uint32_t half, int count) {
  return ((half << count) | (half >> (28 - count))) & 0x0FFFFFFFu;
}

}  // namespace

KeySchedule make_key_schedule(const uint8_t key[kKeySize]) {
  uint64_t selected = 0;
  for (size_t i = 0; i < kKeySize; ++i) {
    selected |= kPermutedChoice1[2 * i][key[i] >> 4] | kPermutedChoice1[2 * i + 1][key[i] & 0x0F];
  }
  uint32_t c = static_cast<uint32_t>(selected >> 28) & 0x0FFFFFFFu;
  uint32_t d = static_cast<uint32_t>(selected) & 0x0FFFFFFFu;
  KeySchedule schedule;
  for (int round = 0; round < kRounds; ++round) {
    // The shifts add up from round to round, so c and d carry over and the rounds must be made in
    // order.
    c = rotate_left_28(c, tables::kLeftShifts[round]);
    d = rotate_left_28(d, tables::kLeftShifts[round]);
    const uint64_t joined = (static_cast<uint64_t>(c) << 28) | d;
    uint32_t first = 0, second = 0;
    for (int chunk = 0; chunk < 8; ++chunk) {
      // Chunk 0 takes the top seven of the 56 bits (shift 49), chunk 7 the lowest seven (shift 0).
      const auto& words = kPermutedChoice2[chunk][(joined >> (49 - 7 * chunk)) & 0x7F];
      first |= words[0];
      second |= words[1];
    }
    schedule.words[2 * round] = first;
    schedule.words[2 * round + 1] = second;
  }
  return schedule;
}

void process_block(const KeySchedule& schedule, Direction direction, const uint8_t in[kBlockSize],
                   uint8_t out[kBlockSize]) {
  if (direction == Direction::encrypt) {
    crypt_block<Direction::encrypt>(schedule, in, out);
  } else {
    crypt_block<Direction::decrypt>(schedule, in, out);
  }
}

size_t ecb(const KeySchedule& schedule, Direction direction, const uint8_t* in, size_t length,
           uint8_t* out) {
  return direction == Direction::encrypt ? crypt_ecb<Direction::encrypt>(schedule, in, length, out)
                                         : crypt_ecb<Direction::decrypt>(schedule, in, length, out);
}

size_t ecb(const uint8_t key[kKeySize], Direction direction, const uint8_t* in, size_t length,
           uint8_t* out) {
  // The schedule is made even when length is 0, so `key` must point to eight readable bytes in
  // that case too.
  return ecb(make_key_schedule(key), direction, in, length, out);
}

}  // namespace des
