// DES and the hex helpers through the library's exports.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <gtest/gtest.h>
#include <openssl/des.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "ferrund.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The 24 characters make exactly three blocks, each encrypted on its own under the same key (ECB),
// so no padding is involved. The length passed leaves out the string's terminating zero.
TEST(RfCipher, KnownAnswersOfFips46And81) {
  const uint8_t key[8] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
  const char plain[] = "Now is the time for all ";
  const Bytes expected{0x3F, 0xA4, 0x0E, 0x8A, 0x98, 0x4D, 0x48, 0x15, 0x6A, 0x27, 0x17, 0x87,
                       0xAB, 0x88, 0x83, 0xF9, 0x89, 0x3D, 0x51, 0xEC, 0x4B, 0x56, 0x3B, 0x53};
  Bytes out(24);
  EXPECT_EQ(rf_encrypt(key, reinterpret_cast<const uint8_t*>(plain), 24, out.data()), FERRUND_OK);
  EXPECT_EQ(out, expected);
  Bytes back(24);
  EXPECT_EQ(rf_decrypt(key, out.data(), 24, back.data()), FERRUND_OK);
  EXPECT_EQ(std::string(back.begin(), back.end()), plain);

  const uint8_t worked_key[8] = {0x13, 0x34, 0x57, 0x79, 0x9B, 0xBC, 0xDF, 0xF1};
  const uint8_t worked_plain[8] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
  // This rewrites only the first 8 bytes of out; the other 16 still hold the earlier ciphertext,
  // hence the slice in the comparison.
  rf_encrypt(worked_key, worked_plain, 8, out.data());
  EXPECT_EQ(Bytes(out.begin(), out.begin() + 8),
            (Bytes{0x85, 0xE8, 0x13, 0x54, 0x0F, 0x0A, 0xB4, 0x05}));
}

// Ten bytes round up to two blocks, so the caller's output buffer must hold 16 bytes although the
// length passed is 10.
TEST(RfCipher, ZeroFillOfTheLastBlockAndEmptyInput) {
  const uint8_t key[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  const Bytes data{0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  Bytes out(17, 0xEE);
  ASSERT_EQ(rf_encrypt(key, data.data(), 10, out.data()), FERRUND_OK);
  EXPECT_EQ(out[16], 0xEE) << "wrote past 16 bytes";
  // Blocks don't depend on one another, so encrypting 8, 9 and six zeros separately must give the
  // second block of the longer call.
  const uint8_t last_block[8] = {8, 9, 0, 0, 0, 0, 0, 0};
  uint8_t expected_last[8];
  rf_encrypt(key, last_block, 8, expected_last);
  EXPECT_EQ(Bytes(out.begin() + 8, out.begin() + 16), Bytes(expected_last, expected_last + 8));

  // The fill is not removed on decryption: the caller gets 16 bytes back and has to remember that
  // only 10 were data.
  Bytes back(16);
  rf_decrypt(key, out.data(), 16, back.data());
  Bytes filled = data;
  filled.resize(16, 0);
  EXPECT_EQ(back, filled);

  uint8_t untouched = 0xEE;
  EXPECT_EQ(rf_encrypt(key, data.data(), 0, &untouched), FERRUND_OK);
  EXPECT_EQ(untouched, 0xEE);
}

TEST(RfCipher, MatchesOpenSslOnRandomKeysAndData) {
  // The fixed seed repeats the same keys and lengths on every run, so a reported trial number can
  // be reproduced.
  std::mt19937 random(4601);
  for (int trial = 0; trial < 100; ++trial) {
    uint8_t key[8];
    for (auto& b : key) b = static_cast<uint8_t>(random());
    const size_t length = 1 + random() % 300;
    Bytes data(length);
    for (auto& b : data) b = static_cast<uint8_t>(random());
    // Rounds up to whole blocks: length 10 gives 17 / 8 * 8 = 16, while length 16 stays 16.
    const size_t padded = (length + 7) / 8 * 8;

    DES_cblock oracle_key;
    std::memcpy(oracle_key, key, 8);
    DES_key_schedule schedule;
    // Random keys rarely have correct DES parity bits; the unchecked call takes them as they are.
    DES_set_key_unchecked(&oracle_key, &schedule);
    Bytes input = data;
    input.resize(padded, 0);
    Bytes expected(padded);
    for (size_t i = 0; i < padded; i += 8) {
      DES_ecb_encrypt(reinterpret_cast<const_DES_cblock*>(input.data() + i),
                      reinterpret_cast<DES_cblock*>(expected.data() + i), &schedule, DES_ENCRYPT);
    }
    Bytes out(padded);
    rf_encrypt(key, data.data(), static_cast<uint16_t>(length), out.data());
    EXPECT_EQ(out, expected) << "trial " << trial;
    Bytes back(padded);
    // Decryption is given the padded length, not the original one, and must return the zero-filled
    // input.
    rf_decrypt(key, out.data(), static_cast<uint16_t>(padded), back.data());
    EXPECT_EQ(back, input) << "trial " << trial;
  }
}

TEST(HexHelpers, BytesToText) {
  const uint8_t bytes[] = {0x0A, 0xF5, 0x00, 0x9C};
  char text[10];
  std::memset(text, '#', sizeof text);
  EXPECT_EQ(hex_a(bytes, text, 2), FERRUND_OK);
  EXPECT_EQ(std::string(text), "0AF5");
  // Two bytes give four digits and a terminator at index 4, so index 5 is the first that must stay
  // as filled.
  EXPECT_EQ(text[5], '#');
  EXPECT_EQ(hex_a(bytes, text, 4), FERRUND_OK);
  EXPECT_EQ(std::string(text), "0AF5009C");
  // A count of zero still terminates the text, which clears the string left by the previous call.
  EXPECT_EQ(hex_a(bytes, text, 0), FERRUND_OK);
  EXPECT_EQ(text[0], '\0');
}

// The count is in characters, not bytes. On success one zero byte follows the converted ones, so
// the buffer needs count / 2 + 1 bytes: "abcdef" fills all four. On failure that zero is not
// written.
TEST(HexHelpers, TextToBytes) {
  struct Case {
    const char* text;
    uint8_t count;
    StatusCode result;
    Bytes out;  // the output buffer afterwards (4 bytes, prefilled 0xEE)
  };
  const Case cases[] = {
      {"0a1F", 4, 0, {0x0A, 0x1F, 0x00, 0xEE}},
      {"0G", 2, -1, {0xEE, 0xEE, 0xEE, 0xEE}},
      {"FFx0", 4, -1, {0xFF, 0xEE, 0xEE, 0xEE}},  // bytes before the bad pair stay
      {"abcdef", 6, 0, {0xAB, 0xCD, 0xEF, 0x00}},
      {"12", 0, 0, {0x00, 0xEE, 0xEE, 0xEE}},
      // An odd count would need the character after it; refused without reading it.
      {"123", 3, -1, {0x12, 0xEE, 0xEE, 0xEE}},
  };
  for (const auto& c : cases) {
    Bytes out(4, 0xEE);
    EXPECT_EQ(a_hex(c.text, out.data(), c.count), c.result) << c.text;
    EXPECT_EQ(out, c.out) << c.text;
  }
}

}  // namespace
