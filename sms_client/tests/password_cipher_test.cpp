// The password cipher. The vectors come from derive_cipher_vectors.py, an
// independent bit-list implementation whose standard-DES mode is checked
// against the FIPS worked example and openssl before it prints anything.
#include "password_cipher.h"

#include <gtest/gtest.h>

#include "text_rules.h"

namespace parleto {
namespace {

const CipherBlock kDemoKey = {'d', 'e', 'm', 'o', 0, 0, 0, 0};

TEST(PasswordCipher, MatchesIndependentlyDerivedVectors) {
  struct Case {
    std::string password;
    const char* cipher;
  };
  const Case cases[] = {
      {"secret", "5532557DF8B1259B"},
      {"12345678", "265E35403F825C64"},
      {"123456789", "265E35403F825C64B434D969F8136877"},
      {std::string(24, 'A'), "CB8E9995FB32CFC4CB8E9995FB32CFC4CB8E9995FB32CFC4"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(encipher_password(c.password, kDemoKey), c.cipher) << c.password;
}

TEST(PasswordCipher, BlockVectorDiffersFromStandardDes) {
  // Standard DES of this block under this key is 3FA40E8A984D4815; the
  // service's variant gives another value.
  CipherBlock key = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
  CipherBlock block = {0x4E, 0x6F, 0x77, 0x20, 0x69, 0x73, 0x20, 0x74};
  CipherBlock out = encipher_block(block, key);
  EXPECT_EQ(hex_encode(out.data(), out.size()), "4423CFFD32B387F3");
}

TEST(PasswordCipher, BlockCountFollowsPasswordLength) {
  EXPECT_EQ(encipher_password("", kDemoKey), "");
  EXPECT_EQ(encipher_password("12345678", kDemoKey).size(), 16u);
  EXPECT_EQ(encipher_password("123456789", kDemoKey).size(), 32u);
  EXPECT_EQ(encipher_password(std::string(24, 'x'), kDemoKey).size(), 48u);
}

TEST(PasswordCipher, TrailingZeroBytesEncipherAlike) {
  std::string with_zeros("abc\0\0", 5);
  EXPECT_EQ(encipher_password("abc", kDemoKey), encipher_password(with_zeros, kDemoKey));
  EXPECT_EQ(encipher_password("abcdefgh", kDemoKey),
            encipher_password(std::string("abcdefgh\0", 9), kDemoKey).substr(0, 16));
}

TEST(PasswordCipher, KeyParityBitsAreIgnored) {
  // The key bits left out by PC-1 are the most significant bits of the key
  // bytes in this bit numbering.
  CipherBlock high_bits_set = kDemoKey;
  for (auto& byte : high_bits_set) byte ^= 0x80;
  EXPECT_EQ(encipher_password("secret", high_bits_set), encipher_password("secret", kDemoKey));
  CipherBlock low_bit_flipped = kDemoKey;
  low_bit_flipped[0] ^= 0x01;
  EXPECT_NE(encipher_password("secret", low_bit_flipped), encipher_password("secret", kDemoKey));
}

}  // namespace
}  // namespace parleto
