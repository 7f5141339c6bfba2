/*
 * Runs a 16-round DES block cipher on vectors that hold one bit per element, and wraps it for
 * passwords written as hex text. Both block functions go through run, which derives the 16
 * subkeys, permutes the block, applies the rounds and permutes back. The variant selects the bit
 * numbering, the order of S-box output bits and whether the halves are exchanged at the end. The
 * password functions sit on top: they cut their input into 8-byte blocks and use the service
 * variant. Nothing is kept between calls.
 */
#include "wire/password_cipher.h"

#include <vector>

namespace sms_sim::wire {

namespace {

using Bits = std::vector<uint8_t>;  // one bit per element, 0 or 1

// Entry i names the 1-based input bit that lands at output index i. kIpInverse undoes this table:
// kIp[0] is 58, so bit 58 moves to position 1, and kIpInverse[57] is 1, which brings it back.
constexpr uint8_t kIp[64] = {58, 50, 42, 34, 26, 18, 10, 2, 60, 52, 44, 36, 28, 20, 12, 4,
                             62, 54, 46, 38, 30, 22, 14, 6, 64, 56, 48, 40, 32, 24, 16, 8,
                             57, 49, 41, 33, 25, 17, 9,  1, 59, 51, 43, 35, 27, 19, 11, 3,
                             61, 53, 45, 37, 29, 21, 13, 5, 63, 55, 47, 39, 31, 23, 15, 7};
constexpr uint8_t kIpInverse[64] = {40, 8, 48, 16, 56, 24, 64, 32, 39, 7, 47, 15, 55, 23, 63, 31,
                                    38, 6, 46, 14, 54, 22, 62, 30, 37, 5, 45, 13, 53, 21, 61, 29,
                                    36, 4, 44, 12, 52, 20, 60, 28, 35, 3, 43, 11, 51, 19, 59, 27,
                                    34, 2, 42, 10, 50, 18, 58, 26, 33, 1, 41, 9,  49, 17, 57, 25};
// Widens a 32-bit half to 48 bits as eight groups of six. Neighbouring groups share their edge
// bits and the ends wrap around: the first group is 32, 1, 2, 3, 4, 5 and the last ends with bit 1
// again.
constexpr uint8_t kExpansion[48] = {32, 1,  2,  3,  4,  5,  4,  5,  6,  7,  8,  9,  8,  9,  10, 11,
                                    12, 13, 12, 13, 14, 15, 16, 17, 16, 17, 18, 19, 20, 21, 20, 21,
                                    22, 23, 24, 25, 24, 25, 26, 27, 28, 29, 28, 29, 30, 31, 32, 1};
constexpr uint8_t kPermutation[32] = {16, 7, 20, 21, 29, 12, 28, 17, 1,  15, 23,
                                      26, 5, 18, 31, 10, 2,  8,  24, 14, 32, 27,
                                      3,  9, 19, 13, 30, 6,  22, 11, 4,  25};
// Positions 8, 16 and so on up to 64 are absent, so those key bits never reach a subkey. Counted
// from the least significant bit they are the top bit of each key byte; in the standard numbering
// they are the lowest.
constexpr uint8_t kPermutedChoice1[56] = {57, 49, 41, 33, 25, 17, 9,  1,  58, 50, 42, 34, 26, 18,
                                          10, 2,  59, 51, 43, 35, 27, 19, 11, 3,  60, 52, 44, 36,
                                          63, 55, 47, 39, 31, 23, 15, 7,  62, 54, 46, 38, 30, 22,
                                          14, 6,  61, 53, 45, 37, 29, 21, 13, 5,  28, 20, 12, 4};
// The first 24 entries lie in 1 to 28 and draw on the c half, the last 24 lie in 29 to 56 and draw
// on d, so the halves must be joined in that order.
constexpr uint8_t kPermutedChoice2[48] = {
    14, 17, 11, 24, 1,  5,  3,  28, 15, 6,  21, 10, 23, 19, 12, 4,  26, 8,  16, 7,  27, 20, 13, 2,
    41, 52, 31, 37, 47, 55, 30, 40, 51, 45, 33, 48, 44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32};
// The rotations add up to 28, the length of a half, so c and d are back at their starting position
// after the last subkey.
constexpr uint8_t kShifts[16] = {1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1};
constexpr uint8_t kSBoxes[8][4][16] = {{{14, 4, 13, 1, 2, 15, 11, 8, 3, 10, 6, 12, 5, 9, 0, 7},
                                        {0, 15, 7, 4, 14, 2, 13, 1, 10, 6, 12, 11, 9, 5, 3, 8},
                                        {4, 1, 14, 8, 13, 6, 2, 11, 15, 12, 9, 7, 3, 10, 5, 0},
                                        {15, 12, 8, 2, 4, 9, 1, 7, 5, 11, 3, 14, 10, 0, 6, 13}},
                                       {{15, 1, 8, 14, 6, 11, 3, 4, 9, 7, 2, 13, 12, 0, 5, 10},
                                        {3, 13, 4, 7, 15, 2, 8, 14, 12, 0, 1, 10, 6, 9, 11, 5},
                                        {0, 14, 7, 11, 10, 4, 13, 1, 5, 8, 12, 6, 9, 3, 2, 15},
                                        {13, 8, 10, 1, 3, 15, 4, 2, 11, 6, 7, 12, 0, 5, 14, 9}},
                                       {{10, 0, 9, 14, 6, 3, 15, 5, 1, 13, 12, 7, 11, 4, 2, 8},
                                        {13, 7, 0, 9, 3, 4, 6, 10, 2, 8, 5, 14, 12, 11, 15, 1},
                                        {13, 6, 4, 9, 8, 15, 3, 0, 11, 1, 2, 12, 5, 10, 14, 7},
                                        {1, 10, 13, 0, 6, 9, 8, 7, 4, 15, 14, 3, 11, 5, 2, 12}},
                                       {{7, 13, 14, 3, 0, 6, 9, 10, 1, 2, 8, 5, 11, 12, 4, 15},
                                        {13, 8, 11, 5, 6, 15, 0, 3, 4, 7, 2, 12, 1, 10, 14, 9},
                                        {10, 6, 9, 0, 12, 11, 7, 13, 15, 1, 3, 14, 5, 2, 8, 4},
                                        {3, 15, 0, 6, 10, 1, 13, 8, 9, 4, 5, 11, 12, 7, 2, 14}},
                                       {{2, 12, 4, 1, 7, 10, 11, 6, 8, 5, 3, 15, 13, 0, 14, 9},
                                        {14, 11, 2, 12, 4, 7, 13, 1, 5, 0, 15, 10, 3, 9, 8, 6},
                                        {4, 2, 1, 11, 10, 13, 7, 8, 15, 9, 12, 5, 6, 3, 0, 14},
                                        {11, 8, 12, 7, 1, 14, 2, 13, 6, 15, 0, 9, 10, 4, 5, 3}},
                                       {{12, 1, 10, 15, 9, 2, 6, 8, 0, 13, 3, 4, 14, 7, 5, 11},
                                        {10, 15, 4, 2, 7, 12, 9, 5, 6, 1, 13, 14, 0, 11, 3, 8},
                                        {9, 14, 15, 5, 2, 8, 12, 3, 7, 0, 4, 10, 1, 13, 11, 6},
                                        {4, 3, 2, 12, 9, 5, 15, 10, 11, 14, 1, 7, 6, 0, 8, 13}},
                                       {{4, 11, 2, 14, 15, 0, 8, 13, 3, 12, 9, 7, 5, 10, 6, 1},
                                        {13, 0, 11, 7, 4, 9, 1, 10, 14, 3, 5, 12, 2, 15, 8, 6},
                                        {1, 4, 11, 13, 12, 3, 7, 14, 10, 15, 6, 8, 0, 5, 9, 2},
                                        {6, 11, 13, 8, 1, 4, 10, 7, 9, 5, 0, 15, 14, 2, 3, 12}},
                                       {{13, 2, 8, 4, 6, 15, 11, 1, 10, 9, 3, 14, 5, 0, 12, 7},
                                        {1, 15, 13, 8, 10, 3, 7, 4, 12, 5, 6, 11, 0, 14, 9, 2},
                                        {7, 11, 4, 1, 9, 12, 14, 2, 0, 6, 10, 13, 15, 3, 5, 8},
                                        {2, 1, 14, 7, 4, 10, 8, 13, 15, 12, 9, 0, 3, 5, 6, 11}}};

// Bit j of a block (1-based, as the tables count) is bit (j-1) mod 8 of byte
// (j-1) div 8; the service counts from the least significant bit, the
// standard from the most significant.
Bits to_bits(const Block& bytes, bool lsb_first) {
  Bits bits(64);
  for (size_t j = 0; j < 64; ++j) {
    // For a byte 0x01 the set bit comes out at index 0 of its eight when counting from the least
    // significant bit, and at index 7 in the standard's numbering.
    unsigned shift = lsb_first ? j % 8 : 7 - j % 8;
    bits[j] = (bytes[j / 8] >> shift) & 1;
  }
  return bits;
}

// Inverse of to_bits when given the same flag. The bytes must start at zero because the bits are
// merged in with OR.
Block from_bits(const Bits& bits, bool lsb_first) {
  Block bytes{};
  for (size_t j = 0; j < 64; ++j) {
    unsigned shift = lsb_first ? j % 8 : 7 - j % 8;
    bytes[j / 8] = static_cast<uint8_t>(bytes[j / 8] | bits[j] << shift);
  }
  return bytes;
}

// The output is as long as the table, so the same routine reorders, drops bits (56 to 48) or
// repeats them (32 to 48). The input must reach at least the largest position in the table, as no
// bounds are checked.
template <size_t N>
Bits permute(const Bits& in, const uint8_t (&table)[N]) {
  Bits out(N);
  for (size_t i = 0; i < N; ++i) out[i] = in[table[i] - 1];
  return out;
}

// Returns the subkeys in enciphering order, keys[0] for the first round; run reads them backwards
// to decipher.
std::vector<Bits> subkeys(const Block& key, bool lsb_first) {
  Bits cd = permute(to_bits(key, lsb_first), kPermutedChoice1);
  Bits c(cd.begin(), cd.begin() + 28), d(cd.begin() + 28, cd.end());
  std::vector<Bits> keys;
  for (uint8_t shift : kShifts) {
    Bits c2(28), d2(28);
    // Rotates each 28-bit half left on its own. The result is carried into the next round, so the
    // rotations accumulate. Separate vectors are needed because the old values are still read
    // while the new ones are written.
    for (size_t i = 0; i < 28; ++i) {
      c2[i] = c[(i + shift) % 28];
      d2[i] = d[(i + shift) % 28];
    }
    c = c2;
    d = d2;
    Bits joined = c;
    joined.insert(joined.end(), d.begin(), d.end());
    keys.push_back(permute(joined, kPermutedChoice2));
  }
  return keys;
}

// The round function: expands the 32-bit half, mixes in the subkey, replaces each six bits by four
// through the S-boxes and permutes the resulting 32 bits.
Bits cipher_function(const Bits& right, const Bits& subkey, bool lsb_sbox_output) {
  Bits x = permute(right, kExpansion);
  for (size_t i = 0; i < 48; ++i) x[i] ^= subkey[i];
  Bits out;
  for (size_t box = 0; box < 8; ++box) {
    const uint8_t* six = &x[6 * box];
    // The outer two bits choose the row and the inner four the column. Bits 1 0 1 1 0 1 give row 3
    // and column 6, which in the first box holds 1; that is appended as 1 0 0 0 for the service
    // and as 0 0 0 1 for the standard.
    unsigned row = six[0] << 1 | six[5];
    unsigned column = six[1] << 3 | six[2] << 2 | six[3] << 1 | six[4];
    unsigned value = kSBoxes[box][row][column];
    for (unsigned k = 0; k < 4; ++k) out.push_back((value >> (lsb_sbox_output ? k : 3 - k)) & 1);
  }
  return permute(out, kPermutation);
}

// Both directions share this path, since the initial and final permutations are the same for each;
// the differences are the subkey order, which half feeds the round function and where the halves
// are exchanged.
Block run(const Block& block, const Block& key, CipherVariant variant, bool decipher) {
  const bool service = variant == CipherVariant::kService;
  std::vector<Bits> keys = subkeys(key, service);
  Bits bits = permute(to_bits(block, service), kIp);
  Bits left(bits.begin(), bits.begin() + 32), right(bits.begin() + 32, bits.end());
  // Without the final exchange, the enciphered block is L16 R16; the
  // standard's is R16 L16. Either way deciphering starts from L16, R16.
  if (decipher && !service) std::swap(left, right);
  for (int round = 0; round < 16; ++round) {
    if (!decipher) {
      // Leaves L(i) = R(i-1) on the left and R(i) = L(i-1) xor f on the right once the halves are
      // swapped.
      Bits f = cipher_function(right, keys[round], service);
      for (size_t i = 0; i < 32; ++i) left[i] ^= f[i];
      std::swap(left, right);
    } else {
      // From L(i), R(i): R(i-1) = L(i), L(i-1) = R(i) xor f(L(i), K(i)).
      Bits f = cipher_function(left, keys[15 - round], service);
      for (size_t i = 0; i < 32; ++i) right[i] ^= f[i];
      std::swap(left, right);
    }
  }
  Bits joined;
  // The loop ends with L16, R16 when enciphering, and the standard wants them exchanged.
  // Deciphering ends with L0, R0, already in the order the final permutation needs.
  if (!decipher && !service) std::swap(left, right);
  joined = left;
  joined.insert(joined.end(), right.begin(), right.end());
  return from_bits(permute(joined, kIpInverse), service);
}

// Takes digits of either case, though encipher_password writes upper case. The -1 lets the caller
// tell a bad character from a digit.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

Block encipher_block(const Block& block, const Block& key, CipherVariant variant) {
  return run(block, key, variant, false);
}

Block decipher_block(const Block& block, const Block& key, CipherVariant variant) {
  return run(block, key, variant, true);
}

// Each started block of 8 bytes gives 16 hex digits. A 9-byte password makes two blocks, the
// second with one password byte and seven zeros, and so 32 digits.
std::string encipher_password(const std::string& password, const Block& key) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string hex;
  for (size_t at = 0; at < password.size(); at += 8) {
    Block block{};
    for (size_t i = 0; i < 8 && at + i < password.size(); ++i)
      block[i] = static_cast<uint8_t>(password[at + i]);
    for (uint8_t b : encipher_block(block, key, CipherVariant::kService)) {
      hex.push_back(kDigits[b >> 4]);
      hex.push_back(kDigits[b & 15]);
    }
  }
  return hex;
}

std::optional<std::string> decipher_password(const std::string& hex, const Block& key) {
  // Whole blocks of 16 digits keep the pair indexing below inside the text. An empty text passes
  // and gives an empty password.
  if (hex.size() % 16 != 0) return std::nullopt;
  std::string password;
  for (size_t at = 0; at < hex.size(); at += 16) {
    Block block{};
    for (size_t i = 0; i < 8; ++i) {
      int high = hex_value(hex[at + 2 * i]), low = hex_value(hex[at + 2 * i + 1]);
      if (high < 0 || low < 0) return std::nullopt;
      block[i] = static_cast<uint8_t>(high << 4 | low);
    }
    for (uint8_t b : decipher_block(block, key, CipherVariant::kService))
      password.push_back(static_cast<char>(b));
  }
  while (!password.empty() && password.back() == '\0') password.pop_back();
  return password;
}

}  // namespace sms_sim::wire
