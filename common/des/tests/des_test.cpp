/*
 * Checks the DES code in three ways: against fixed published answers, against OpenSSL on random
 * keys and lengths, and against properties such as ignored parity bits, zero fill and in-place
 * use. Small helpers turn hex into blocks and run one block under a fresh key schedule, so the
 * single-block results can also serve as the reference for the ECB tests. The macro has to come
 * before the OpenSSL header, which otherwise marks the DES calls as deprecated.
 */
#define OPENSSL_SUPPRESS_DEPRECATED
#include "des/des.h"

#include <gtest/gtest.h>
#include <openssl/des.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using Block = std::array<uint8_t, 8>;

// Expects at least 16 hex digits, two per byte, so "1334..." starts with 0x13, 0x34. A shorter
// string would be read past its end.
Block block_from_hex(const char* hex) {
  Block b{};
  for (size_t i = 0; i < 8; ++i)
    b[i] = static_cast<uint8_t>(std::stoul(std::string(hex + 2 * i, 2), nullptr, 16));
  return b;
}

Block run_block(const Block& key, des::Direction direction, const Block& in) {
  Block out{};
  des::process_block(des::make_key_schedule(key.data()), direction, in.data(), out.data());
  return out;
}

struct KnownAnswer {
  const char* key;
  const char* plain;
  const char* cipher;
};

// FIPS 46-3 worked example, FIPS 81 ECB example ("Now is the time for all "),
// and SP 800-17 variable-plaintext and variable-key values.
const KnownAnswer kKnownAnswers[] = {
    {"133457799BBCDFF1", "0123456789ABCDEF", "85E813540F0AB405"},
    {"0123456789ABCDEF", "4E6F772069732074", "3FA40E8A984D4815"},
    {"0123456789ABCDEF", "68652074696D6520", "6A271787AB8883F9"},
    {"0123456789ABCDEF", "666F7220616C6C20", "893D51EC4B563B53"},
    {"0101010101010101", "8000000000000000", "95F8A5E5DD31D900"},
    {"0101010101010101", "4000000000000000", "DD7F121CA5015619"},
    {"8001010101010101", "0000000000000000", "95A8D72813DAA94D"},
};

TEST(DesBlock, KnownAnswersBothDirections) {
  for (const auto& kat : kKnownAnswers) {
    // Names the key and plaintext in a failure message, since all the vectors share the same two
    // checks.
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
  // Flips the lowest bit of each byte, for example 0x13 to 0x12, leaving the 56 bits that DES uses
  // unchanged.
  for (auto& byte : flipped) byte ^= 0x01;
  Block plain = block_from_hex("0123456789ABCDEF");
  EXPECT_EQ(run_block(flipped, des::Direction::encrypt, plain),
            run_block(key, des::Direction::encrypt, plain));
}

TEST(DesEcb, MatchesOpenSslForRandomKeysAndData) {
  // The fixed seed gives the same sequence on each run, so a reported trial number can be
  // reproduced.
  std::mt19937 random(20261215);
  for (int trial = 0; trial < 200; ++trial) {
    Block key;
    for (auto& byte : key) byte = static_cast<uint8_t>(random());
    // Lengths run from 0 to 69, which covers empty input, whole blocks and partial last blocks.
    size_t length = random() % 70;
    std::vector<uint8_t> data(length);
    for (auto& byte : data) byte = static_cast<uint8_t>(random());

    // OpenSSL's call takes whole blocks, so the zero fill is done here by hand, independently of
    // the code under test.
    std::vector<uint8_t> padded(des::padded_length(length), 0);
    if (length > 0) std::copy(data.begin(), data.end(), padded.begin());
    DES_cblock oracle_key;
    std::memcpy(oracle_key, key.data(), 8);
    DES_key_schedule oracle_schedule;
    // The unchecked variant accepts random keys, which seldom have the odd parity that the
    // checking variant demands.
    DES_set_key_unchecked(&oracle_key, &oracle_schedule);
    std::vector<uint8_t> expected(padded.size());
    for (size_t i = 0; i < padded.size(); i += 8) {
      DES_ecb_encrypt(reinterpret_cast<const_DES_cblock*>(padded.data() + i),
                      reinterpret_cast<DES_cblock*>(expected.data() + i), &oracle_schedule,
                      DES_ENCRYPT);
    }

    // Eight spare bytes hold 0xEE, so a write beyond the rounded-up length shows in the first of
    // them.
    std::vector<uint8_t> enciphered(padded.size() + 8, 0xEE);
    ASSERT_EQ(des::ecb(key.data(), des::Direction::encrypt, data.data(), length, enciphered.data()),
              padded.size());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), enciphered.begin()))
        << "trial " << trial;
    EXPECT_EQ(enciphered[padded.size()], 0xEE) << "wrote past the rounded-up length";

    std::vector<uint8_t> deciphered(padded.size());
    des::ecb(key.data(), des::Direction::decrypt, enciphered.data(), padded.size(),
             deciphered.data());
    // Deciphering restores the zero fill too, because ECB output does not record the original
    // length.
    EXPECT_EQ(deciphered, padded) << "trial " << trial;
  }
}

TEST(DesEcb, FillsTheLastBlockWithZerosAndWorksInPlace) {
  Block key = block_from_hex("0123456789ABCDEF");
  // Holds 16 bytes although only 10 are input, because the in-place run below writes two full
  // blocks.
  uint8_t data[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  uint8_t out[16];
  ASSERT_EQ(des::ecb(key.data(), des::Direction::encrypt, data, 10, out), 16u);
  Block tail{9, 10, 0, 0, 0, 0, 0, 0};
  Block second = run_block(key, des::Direction::encrypt, tail);
  EXPECT_TRUE(std::equal(second.begin(), second.end(), out + 8));

  // Runs last, since it overwrites the plaintext that the separate-buffer run needed.
  des::ecb(key.data(), des::Direction::encrypt, data, 10, data);  // same buffer
  EXPECT_EQ(0, std::memcmp(data, out, 16));
}

TEST(DesEcb, EmptyInputWritesNothing) {
  Block key{};
  uint8_t out[8] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
  // A null input is fine at length 0 because the block loop never runs.
  EXPECT_EQ(des::ecb(key.data(), des::Direction::encrypt, nullptr, 0, out), 0u);
  EXPECT_EQ(out[0], 0xEE);
}

}  // namespace
