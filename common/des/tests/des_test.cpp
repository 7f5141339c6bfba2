/*
 * Checks the DES code against fixed known answers, against OpenSSL on random keys and data, and at
 * the edges of the zero-fill rule. run_block takes the single-block path with a fresh schedule,
 * and the fill test uses its result as the expected value for ecb's last block. The parity and
 * fill tests compare the library with itself, so agreement with the standard rests on the known
 * answers and the oracle.
 */
#include "des/des.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "known_answers.h"
#include "openssl_oracle.h"

namespace {

using des_test::Block;
using des_test::block_from_hex;

Block run_block(const Block& key, des::Direction direction, const Block& in) {
  Block out{};
  des::process_block(des::make_key_schedule(key.data()), direction, in.data(), out.data());
  return out;
}

TEST(DesBlock, KnownAnswersBothDirections) {
  for (const auto& kat : des_test::kKnownAnswers) {
    // Names the key and plaintext in a failure message, since all known answers share these two
    // expectations.
    SCOPED_TRACE(kat.key + std::string(" / ") + kat.plain);
    Block key = block_from_hex(kat.key);
    EXPECT_EQ(run_block(key, des::Direction::encrypt, block_from_hex(kat.plain)),
              block_from_hex(kat.cipher));
    EXPECT_EQ(run_block(key, des::Direction::decrypt, block_from_hex(kat.cipher)),
              block_from_hex(kat.plain));
  }
}

TEST(DesBlock, ParityBitsOfTheKeyAreIgnored) {
  Block key = block_from_hex("133457799BBCDFF1");
  Block flipped = key;
  // Flips the lowest bit of all eight bytes, 0x13 becoming 0x12, so a single parity bit leaking
  // into the schedule would change the result.
  for (auto& byte : flipped) byte ^= 0x01;
  Block plain = block_from_hex("0123456789ABCDEF");
  EXPECT_EQ(run_block(flipped, des::Direction::encrypt, plain),
            run_block(key, des::Direction::encrypt, plain));
}

// Random keys and data in both directions: deciphering is checked on random
// input against the oracle, not only as the inverse of enciphering, so a
// fault the two directions share cannot cancel out.
TEST(DesEcb, MatchesOpenSslForRandomKeysAndData) {
  // The fixed seed repeats the same trials on each run, so a reported trial number can be
  // reproduced.
  std::mt19937 random(20261215);
  for (int trial = 0; trial < 400; ++trial) {
    Block key;
    for (auto& byte : key) byte = static_cast<uint8_t>(random());
    // Lengths of 0 to 69 cover empty input, whole blocks and partly filled last blocks.
    const size_t length = random() % 70;
    std::vector<uint8_t> data(length);
    for (auto& byte : data) byte = static_cast<uint8_t>(random());
    const bool encrypt = trial % 2 == 0;
    const auto direction = encrypt ? des::Direction::encrypt : des::Direction::decrypt;

    const std::vector<uint8_t> expected =
        des_test::openssl_ecb(key.data(), encrypt, data.data(), length);
    // Eight guard bytes follow the expected output. For a length of 13 the output is 16 bytes, and
    // out[16] must still hold 0xEE.
    std::vector<uint8_t> out(expected.size() + 8, 0xEE);
    ASSERT_EQ(des::ecb(key.data(), direction, data.data(), length, out.data()), expected.size());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), out.begin()))
        << "trial " << trial << (encrypt ? " encrypt" : " decrypt") << " length " << length;
    EXPECT_EQ(out[expected.size()], 0xEE) << "wrote past the rounded-up length";

    // A schedule made once gives what the key gives.
    std::vector<uint8_t> again(expected.size());
    des::ecb(des::make_key_schedule(key.data()), direction, data.data(), length, again.data());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), again.begin())) << "trial " << trial;
  }
}

TEST(DesEcb, FillsTheLastBlockWithZerosAndWorksInPlace) {
  Block key = block_from_hex("0123456789ABCDEF");
  // The six values not listed are zero. The array has room for 16 bytes because the in-place call
  // on 10 bytes writes the full rounded-up length.
  uint8_t data[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  uint8_t out[16];
  ASSERT_EQ(des::ecb(key.data(), des::Direction::encrypt, data, 10, out), 16u);
  // Blocks are not chained, so the second output block must equal this filled-up tail enciphered
  // alone.
  Block tail{9, 10, 0, 0, 0, 0, 0, 0};
  Block second = run_block(key, des::Direction::encrypt, tail);
  EXPECT_TRUE(std::equal(second.begin(), second.end(), out + 8));

  des::ecb(key.data(), des::Direction::encrypt, data, 10, data);  // same buffer
  EXPECT_EQ(0, std::memcmp(data, out, 16));
  // Deciphering takes all 16 bytes, as the last cipher block is needed whole. The fill zeros stay
  // in the result, so the comparison covers them too.
  des::ecb(key.data(), des::Direction::decrypt, data, 16, data);
  const uint8_t back[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  EXPECT_EQ(0, std::memcmp(data, back, 16));
}

TEST(DesEcb, EmptyInputWritesNothing) {
  Block key{};
  uint8_t out[8] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
  // With length 0 no input byte is read, so a null `in` is accepted, while the key must still be
  // valid.
  EXPECT_EQ(des::ecb(key.data(), des::Direction::encrypt, nullptr, 0, out), 0u);
  EXPECT_EQ(out[0], 0xEE);
}

}  // namespace
