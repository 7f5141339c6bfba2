// Tables the fast rounds and key schedule use, computed at compile time from
// the FIPS 46-3 tables in des_tables.h, so no hand-typed constant stands
// between the standard and the cipher.
//
// The rounds keep each 32-bit half rotated left by one bit. Then the six
// expansion bits that S-box j (0-based) reads are one contiguous run of the
// rotated half: boxes 7, 5, 3, 1 sit in the low six bits of bytes 0, 1, 2, 3
// of the half itself, boxes 6, 4, 2, 0 in those of the half rotated right by
// four. The expansion E is then two masks per round instead of 48 bit moves.
#pragma once

#include <array>
#include <cstdint>

#include "des/des_tables.h"

namespace des::round_tables {

constexpr uint32_t rotate_left(uint32_t value, int count) {
  return count == 0 ? value : (value << count) | (value >> (32 - count));
}

// Number of the S-box whose input byte `byte` of the first (index 0) or
// second (index 1) round-key word carries.
constexpr int box_of(int word, int byte) {
  return (word == 0 ? 7 : 6) - 2 * byte;
}

// kSubstitutionPermutation[box][six]: the permutation P applied to the output
// of S-box `box` for the 6-bit input `six` (its first bit the most
// significant), the other boxes' outputs zero, rotated left by one bit as
// the rounds keep their halves.
inline constexpr auto kSubstitutionPermutation = [] {
  std::array<std::array<uint32_t, 64>, 8> table{};
  for (int box = 0; box < 8; ++box) {
    for (unsigned six = 0; six < 64; ++six) {
      const unsigned row = ((six >> 4) & 2u) | (six & 1u);
      const unsigned column = (six >> 1) & 0x0Fu;
      const uint32_t substituted =
          static_cast<uint32_t>(tables::kSubstitution[box][row * 16 + column]) << (28 - 4 * box);
      uint32_t permuted = 0;
      for (int bit = 0; bit < 32; ++bit) {
        permuted = (permuted << 1) | ((substituted >> (32 - tables::kRoundPermutation[bit])) & 1u);
      }
      table[box][six] = rotate_left(permuted, 1);
    }
  }
  return table;
}();

// The two round-key words of a 48-bit round key (bit 1 its most significant,
// in the low 48 bits of the value).
constexpr std::array<uint32_t, 2> pack_round_key(uint64_t round_key) {
  std::array<uint32_t, 2> words{};
  for (int word = 0; word < 2; ++word) {
    for (int byte = 0; byte < 4; ++byte) {
      const int box = box_of(word, byte);
      const auto six = static_cast<uint32_t>(round_key >> (42 - 6 * box)) & 0x3Fu;
      words[word] |= six << (8 * byte);
    }
  }
  return words;
}

// kPermutedChoice1[nibble][value]: the 56-bit C||D value PC-1 makes of the
// key whose bits 4 x nibble + 1 .. 4 x nibble + 4 are `value` and whose
// other bits are zero; a whole key's C||D is the OR of its sixteen nibbles'
// entries.
inline constexpr auto kPermutedChoice1 = [] {
  std::array<std::array<uint64_t, 16>, 16> table{};
  for (int nibble = 0; nibble < 16; ++nibble) {
    for (uint64_t value = 0; value < 16; ++value) {
      const uint64_t key = value << (60 - 4 * nibble);
      uint64_t selected = 0;
      for (int bit = 0; bit < 56; ++bit) {
        selected = (selected << 1) | ((key >> (64 - tables::kPermutedChoice1[bit])) & 1u);
      }
      table[nibble][value] = selected;
    }
  }
  return table;
}();

// kPermutedChoice2[chunk][value]: the round-key words PC-2 makes of the
// 56-bit C||D value whose seven bits 7 x chunk + 1 .. 7 x chunk + 7 are
// `value` and whose other bits are zero. PC-2 only selects bits, so the
// words of a whole C||D value are the OR of its eight chunks' entries.
inline constexpr auto kPermutedChoice2 = [] {
  std::array<std::array<std::array<uint32_t, 2>, 128>, 8> table{};
  for (int chunk = 0; chunk < 8; ++chunk) {
    for (uint64_t value = 0; value < 128; ++value) {
      const uint64_t joined = value << (49 - 7 * chunk);
      uint64_t selected = 0;
      for (int bit = 0; bit < 48; ++bit) {
        selected = (selected << 1) | ((joined >> (56 - tables::kPermutedChoice2[bit])) & 1u);
      }
      table[chunk][value] = pack_round_key(selected);
    }
  }
  return table;
}();

}  // namespace des::round_tables
