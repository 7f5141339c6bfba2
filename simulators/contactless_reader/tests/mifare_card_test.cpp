// The Mifare Classic card model on its own: layout, states, authentication,
// access conditions per key, value blocks and the transfer buffer.
#include <gtest/gtest.h>

#include "contactless_reader_sim/mifare_classic_card.h"

namespace {

using namespace contactless_sim;

// The two keys differ from each other and from the transport key, so authenticating with the wrong
// one cannot pass by chance.
constexpr Key kKeyA = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5};
constexpr Key kKeyB = {0xB0, 0xB1, 0xB2, 0xB3, 0xB4, 0xB5};

Block filled(uint8_t byte) {
  Block b;
  b.fill(byte);
  return b;
}

// Brings a card to the authenticated state for `sector`.
CardAnswer open(MifareClassicCard& card, int sector, KeyType type, const Key& key) {
  // Powering up first makes this usable from whatever state the last operation left, so tests call
  // it again after each refusal. The checks are EXPECT because ASSERT returns void and cannot
  // stand in a function that returns a value.
  card.power_up();
  EXPECT_TRUE(card.request(false));
  EXPECT_TRUE(card.select(card.serial()));
  return card.authenticate(sector, type, key);
}

TEST(ClassicLayout, SectorsOfBothSizes) {
  struct Case {
    ClassicSize size;
    int block, sector, first, count, trailer, group;
  };
  // The blocks sit on the edges of the layout. Sectors 0 to 31 have 4 blocks each, so sector 32
  // starts at 32 * 4 = 128, and from there a sector has 16. In those the access group covers five
  // blocks: 132 gives (132 - 128) / 5 = 0, 133 gives 1, and the trailer 143 gives 15 / 5 = 3.
  const Case cases[] = {
      {ClassicSize::k1k, 0, 0, 0, 4, 3, 0},         {ClassicSize::k1k, 63, 15, 60, 4, 63, 3},
      {ClassicSize::k4k, 127, 31, 124, 4, 127, 3},  {ClassicSize::k4k, 128, 32, 128, 16, 143, 0},
      {ClassicSize::k4k, 132, 32, 128, 16, 143, 0}, {ClassicSize::k4k, 133, 32, 128, 16, 143, 1},
      {ClassicSize::k4k, 142, 32, 128, 16, 143, 2}, {ClassicSize::k4k, 143, 32, 128, 16, 143, 3},
      {ClassicSize::k4k, 144, 33, 144, 16, 159, 0}, {ClassicSize::k4k, 255, 39, 240, 16, 255, 3},
  };
  for (const auto& c : cases) {
    const ClassicLayout layout{c.size};
    SCOPED_TRACE(c.block);
    EXPECT_EQ(layout.sector_of(c.block), c.sector);
    EXPECT_EQ(layout.first_block(c.sector), c.first);
    EXPECT_EQ(layout.blocks_in_sector(c.sector), c.count);
    EXPECT_EQ(layout.trailer_of(c.sector), c.trailer);
    EXPECT_EQ(layout.is_trailer(c.block), c.block == c.trailer);
    EXPECT_EQ(layout.group_of(c.block), c.group);
  }
  EXPECT_EQ(ClassicLayout{ClassicSize::k1k}.sector_count(), 16);
  // 32 small sectors and 8 large ones: 32 * 4 + 8 * 16 = 256 blocks.
  EXPECT_EQ(ClassicLayout{ClassicSize::k4k}.sector_count(), 40);
  EXPECT_EQ(ClassicLayout{ClassicSize::k4k}.block_count(), 256);
}

TEST(ClassicCard, FactoryCardAndImages) {
  for (ClassicSize size : {ClassicSize::k1k, ClassicSize::k4k}) {
    MifareClassicCard card(size, 0x4D3C2B1A);
    const Block block0 = card.block(0);
    // The serial is stored low byte first, so 0x4D3C2B1A begins with 1A and ends with 4D. The XOR
    // of its four bytes, 0x40 here, follows in byte 4.
    EXPECT_EQ(block0[0], 0x1A);
    EXPECT_EQ(block0[3], 0x4D);
    EXPECT_EQ(block0[4], 0x1A ^ 0x2B ^ 0x3C ^ 0x4D) << "check byte";
    EXPECT_EQ(block0[5], size == ClassicSize::k1k ? 0x08 : 0x18) << "SAK";
    EXPECT_EQ(card.sak(), block0[5]);
    EXPECT_EQ(card.atqa(), size == ClassicSize::k1k ? 0x0004 : 0x0002);
    // Key A in bytes 0 to 5, the access bytes FF 07 80 for conditions {0, 0, 0, 1}, one more byte,
    // then key B in bytes 10 to 15.
    const Block expected_trailer = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x07,
                                    0x80, 0x69, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    const ClassicLayout layout = card.layout();
    for (int s = 0; s < layout.sector_count(); ++s) {
      EXPECT_EQ(card.block(layout.trailer_of(s)), expected_trailer) << s;
    }
    auto image = card.image();
    ASSERT_EQ(image.size(), size == ClassicSize::k1k ? 1024u : 4096u);
    // Byte 4 keeps the check of the old serial, so from_image must take block 0 as it is given,
    // without testing that check.
    image[0] = 0x77;  // another serial
    // Evaluated left to right: 3200 % 1024 + 5 = 133, byte 5 of block 8 on a 1K card, and 3205,
    // byte 5 of block 200, on a 4K card. Both lie inside the image and outside a trailer.
    image[16 * 200 % image.size() + 5] = 0x55;
    auto copy = MifareClassicCard::from_image(image);
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->image(), image);
    EXPECT_EQ(copy->serial()[0], 0x77);
    EXPECT_EQ(copy->layout().size, size);
  }
  // The length alone tells the card size, so one byte short of 1K is refused, and so is 2048,
  // although it is a whole number of blocks.
  EXPECT_FALSE(MifareClassicCard::from_image(std::vector<uint8_t>(1023)));
  EXPECT_FALSE(MifareClassicCard::from_image(std::vector<uint8_t>(2048)));
}

TEST(ClassicCard, HaltedCardWakesOnlyOnRequestAll) {
  MifareClassicCard card;
  card.power_up();
  EXPECT_EQ(card.state(), CardState::idle);
  EXPECT_EQ(card.request(false), 0x0004);
  EXPECT_EQ(card.state(), CardState::ready);
  EXPECT_FALSE(card.select(serial_bytes(0x11111111))) << "another card's serial";
  // The failed select just before has not cost the card its ready state, so no new request is
  // needed.
  EXPECT_EQ(card.select(card.serial()), 0x08);
  card.halt();
  EXPECT_EQ(card.state(), CardState::halted);
  EXPECT_FALSE(card.request(false)) << "request idle woke a halted card";
  EXPECT_FALSE(card.anticollision(0, {}));
  EXPECT_TRUE(card.request(true));
  EXPECT_EQ(card.state(), CardState::ready);
  // A field reset powers a halted card up idle.
  card.halt();
  EXPECT_EQ(card.state(), CardState::ready) << "halt of a card not selected";
  ASSERT_TRUE(card.select(card.serial()));
  card.halt();
  // The card is really halted this time, as it was selected first. Power-up takes it to idle,
  // where the plain request is enough again.
  card.power_up();
  EXPECT_TRUE(card.request(false));
}

TEST(ClassicCard, AnticollisionMatchesTheKnownBits) {
  MifareClassicCard card(ClassicSize::k1k, 0x4D3C2B1A);
  card.power_up();
  ASSERT_TRUE(card.request(false));
  // The first argument counts the known bits, taken from the low bit of byte 0 upward. With none
  // known, the EE bytes must be ignored.
  EXPECT_EQ(card.anticollision(0, {0xEE, 0xEE, 0xEE, 0xEE}), card.serial());
  EXPECT_EQ(card.anticollision(12, {0x1A, 0xEB, 0, 0}), card.serial()) << "low nibble of byte 1";
  // The serial is 1A 2B 3C 4D. Bit 13 is bit 4 of byte 1, which is 0 in 2B but 1 in FB, so the
  // card stays out. With 12 bits that difference would not count.
  EXPECT_FALSE(card.anticollision(13, {0x1A, 0xFB, 0, 0}));
  // A single known bit is enough to exclude the card: bit 0 is 0 in 1A and 1 in 1B.
  EXPECT_FALSE(card.anticollision(1, {0x1B, 0, 0, 0}));
}

TEST(ClassicCard, AuthenticationAndTheStatesAfterIt) {
  MifareClassicCard card;
  // Trailer condition 3 keeps key B unreadable, so it counts as a real key in this sector.
  card.set_trailer(1, kKeyA, {0, 0, 0, 3}, kKeyB);
  EXPECT_EQ(open(card, 1, KeyType::a, kKeyB), CardAnswer::authentication_failed);
  EXPECT_EQ(card.state(), CardState::idle) << "a failed authentication leaves the card idle";
  EXPECT_EQ(open(card, 1, KeyType::b, kKeyB), CardAnswer::ok);
  EXPECT_EQ(card.authenticated_sector(), 1);
  EXPECT_EQ(card.authenticated_key(), KeyType::b);
  // The card is still authenticated here: a new authentication may start from that state without
  // another request and select.
  EXPECT_EQ(card.authenticate(1, KeyType::a, std::nullopt), CardAnswer::authentication_failed)
      << "no key in the reader";
  EXPECT_EQ(open(card, 16, KeyType::a, kTransportKey), CardAnswer::refused) << "1K has 16 sectors";
  // Out of the authenticated sector: refused, and the card falls back.
  ASSERT_EQ(open(card, 1, KeyType::a, kKeyA), CardAnswer::ok);
  Block out;
  EXPECT_EQ(card.read(4, out), CardAnswer::ok);
  // Sector 1 holds blocks 4 to 7, so block 8 already belongs to sector 2. The refusal also ends
  // the session, which is why the read of block 4 that worked before now gets silence instead of a
  // refusal.
  EXPECT_EQ(card.read(8, out), CardAnswer::refused);
  EXPECT_EQ(card.state(), CardState::idle);
  EXPECT_EQ(card.read(4, out), CardAnswer::silent) << "an idle card answers nothing";
  EXPECT_NE(card.last_refusal(), "");
}

// Every data operation under every condition with both keys, through the
// card's own checks: the card must follow the table.
TEST(ClassicCard, DataBlockAccessFollowsTheConditionsPerKey) {
  for (uint8_t condition = 0; condition < 8; ++condition) {
    for (KeyType key : {KeyType::a, KeyType::b}) {
      SCOPED_TRACE(testing::Message()
                   << "condition " << int(condition) << " key " << (key == KeyType::a ? 'A' : 'B'));
      // Each operation gets a new card, since a refusal ends the session and a write would destroy
      // the value block that the value operations need.
      const auto try_op = [&](DataOperation op) {
        MifareClassicCard card;
        // Trailer condition 3: key B not readable, so it serves.
        card.set_trailer(2, kKeyA, {condition, 0, 0, 3}, kKeyB);
        // Block 8 is the first of sector 2 and so falls under the first condition. It must hold a
        // valid value, or increment and decrement would be refused for the format and hide what
        // the access condition decides.
        card.set_value(8, 50);
        EXPECT_EQ(open(card, 2, key, key == KeyType::a ? kKeyA : kKeyB), CardAnswer::ok);
        Block out;
        switch (op) {
          case DataOperation::read:
            return card.read(8, out);
          case DataOperation::write:
            return card.write(8, filled(0x42));
          case DataOperation::increment:
            return card.value_operation(ValueOperation::increment, 8, 1);
          case DataOperation::decrement_transfer_restore:
            return card.value_operation(ValueOperation::decrement, 8, 1);
        }
        // Not reached by the four operations used below. If it were, silent equals neither
        // expected answer and the comparison would fail.
        return CardAnswer::silent;
      };
      for (auto op : {DataOperation::read, DataOperation::write, DataOperation::increment,
                      DataOperation::decrement_transfer_restore}) {
        // The expectation comes from data_block_allows, so this test shows that the card obeys the
        // table, not that the table is right.
        const CardAnswer expected =
            data_block_allows(condition, op, key) ? CardAnswer::ok : CardAnswer::refused;
        EXPECT_EQ(try_op(op), expected) << "op " << static_cast<int>(op);
      }
    }
  }
}

TEST(ClassicCard, TrailerReadsHideKeysAndWritesTouchOnlyAllowedParts) {
  const Key new_a = {1, 2, 3, 4, 5, 6}, new_b = {7, 8, 9, 10, 11, 12};
  struct Case {
    uint8_t condition;
    KeyType key;
    bool key_b_visible;
    bool write_a, write_bits, write_b;
  };
  const Case cases[] = {
      {1, KeyType::a, true, true, true, true},   // transport: key A does everything
      {0, KeyType::a, true, true, false, true},  // access bits fixed
      {3, KeyType::b, false, true, true, true},  // key B in charge
      {3, KeyType::a, false, false, false, false}, {4, KeyType::b, false, true, false, true},
      {5, KeyType::b, false, false, true, false},  {7, KeyType::b, false, false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.condition));
    MifareClassicCard card;
    card.set_trailer(3, kKeyA, {0, 0, 0, c.condition}, kKeyB, 0x5A);
    // block() gives the stored bytes with both keys, past the access checks; read() below gives
    // what the card lets out.
    const Block before = card.block(15);
    ASSERT_EQ(open(card, 3, c.key, c.key == KeyType::a ? kKeyA : kKeyB), CardAnswer::ok);
    Block read{};
    ASSERT_EQ(card.read(15, read), CardAnswer::ok);
    // Starts as zeros, so a part that is not copied in, key A always and key B when hidden, is
    // expected to read as zero.
    Block expected{};
    std::copy(before.begin() + 6, before.begin() + 10, expected.begin() + 6);
    if (c.key_b_visible) std::copy(before.begin() + 10, before.end(), expected.begin() + 10);
    EXPECT_EQ(read, expected) << "key A must read as zeros";

    // Differs from the old trailer in both keys and in the access bytes, so each part shows
    // separately whether it was stored.
    const Block wanted = trailer(new_a, {4, 4, 4, 3}, new_b, 0x11);
    // One writable part is enough for the card to answer ok; the others are dropped without
    // notice. Under condition 0 with key A, both keys change while bytes 6 to 9 keep their old
    // content.
    const bool any = c.write_a || c.write_bits || c.write_b;
    EXPECT_EQ(card.write(15, wanted), any ? CardAnswer::ok : CardAnswer::refused);
    const Block after = card.block(15);
    const auto part = [](const Block& b, int from, int to) {
      return std::vector<uint8_t>(b.begin() + from, b.begin() + to);
    };
    EXPECT_EQ(part(after, 0, 6), part(c.write_a ? wanted : before, 0, 6));
    EXPECT_EQ(part(after, 6, 10), part(c.write_bits ? wanted : before, 6, 10));
    EXPECT_EQ(part(after, 10, 16), part(c.write_b ? wanted : before, 10, 16));
  }
}

TEST(ClassicCard, ReadableKeyBAuthenticatesButServesForNothing) {
  MifareClassicCard card;
  card.set_trailer(1, kKeyA, {0, 0, 0, 1}, kKeyB);  // transport: key B readable
  ASSERT_EQ(open(card, 1, KeyType::b, kKeyB), CardAnswer::ok);
  Block out;
  // Data condition 0 would allow this read with either key, so the refusal comes only from key B
  // being readable.
  EXPECT_EQ(card.read(4, out), CardAnswer::refused);
}

TEST(ClassicCard, TrailerWithDisagreeingBitsMakesTheSectorUnusable) {
  MifareClassicCard card;
  Block bad = trailer(kKeyA, {0, 0, 0, 1}, kKeyB);
  bad[7] ^= 0x10;  // C1 of block 0 no longer the inverse of its copy
  // set_block stores the block directly. Byte 7 goes from 07 to 17, which sets C1 of block 0 while
  // its inverted copy in byte 6 is still 1.
  card.set_block(7, bad);
  // A valid value block, so that the decrement at the end is refused because of the trailer and
  // not because of the block's format.
  card.set_value(5, 9);
  // The keys still authenticate; nothing can be done after.
  Block out;
  ASSERT_EQ(open(card, 1, KeyType::a, kKeyA), CardAnswer::ok);
  EXPECT_EQ(card.read(4, out), CardAnswer::refused);
  // Each refusal drops the card to idle. Without opening it again, the next operation would get
  // silent instead of refused.
  ASSERT_EQ(open(card, 1, KeyType::a, kKeyA), CardAnswer::ok);
  EXPECT_EQ(card.read(7, out), CardAnswer::refused);
  ASSERT_EQ(open(card, 1, KeyType::a, kKeyA), CardAnswer::ok);
  EXPECT_EQ(card.write(7, trailer(kKeyA, {0, 0, 0, 1}, kKeyB)), CardAnswer::refused)
      << "a blocked sector cannot be repaired";
  ASSERT_EQ(open(card, 1, KeyType::a, kKeyA), CardAnswer::ok);
  EXPECT_EQ(card.value_operation(ValueOperation::decrement, 5, 1), CardAnswer::refused);

  // Writing such a trailer through the card blocks the sector the same way.
  ASSERT_EQ(open(card, 2, KeyType::a, kTransportKey), CardAnswer::ok);
  Block bad2 = trailer(kTransportKey, {0, 0, 0, 1}, kTransportKey);
  // Byte 8 goes from 80 to 81: C2 of block 0 is now 1, and so is its inverted copy in byte 6.
  bad2[8] ^= 0x01;
  // Accepted, because the old trailer still governs this write and the card does not test the new
  // bits. They apply at once: the read that follows is refused in the same session.
  ASSERT_EQ(card.write(11, bad2), CardAnswer::ok);
  ASSERT_EQ(card.read(8, out), CardAnswer::refused);
}

TEST(ClassicCard, BlockZeroIsNeverWritten) {
  MifareClassicCard card;
  const Block block0 = card.block(0);
  ASSERT_EQ(open(card, 0, KeyType::a, kTransportKey), CardAnswer::ok);
  // The transport conditions allow writing data blocks with key A, so this refusal is a rule about
  // block 0 itself.
  EXPECT_EQ(card.write(0, filled(0)), CardAnswer::refused);
  EXPECT_EQ(card.block(0), block0);
}

// Value operations check the block as the card does: value, inverted value,
// value, and the address byte with its inverse twice.
TEST(ClassicCard, ValueBlocksAreCheckedAsTheCardChecksThem) {
  struct Case {
    const char* what;
    int byte;  // byte of a good value block to change, -1 none
    bool accepted;
  };
  // Value in bytes 0 to 3, its inverse in 4 to 7, the value again in 8 to 11, then address,
  // inverse, address, inverse. Each bad case flips one bit in one copy, which must be enough to
  // fail the block.
  const Case cases[] = {{"good", -1, true},
                        {"value copy 2", 8, false},
                        {"inverted value", 4, false},
                        {"inverted value top byte", 7, false},
                        {"address copy", 14, false},
                        {"inverted address", 13, false},
                        {"second inverted address", 15, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MifareClassicCard card;
    Block block = value_block(100, 5);
    if (c.byte >= 0) block[static_cast<size_t>(c.byte)] ^= 0x01;
    card.set_block(5, block);
    EXPECT_EQ(value_in_block(block).has_value(), c.accepted);
    for (ValueOperation op :
         {ValueOperation::increment, ValueOperation::decrement, ValueOperation::restore}) {
      // Opened for each operation because a refusal ends the session. The block itself stays the
      // same for all three, as none of them stores anything without a transfer.
      ASSERT_EQ(open(card, 1, KeyType::a, kTransportKey), CardAnswer::ok);
      EXPECT_EQ(card.value_operation(op, 5, 1), c.accepted ? CardAnswer::ok : CardAnswer::refused);
    }
  }
  // Address bytes equal pairwise but not inverse of each other.
  Block odd = value_block(100, 5);
  // The inverse of address 5 is FA. With 00 in both places the two copies agree with each other,
  // so only a comparison against the address finds the error.
  odd[13] = odd[15] = 0x00;
  EXPECT_FALSE(value_in_block(odd));
}

TEST(ClassicCard, TransferBufferCarriesValuesBetweenBlocks) {
  MifareClassicCard card;
  card.set_value(5, 100);
  card.set_value(6, 100);
  ASSERT_EQ(open(card, 1, KeyType::a, kTransportKey), CardAnswer::ok);
  EXPECT_EQ(card.transfer(6), CardAnswer::refused) << "nothing in the buffer";
  // The refused transfer ended the session, so the card has to be opened again.
  ASSERT_EQ(open(card, 1, KeyType::a, kTransportKey), CardAnswer::ok);
  ASSERT_EQ(card.value_operation(ValueOperation::decrement, 5, 30), CardAnswer::ok);
  EXPECT_EQ(value_in_block(card.block(5)), 100u) << "stored only by the transfer";
  ASSERT_EQ(card.transfer(5), CardAnswer::ok);
  // 100 - 30 = 70, written back as a complete value block with its inverse and address bytes.
  EXPECT_EQ(card.block(5), value_block(70, 5));
  // Restore loads the value unchanged, and the transfer may name another block of the sector: this
  // is how block 5 is copied to block 6.
  ASSERT_EQ(card.value_operation(ValueOperation::restore, 5, 0), CardAnswer::ok);
  ASSERT_EQ(card.transfer(6), CardAnswer::ok);
  EXPECT_EQ(value_in_block(card.block(6)), 70u);
  EXPECT_EQ(card.transfer(6), CardAnswer::refused) << "the buffer is used up";
  // Increment wraps as the card's 32-bit register does.
  card.set_value(5, 0xFFFFFFFE);
  ASSERT_EQ(open(card, 1, KeyType::a, kTransportKey), CardAnswer::ok);
  // 0xFFFFFFFE + 3 is 0x100000001; only the low 32 bits are kept, which leaves 1.
  ASSERT_EQ(card.value_operation(ValueOperation::increment, 5, 3), CardAnswer::ok);
  ASSERT_EQ(card.transfer(5), CardAnswer::ok);
  EXPECT_EQ(value_in_block(card.block(5)), 1u);
  // A new authentication empties the buffer.
  ASSERT_EQ(card.value_operation(ValueOperation::restore, 5, 0), CardAnswer::ok);
  // Authenticating to the same sector with the same key still clears the buffer, so a restored
  // value must be transferred before that.
  ASSERT_EQ(card.authenticate(1, KeyType::a, kTransportKey), CardAnswer::ok);
  EXPECT_EQ(card.transfer(6), CardAnswer::refused);
}

TEST(ClassicCard, DecrementTransferServesValueBlocksAndLightCopies) {
  MifareClassicCard card;
  card.set_value(5, 10);
  Block light{};
  light.fill(0xFF);
  // The 16-bit value 0x1234, low byte first, followed by its inverse: 34 becomes CB and 12 becomes
  // ED.
  light[4] = 0x34, light[5] = 0x12, light[6] = 0xCB, light[7] = 0xED;  // copy 1 only
  light[2] = 0x00;                                                     // copy 0 broken
  card.set_block(4, light);
  ASSERT_EQ(open(card, 1, KeyType::a, kTransportKey), CardAnswer::ok);
  // No transfer follows: this operation stores its result itself, 10 - 4 = 6.
  ASSERT_EQ(card.decrement_transfer(5, 4), CardAnswer::ok);
  EXPECT_EQ(value_in_block(card.block(5)), 6u);
  // 0x1234 - 0x34 = 0x1200, so bytes 4 to 7 become 00 12 FF ED. Copy 1 must be found although copy
  // 0 does not hold a matching inverse.
  ASSERT_EQ(card.decrement_transfer(4, 0x34), CardAnswer::ok);
  const Block after = card.block(4);
  EXPECT_EQ(after[4], 0x00);
  EXPECT_EQ(after[5], 0x12);
  EXPECT_EQ(after[6], 0xFF);
  EXPECT_EQ(after[7], 0xED);
  // The value left is 0x1200, one less than asked for. The card refuses instead of wrapping below
  // zero.
  EXPECT_EQ(card.decrement_transfer(4, 0x1201), CardAnswer::refused) << "more than the value";
}

TEST(ClassicCard, DroppedWritesAreAcknowledgedButNotStored) {
  MifareClassicCard card;
  // Set before the card is opened, so the count has to survive the power-up. It covers one write:
  // the first is lost and the same write repeated is stored.
  card.drop_next_writes(1);
  ASSERT_EQ(open(card, 1, KeyType::a, kTransportKey), CardAnswer::ok);
  EXPECT_EQ(card.write(4, filled(0x33)), CardAnswer::ok);
  EXPECT_EQ(card.block(4), filled(0));
  EXPECT_EQ(card.write(4, filled(0x33)), CardAnswer::ok);
  EXPECT_EQ(card.block(4), filled(0x33));
}

TEST(ClassicCard, FourKLargeSectorsUseGroupsOfFiveBlocks) {
  MifareClassicCard card(ClassicSize::k4k);
  // Group 0 (blocks 128-132) read only, group 1 (133-137) open, group 2
  // (138-142) nothing.
  card.set_trailer(32, kKeyA, {2, 0, 7, 3}, kKeyB);
  const struct {
    int block;
    bool read, write;
  } cases[] = {{128, true, false}, {132, true, false},  {133, true, true},
               {137, true, true},  {138, false, false}, {142, false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.block);
    Block out;
    ASSERT_EQ(open(card, 32, KeyType::a, kKeyA), CardAnswer::ok);
    EXPECT_EQ(card.read(c.block, out), c.read ? CardAnswer::ok : CardAnswer::refused);
    // Opened again because the read before may have been refused, which would turn the write's
    // answer into silent.
    ASSERT_EQ(open(card, 32, KeyType::a, kKeyA), CardAnswer::ok);
    EXPECT_EQ(card.write(c.block, filled(1)), c.write ? CardAnswer::ok : CardAnswer::refused);
  }
  ASSERT_EQ(open(card, 39, KeyType::a, kTransportKey), CardAnswer::ok);
  EXPECT_EQ(card.write(255, trailer(kKeyA, {0, 0, 0, 1}, kKeyB)), CardAnswer::ok);
  // The key just written counts at once, without a power-up. From here the session rests on the
  // new key A.
  EXPECT_EQ(card.authenticate(39, KeyType::a, kKeyA), CardAnswer::ok);
  Block out;
  // Sector 39 spans blocks 240 to 255, so 254 is its last data block and 239 lies just before its
  // start.
  EXPECT_EQ(card.read(254, out), CardAnswer::ok);
  EXPECT_EQ(card.read(239, out), CardAnswer::refused) << "block 239 is sector 38's trailer";
}

}  // namespace
