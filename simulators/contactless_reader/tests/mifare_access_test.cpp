// The card's access-condition table and the trailer's access bytes.
#include "contactless_reader_sim/mifare_access.h"

#include <gtest/gtest.h>

namespace {

using namespace contactless_sim;

TEST(AccessBytes, EncodeAsTheCardLaysThemOut) {
  struct Case {
    AccessConditions conditions;
    std::array<uint8_t, 3> bytes;
  };
  const Case cases[] = {
      {{0, 0, 0, 1}, {0xFF, 0x07, 0x80}},  // transport
      {{0, 0, 0, 0}, {0xFF, 0x0F, 0x00}},
      {{4, 0, 0, 0}, {0xFE, 0x1F, 0x00}},  // C1 of block 0
      {{2, 0, 0, 0}, {0xEF, 0x0F, 0x01}},  // C2 of block 0
      {{1, 0, 0, 0}, {0xFF, 0x0E, 0x10}},  // C3 of block 0
      {{6, 6, 1, 3}, {0x4C, 0x33, 0xCB}},
      {{4, 4, 4, 3}, {0x78, 0x77, 0x88}},  // data read AB write B; trailer by key B
      {{7, 7, 7, 7}, {0x00, 0xF0, 0xFF}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(encode_access_bytes(c.conditions), c.bytes);
    const auto decoded = decode_access_bytes(c.bytes[0], c.bytes[1], c.bytes[2]);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, c.conditions);
  }
}

TEST(AccessBytes, AnyBitThatDisagreesWithItsCopyIsRejected) {
  const auto good = encode_access_bytes({0, 0, 0, 1});
  for (int byte = 0; byte < 3; ++byte) {
    for (int bit = 0; bit < 8; ++bit) {
      auto bad = good;
      bad[byte] ^= static_cast<uint8_t>(1 << bit);
      EXPECT_FALSE(decode_access_bytes(bad[0], bad[1], bad[2]))
          << "byte " << byte << " bit " << bit;
    }
  }
}

// The whole grid: for each condition, what key A and key B may do.
// Letters: 'A' key A only, 'B' key B only, 'X' both, '-' neither.
TEST(AccessTable, DataBlocks) {
  // read, write, increment, decrement/transfer/restore
  const char* const rows[8] = {"XXXX", "X--X", "X---", "BB--", "XB--", "B---", "XBBX", "----"};
  const DataOperation ops[] = {DataOperation::read, DataOperation::write, DataOperation::increment,
                               DataOperation::decrement_transfer_restore};
  for (uint8_t condition = 0; condition < 8; ++condition) {
    for (int op = 0; op < 4; ++op) {
      const char who = rows[condition][op];
      SCOPED_TRACE(testing::Message() << "condition " << int(condition) << " op " << op);
      EXPECT_EQ(data_block_allows(condition, ops[op], KeyType::a), who == 'A' || who == 'X');
      EXPECT_EQ(data_block_allows(condition, ops[op], KeyType::b), who == 'B' || who == 'X');
    }
  }
}

TEST(AccessTable, Trailers) {
  // write key A, read access bits, write access bits, read key B, write key B
  const char* const rows[8] = {"AA-AA", "AAAAA", "-A-A-", "BXB-B",
                               "BX--B", "-XB--", "-X---", "-X---"};
  for (uint8_t condition = 0; condition < 8; ++condition) {
    for (KeyType key : {KeyType::a, KeyType::b}) {
      const TrailerRights r = trailer_rights(condition, key);
      const bool got[5] = {r.write_key_a, r.read_access_bits, r.write_access_bits, r.read_key_b,
                           r.write_key_b};
      for (int i = 0; i < 5; ++i) {
        const char who = rows[condition][i];
        const bool expected = who == 'X' || who == (key == KeyType::a ? 'A' : 'B');
        EXPECT_EQ(got[i], expected) << "condition " << int(condition) << " right " << i << " key "
                                    << (key == KeyType::a ? 'A' : 'B');
      }
    }
    // Key B serves only where it cannot be read.
    EXPECT_EQ(key_b_serves(condition), rows[condition][3] == '-') << int(condition);
  }
}

}  // namespace
