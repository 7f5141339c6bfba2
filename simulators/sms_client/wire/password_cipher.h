// The cipher that protects passwords in login and password-change requests:
// the DES construction (FIPS 46-3 tables) with three differences in bit
// handling that the service uses: bits are numbered from the least
// significant bit of each byte, each S-box's 4-bit output is placed least
// significant bit first, and the halves are not exchanged before the final
// permutation. Passwords are zero-padded to whole 8-byte blocks, each block
// enciphered on its own (ECB) under the first 8 bytes of the request's
// user-name field, and written as uppercase hex.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace sms_sim::wire {

using Block = std::array<uint8_t, 8>;

// kStandard is plain DES; it exists so that the tables can be checked
// against the standard's worked example.
enum class CipherVariant { kService, kStandard };

Block encipher_block(const Block& block, const Block& key, CipherVariant variant);
Block decipher_block(const Block& block, const Block& key, CipherVariant variant);

// The uppercase hex text of a password (empty for an empty password).
std::string encipher_password(const std::string& password, const Block& key);
// The password a hex text stands for, its zero padding removed; nothing when
// the text is not whole blocks of hex digits.
std::optional<std::string> decipher_password(const std::string& hex, const Block& key);

}  // namespace sms_sim::wire
