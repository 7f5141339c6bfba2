// Block layouts the card functions build and check, the key-load code
// tables and the masked trace of key frames: pure parts, no reader.
#include "card_blocks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "contactless_reader_sim/mifare_access.h"
#include "key_load_codes.h"
#include "wire_trace.h"

namespace {

using Bytes = std::vector<uint8_t>;
using ferrund::Block;

// Copies a fixed-size block into a vector, so that EXPECT_EQ can compare it with a braced list of
// bytes and prints the whole block when they differ.
Bytes bytes_of(const Block& block) {
  return Bytes(block.begin(), block.end());
}

// 100 is 0x64, stored low byte first; bytes 4-7 hold its complement (0x64 gives 0x9B, 0x00 gives
// 0xFF) and bytes 8-11 the value again. The address 5 then alternates with its complement 0xFA.
TEST(ValueBlock, LayoutOfValueAndAddress) {
  EXPECT_EQ(bytes_of(ferrund::value_block(100, 5)),
            (Bytes{0x64, 0x00, 0x00, 0x00, 0x9B, 0xFF, 0xFF, 0xFF, 0x64, 0x00, 0x00, 0x00, 0x05,
                   0xFA, 0x05, 0xFA}));
  // The round trip shows only that building and reading agree with each other; the byte order
  // itself is pinned by the literal block above.
  EXPECT_EQ(ferrund::value_of_block(ferrund::value_block(0x12345678, 9).data()), 0x12345678u);
}

// Spoils one byte at a time. Bytes 0-3 must equal bytes 8-11 and the address bytes 12-15 must
// agree, but a wrong complement in bytes 4-7 is tolerated, so a reader of values must not start to
// reject it.
TEST(ValueBlock, FormatCheckLooksAtCopiesAndAddressesOnly) {
  struct Case {
    const char* what;
    size_t byte;
    bool still_value;
  };
  const Case cases[] = {
      {"complement byte 5 wrong", 5, true},         {"second copy byte 9 differs", 9, false},
      {"first copy byte 0 differs", 0, false},      {"address byte 14 differs", 14, false},
      {"address complement 15 differs", 15, false}, {"address byte 12 differs", 12, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Block block = ferrund::value_block(77, 5);
    // Flipping one bit changes the byte whatever it held: byte 9 goes from 0x00 to 0x01 while its
    // partner, byte 1, stays 0x00.
    block[c.byte] ^= 0x01;
    EXPECT_EQ(ferrund::value_of_block(block.data()).has_value(), c.still_value);
  }
}

// A short copy is four bytes: the value low byte first, then the complement of both bytes, so
// 0x1234 gives 34 12 CB ED. The 0xFF filler can't pass for a copy, since 0xFF is not its own
// complement.
TEST(ShortValue, CopiesInBlockFour) {
  const Block block = ferrund::short_value_block(0x1234);
  EXPECT_EQ(bytes_of(block), (Bytes{0x34, 0x12, 0xCB, 0xED, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(ferrund::valid_short_copy(block.data()), 0);

  // Copy 0 spoilt, copy 1 valid; then neither.
  Block second = block;
  // Byte 2 should be 0xCB, the complement of 0x34; with 0x00 there copy 0 fails and the search has
  // to go on to bytes 4-7.
  second[2] = 0x00;
  // 0x4321 as copy 1: 21 43, then the complements DE BC.
  second[4] = 0x21;
  second[5] = 0x43;
  second[6] = 0xDE;
  second[7] = 0xBC;
  ASSERT_EQ(ferrund::valid_short_copy(second.data()), 1);
  EXPECT_EQ(ferrund::short_copy_value(second.data(), 1), 0x4321);
  // Only the high byte's complement is spoilt; 21 and DE still match, so a check of the low byte
  // alone would wrongly accept the copy.
  second[7] = 0x00;
  EXPECT_FALSE(ferrund::valid_short_copy(second.data()).has_value());
}

// Only the trailer's lowest condition bit is set. Its plain copy is the top bit of 0x80, its
// inverted copy the cleared bit 3 of 0x07, and 0xFF holds the inverted copies of bits that are all
// zero. The byte 0x69 is stored as given.
TEST(Trailer, TransportConfigurationBytes) {
  const uint8_t key_a[6] = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5};
  const uint8_t key_b[6] = {0xB0, 0xB1, 0xB2, 0xB3, 0xB4, 0xB5};
  EXPECT_EQ(bytes_of(ferrund::trailer_block(key_a, 0, 0, 0, 1, 0x69, key_b)),
            (Bytes{0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xFF, 0x07, 0x80, 0x69, 0xB0, 0xB1, 0xB2,
                   0xB3, 0xB4, 0xB5}));
  // Only the low three bits of each condition count.
  EXPECT_EQ(ferrund::access_bytes(8, 8, 8, 9), ferrund::access_bytes(0, 0, 0, 1));
}

// Every combination of the four conditions, read back by the simulated
// card's decoder, which is written apart from the library.
TEST(Trailer, EveryConditionCombinationDecodesOnTheCard) {
  // Each condition takes three bits of the counter, 4096 combinations in all: combo 512 is 1
  // shifted left by 9, so it gives conditions 0, 0, 0, 1.
  for (int combo = 0; combo < 8 * 8 * 8 * 8; ++combo) {
    const contactless_sim::AccessConditions conditions = {
        static_cast<uint8_t>(combo & 7), static_cast<uint8_t>((combo >> 3) & 7),
        static_cast<uint8_t>((combo >> 6) & 7), static_cast<uint8_t>((combo >> 9) & 7)};
    const auto bytes =
        ferrund::access_bytes(conditions[0], conditions[1], conditions[2], conditions[3]);
    const auto decoded = contactless_sim::decode_access_bytes(bytes[0], bytes[1], bytes[2]);
    // This must be an ASSERT: the next line dereferences the optional.
    ASSERT_TRUE(decoded.has_value()) << combo;
    ASSERT_EQ(*decoded, conditions) << combo;
  }
}

// The decoder against the simulated card's encoder, written apart from the
// library: every combination, and each of the 24 bits flipped, which breaks
// the agreement of a bit with its inverted copy.
TEST(Trailer, AccessBytesDecodeAndAFlippedBitIsCaught) {
  // The same three-bit split of the counter, with the roles swapped: here the simulator encodes
  // and the library decodes.
  for (int combo = 0; combo < 8 * 8 * 8 * 8; ++combo) {
    const contactless_sim::AccessConditions conditions = {
        static_cast<uint8_t>(combo & 7), static_cast<uint8_t>((combo >> 3) & 7),
        static_cast<uint8_t>((combo >> 6) & 7), static_cast<uint8_t>((combo >> 9) & 7)};
    const auto bytes = contactless_sim::encode_access_bytes(conditions);
    const auto decoded = ferrund::access_conditions(bytes.data());
    ASSERT_TRUE(decoded.has_value()) << combo;
    ASSERT_EQ(*decoded, conditions) << combo;
    // Each round flips one bit of a fresh copy, so errors never add up: bit 13 is mask 0x20 in
    // byte 1.
    for (int bit = 0; bit < 24; ++bit) {
      auto flipped = bytes;
      flipped[static_cast<size_t>(bit / 8)] ^= static_cast<uint8_t>(1 << (bit % 8));
      ASSERT_FALSE(ferrund::access_conditions(flipped.data()).has_value()) << combo << "/" << bit;
    }
  }
}

// A block number is four times the sector plus the index, so 63 and 3 give 255, the last that fits
// a byte. Sector 64 would start at 256, whose low byte is block 0 of another sector.
TEST(SectorBlocks, AddressesPastBlock255AreRefused) {
  EXPECT_EQ(ferrund::sector_block(1, 3), 7);
  EXPECT_EQ(ferrund::sector_block(63, 3), 255);
  EXPECT_FALSE(ferrund::sector_block(64, 0).has_value());
  EXPECT_FALSE(ferrund::sector_block(255, 1).has_value());
}

// For each reader kind, sectors 0-15 have codes without a zero byte, and entry 16 is all zero, the
// code for the sectors beyond them.
TEST(KeyLoadCodes, PlaceholdersKeepTheTableRules) {
  const ferrund::KeyLoadCodes codes = ferrund::placeholder_key_load_codes();
  for (size_t kind = 0; kind < ferrund::kReaderKinds; ++kind) {
    for (size_t sector = 0; sector < 16; ++sector) {
      for (uint8_t byte : codes.tables[kind][sector]) EXPECT_NE(byte, 0) << kind << "/" << sector;
    }
    EXPECT_EQ(codes.tables[kind][16], ferrund::KeyLoadCode{});
  }
  // The two kinds must differ in at least this sector, or a code taken from the wrong kind's table
  // would go unnoticed here.
  EXPECT_NE(codes.tables[0][3], codes.tables[1][3]);
}

// Sectors from 16 up share the all-zero code, and a kind without a table gets it too instead of an
// index past the tables.
TEST(KeyLoadCodes, CodeSentPerKindAndSector) {
  const ferrund::KeyLoadCodes codes = ferrund::placeholder_key_load_codes();
  EXPECT_EQ(ferrund::key_load_code(codes, 1, 15), codes.tables[1][15]);
  EXPECT_EQ(ferrund::key_load_code(codes, 0, 16), ferrund::KeyLoadCode{});
  EXPECT_EQ(ferrund::key_load_code(codes, 0, 39), ferrund::KeyLoadCode{}) << "4K sector";
  EXPECT_EQ(ferrund::key_load_code(codes, 2, 3), ferrund::KeyLoadCode{}) << "kind with no table";
}

// A line is kind, sector and twelve hex digits in either case. One bad line makes the whole text
// invalid, and naming an entry twice is an error, not an override.
TEST(KeyLoadCodes, FileText) {
  struct Case {
    const char* what;
    std::string text;
    bool valid;
  };
  const Case cases[] = {
      {"empty", "", true},
      {"entries and comments", "# family X\n0 0 0102030405A6\n1 15 a1a2a3a4a5a6  # last\n\n", true},
      {"zero byte in a code", "0 1 010203040500\n", false},
      {"sector 16 has no code to set", "0 16 010203040506\n", false},
      {"kind 2", "2 1 010203040506\n", false},
      {"kind of two digits", "01 1 010203040506\n", false},
      {"short code", "0 1 0102030405\n", false},
      {"not hex", "0 1 01020304050G\n", false},
      {"named twice", "0 1 010203040506\n0 1 060504030201\n", false},
      {"extra field", "0 1 010203040506 7\n", false},
      {"missing code", "0 1\n", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ferrund::parse_key_load_codes(c.text).has_value(), c.valid);
  }
  // Sector 14 is next to the entry that is named, so this also shows that a line changes nothing
  // but its own entry.
  const auto parsed = ferrund::parse_key_load_codes("1 15 a1a2a3a4a5a6\n");
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(parsed->tables[1][15], (ferrund::KeyLoadCode{0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6}));
  EXPECT_EQ(parsed->tables[1][14], ferrund::placeholder_key_load_codes().tables[1][14])
      << "entries not named keep their placeholder";
}

TEST(MaskedTrace, KeyBytesAndCheckNeverShow) {
  // Mode 0, sector 1, code, reserved, a key with a 0x10 in it, reserved; XOR
  // check.
  Bytes body = {0x07, 0x4C, 18,   0x00, 0x01, 'P',  'L',  'C',  'H', '0', 'B',
                0,    0,    0x10, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0,   0};
  body.push_back(0x55);
  ferrund::SecretBytes secret;
  // The bits count data bytes, not body bytes: bit 2 is body byte 5, after sequence, command and
  // length, so mode and sector stay readable.
  for (size_t i = 2; i < 18; ++i) secret.set(i);
  const std::string line =
      ferrund::masked_line(">>", ferrund::command_line(body), body.size(), 1, secret);
  std::string expected = ">> 02 07 4C 12 00 01";
  // Sixteen secret bytes and one check byte make 17 marks. The key's 0x10 takes two bytes on the
  // line but gets one mark.
  for (int i = 0; i < 17; ++i) expected += " **";
  expected += " 10 03";
  EXPECT_EQ(line, expected);

  // Without secrets the line is the stuffed frame, check included.
  const Bytes plain = {0x05, 0x46, 0x01, 0x10, 0x52};
  // The check is the XOR of the bytes before it: 05 ^ 46 ^ 01 ^ 10 = 52. The data byte 0x10
  // appears doubled.
  EXPECT_EQ(ferrund::masked_line(">>", ferrund::command_line(plain), plain.size(), 1, {}),
            ">> 02 05 46 01 10 10 52 10 03");
}

TEST(MaskedTrace, TrailerBlocksOfBothCardSizes) {
  struct Case {
    uint8_t block;
    bool trailer;
  };
  // 127 is 4 * 31 + 3 and 143 is 128 + 15, both trailers. 131 would fit the small-sector pattern
  // but lies above 127, where sectors have 16 blocks.
  const Case cases[] = {{3, true},    {7, true},   {127, true}, {4, false}, {128, false},
                        {131, false}, {143, true}, {255, true}, {0, false}};
  for (const auto& c : cases) {
    const ferrund::SecretBytes keys = ferrund::trailer_key_bytes(c.block, 1);
    EXPECT_EQ(keys.count(), c.trailer ? 12u : 0u) << int(c.block);
    if (c.trailer) {
      // Offset 1 leaves room for the block number of a write: key A is at 1-6, the four access
      // bytes at 7-10 stay clear, and key B is at 11-16.
      EXPECT_TRUE(keys[1] && keys[6] && !keys[7] && !keys[10] && keys[11] && keys[16]);
    }
  }
}

}  // namespace
