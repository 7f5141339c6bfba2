// The simulator's password cipher. Its tables are checked in standard mode
// against the worked example of the DES standard; the service's variant
// against vectors from sms_client/tests/derive_cipher_vectors.py (an
// independent implementation on bit lists, itself checked against openssl).
#include <gtest/gtest.h>

#include "wire/password_cipher.h"

namespace sms_sim::wire {
namespace {

Block block_of(uint64_t value) {
  Block block{};
  for (int i = 0; i < 8; ++i) block[i] = static_cast<uint8_t>(value >> (56 - 8 * i));
  return block;
}

const Block kDemoKey{'d', 'e', 'm', 'o', 0, 0, 0, 0};

TEST(SimPasswordCipher, BlockCipherMatchesTheKnownAnswers) {
  struct Case {
    const char* name;
    CipherVariant variant;
    uint64_t key, plain, cipher;
  };
  const Case cases[] = {
      {"standard worked example", CipherVariant::kStandard, 0x133457799BBCDFF1, 0x0123456789ABCDEF,
       0x85E813540F0AB405},
      {"service variant", CipherVariant::kService, 0x0123456789ABCDEF, 0x4E6F772069732074,
       0x4423CFFD32B387F3},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(encipher_block(block_of(c.plain), block_of(c.key), c.variant), block_of(c.cipher))
        << c.name;
    EXPECT_EQ(decipher_block(block_of(c.cipher), block_of(c.key), c.variant), block_of(c.plain))
        << c.name;
  }
}

TEST(SimPasswordCipher, PasswordsUnderTheUserNameKey) {
  struct Case {
    std::string password;
    const char* hex;
  };
  const Case cases[] = {
      {"", ""},  // no block: the field stays empty
      {"secret", "5532557DF8B1259B"},
      {"12345678", "265E35403F825C64"},  // exactly one block
      {"123456789", "265E35403F825C64B434D969F8136877"},
      {std::string(24, 'A'), "CB8E9995FB32CFC4CB8E9995FB32CFC4CB8E9995FB32CFC4"},
      // Trailing zero bytes are the padding: they encipher alike.
      {std::string("secret\0\0", 8), "5532557DF8B1259B"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(encipher_password(c.password, kDemoKey), c.hex) << c.password;
    auto back = decipher_password(c.hex, kDemoKey);
    ASSERT_TRUE(back) << c.password;
    EXPECT_EQ(*back, c.password.substr(0, c.password.find('\0'))) << c.password;
  }
}

TEST(SimPasswordCipher, DeciphersLowerCaseHexAndRefusesWhatIsNotWholeBlocks) {
  EXPECT_EQ(decipher_password("5532557df8b1259b", kDemoKey), "secret");
  for (const char* bad : {"5532557DF8B1259", "5532557DF8B1259B00", "5532557DF8B1259G", "Z"})
    EXPECT_FALSE(decipher_password(bad, kDemoKey)) << bad;
}

}  // namespace
}  // namespace sms_sim::wire
