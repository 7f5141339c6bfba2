// The Data Encryption Standard (FIPS 46-3) on single 8-byte blocks and in
// electronic-codebook mode with zero fill, for the card libraries.
//
// Bit 1 of a block or key is the most significant bit of its first byte. The
// key's parity bits (the least significant bit of each key byte) are ignored,
// as DES ignores them. All functions are pure: safe from any thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace des {

constexpr size_t kBlockSize = 8;
constexpr size_t kKeySize = 8;
constexpr int kRounds = 16;

// The sixteen round keys, in encryption order, in the form the rounds use:
// two words per round, each holding four of the round key's eight 6-bit
// S-box groups, one in the low six bits of each byte from the lowest up
// (S-boxes 8, 6, 4, 2 in the first word, 7, 5, 3, 1 in the second).
struct KeySchedule {
  std::array<uint32_t, 2 * kRounds> words{};
};

enum class Direction { encrypt, decrypt };

KeySchedule make_key_schedule(const uint8_t key[kKeySize]);

// One block; `in` and `out` may be the same buffer.
void process_block(const KeySchedule& schedule, Direction direction, const uint8_t in[kBlockSize],
                   uint8_t out[kBlockSize]);

// The output length of an ECB run over `length` input bytes: the length
// rounded up to a multiple of 8 (0 for an empty input).
constexpr size_t padded_length(size_t length) {
  return (length + kBlockSize - 1) / kBlockSize * kBlockSize;
}

// Enciphers or deciphers `length` bytes block by block without chaining; the
// last block is filled up with 0x00 bytes. Writes padded_length(length) bytes
// to `out`, which may be the same buffer as `in` (each block is read before
// its result is written; partly overlapping buffers are not allowed).
// Returns the number of bytes written.
size_t ecb(const uint8_t key[kKeySize], Direction direction, const uint8_t* in, size_t length,
           uint8_t* out);

// The same with a schedule made before, for callers that run one key over
// many buffers.
size_t ecb(const KeySchedule& schedule, Direction direction, const uint8_t* in, size_t length,
           uint8_t* out);

}  // namespace des
