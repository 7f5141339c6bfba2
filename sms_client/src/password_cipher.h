// The cipher that protects passwords in login and password-change requests.
//
// The block cipher is the DES construction (initial permutation, sixteen
// Feistel rounds with expansion, the eight S-boxes and permutation P, the
// key schedule with PC-1/PC-2, final permutation) with three differences in
// bit handling that the service relies on:
//   1. bit j (1..64, as the tables count) of a block or key is bit (j-1)%8 of
//      byte (j-1)/8 counted from the least significant bit;
//   2. each S-box's 4-bit output is placed least significant bit first;
//   3. the halves are not exchanged before the final permutation.
// A standard DES implementation therefore does not interoperate with it.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace parleto {

using CipherBlock = std::array<uint8_t, 8>;

CipherBlock encipher_block(const CipherBlock& block, const CipherBlock& key);

// Zero-pads `password` to a multiple of 8 bytes, enciphers each block under
// `key` (electronic code book) and returns the result as uppercase hex.
// An empty password gives an empty text.
std::string encipher_password(const std::string& password, const CipherBlock& key);

}  // namespace parleto
