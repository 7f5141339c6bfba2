// The 1604, 1604B and 1604C cards in the simulated reader: zones and their
// limits per variant, pieces of 144 bytes at absolute addresses, the five
// security codes and four erase codes at their addresses, the counters, the
// flag bytes, the fuse and personalisation commands and the card checks.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <string>

#include "code_card_support.h"
#include "corvil_sim/cards/card_registry.h"
#include "simulated_reader.h"

namespace corvil_test {
namespace {

// Shared by all three variants. The byte after it separates the 1604 from the others, but 1604B
// and 1604C both use 0x0B there, so their frames differ mainly in the addresses.
constexpr uint8_t k1604 = 0x73;

using Transfer = int16_t (*)(int32_t, int16_t, int16_t, int16_t, unsigned char*);
using Write = int16_t (*)(int32_t, int16_t, int16_t, int16_t, const unsigned char*);
using Erase = int16_t (*)(int32_t, int16_t, int16_t, int16_t);
using CodeIn = int16_t (*)(int32_t, int16_t, int16_t, const unsigned char*);
using CodeOut = int16_t (*)(int32_t, int16_t, int16_t, unsigned char*);
using Counter = int16_t (*)(int32_t, int16_t, int16_t*);
using ZoneOp = int16_t (*)(int32_t, int16_t);

// One variant: its exports, zone bases, limits and code map.
struct Variant {
  // Passed to make_card and also used to label failures.
  const char* card;
  // Second byte of the frame body, after the card byte. One command departs from it: csc_1604c
  // sends 0x00.
  uint8_t variant_byte;
  // Bytes on the card. Each read bound is this minus the zone's base, as a read may run on to the
  // end of the card.
  int size;
  // Absolute address of each zone's first byte, which in zones 1-4 is the flag byte that clrpr and
  // clrrd change.
  int base[5];
  // highest offset / bound per zone: read, write, write code area and erase
  int read_highest[5], read_bound[5];
  // Writes end before the codes at the end of a zone. In zone 1 of the 1604 at most 1195 bytes are
  // allowed, and security code 2 starts at offset 1195.
  int write_highest[5], write_bound[5];
  // Erases may cover the whole zone, codes and counters included, but do not run into the next
  // one: 1200 bytes in zone 1 of the 1604, where the bases are 1227 - 27 = 1200 apart.
  int erase_highest[5], erase_bound[5];
  // (zone, offset) of security codes 0-4 and erase codes 1-4
  int code_zone[5], code_offset[5];
  int erase_code_zone[5], erase_code_offset[5];  // index 0 unused
  // Each erase counter is the single byte right after its two code bytes, for example code 1 at
  // offsets 24 and 25 and its counter at 26.
  int erase_counter_zone[5], erase_counter_offset[5];
  // The exports of one variant, so that a test can loop over the variants with the same
  // statements. They must all come from the variant the numbers above describe.
  Transfer srd;
  Write swr;
  Erase ser;
  CodeIn csc, wsc, cesc, wesc;
  CodeOut rsc, resc;
  Counter rsct, resct;
  ZoneOp clrpr, clrrd;
  int16_t (*fakefus)(int32_t, int16_t);
  int16_t (*psnl)(int32_t);
  int16_t (*chk)(int32_t);
};

// The initializers follow the order of the fields, and neighbouring arrays have the same type, so
// a swapped row would compile without complaint. Code k + 1 sits at the end of zone k: security
// code 2 is at 27 + 1195 = 1222, and erase code 2 follows at 27 + 1197 = 1224.
const Variant k1604Card = {"card1604",
                           0x00,
                           2007,
                           {0, 27, 1227, 1488, 1749},
                           {26, 1199, 260, 260, 257},
                           {2007, 1980, 780, 519, 258},
                           {20, 1194, 255, 255, 257},
                           {21, 1195, 256, 256, 258},
                           {26, 1199, 260, 260, 257},
                           {27, 1200, 261, 261, 258},
                           {0, 0, 1, 2, 3},
                           {10, 21, 1195, 256, 256},
                           {0, 0, 1, 2, 3},
                           {0, 24, 1197, 258, 258},
                           {0, 0, 1, 2, 3},
                           {0, 26, 1199, 260, 260},
                           srd_1604,
                           swr_1604,
                           ser_1604,
                           csc_1604,
                           wsc_1604,
                           cesc_1604,
                           wesc_1604,
                           rsc_1604,
                           resc_1604,
                           rsct_1604,
                           resct_1604,
                           clrpr_1604,
                           clrrd_1604,
                           fakefus_1604,
                           psnl_1604,
                           chk_1604};
// Zones 1-3 are equal, 518 bytes each. Their last six hold the next security code at 512, a
// counter for it at 514, the erase code at 515 and its counter at 517. The counter at 514 is what
// sets this variant apart.
const Variant k1604B = {"card1604b",
                        0x0B,
                        2042,
                        {0, 27, 545, 1063, 1581},
                        {26, 517, 517, 517, 460},
                        {2042, 2015, 1497, 979, 461},
                        {20, 511, 511, 511, 460},
                        {21, 512, 512, 512, 461},
                        {26, 517, 517, 517, 460},
                        {27, 518, 518, 518, 461},
                        {0, 0, 1, 2, 3},
                        {10, 21, 512, 512, 512},
                        {0, 0, 1, 2, 3},
                        {0, 24, 515, 515, 515},
                        {0, 0, 1, 2, 3},
                        {0, 26, 517, 517, 517},
                        srd_1604b,
                        swr_1604b,
                        ser_1604b,
                        csc_1604b,
                        wsc_1604b,
                        cesc_1604b,
                        wesc_1604b,
                        rsc_1604b,
                        resc_1604b,
                        rsct_1604b,
                        resct_1604b,
                        clrpr_1604b,
                        clrrd_1604b,
                        fakefus_1604b,
                        psnl_1604b,
                        chk_1604b};
// Without a counter at 514 the erase code follows the security code directly, and the zones are
// one byte shorter than on the 1604B. In zone 4 the highest read offset, 461, lies past the read
// bound of 433, a case the limit rows treat separately.
const Variant k1604C = {"card1604c",
                        0x0B,
                        2011,
                        {0, 27, 544, 1061, 1578},
                        {26, 516, 516, 516, 461},
                        {2011, 1984, 1467, 950, 433},
                        {20, 511, 511, 511, 459},
                        {21, 512, 512, 512, 460},
                        {26, 516, 516, 516, 461},
                        {27, 517, 517, 517, 462},
                        {0, 0, 1, 2, 3},
                        {10, 21, 512, 512, 512},
                        {0, 0, 1, 2, 3},
                        {0, 24, 514, 514, 514},
                        {0, 0, 1, 2, 3},
                        {0, 26, 516, 516, 516},
                        srd_1604c,
                        swr_1604c,
                        ser_1604c,
                        csc_1604c,
                        wsc_1604c,
                        cesc_1604c,
                        wesc_1604c,
                        rsc_1604c,
                        resc_1604c,
                        rsct_1604c,
                        resct_1604c,
                        clrpr_1604c,
                        clrrd_1604c,
                        fakefus_1604c,
                        psnl_1604c,
                        chk_1604c};
// Pointers to the constants themselves, because tests pick out the exceptions by comparing
// addresses, as in &v == &k1604C. Copies would make those comparisons fail silently.
const Variant* const kVariants[] = {&k1604Card, &k1604B, &k1604C};

// The address is absolute; callers add the zone's base first. The tail is whatever follows it:
// data, a code, a count or nothing.
Bytes frame(const Variant& v, uint8_t code, int zone, int address, const Bytes& tail) {
  return block_frame(code, k1604, v.variant_byte, static_cast<uint8_t>(zone), address, tail);
}
Bytes read_frame(const Variant& v, int zone, int address, int count) {
  // The count goes out as two bytes, high byte first, so 144 is 0x00 0x90.
  return frame(v, 0x61, zone, address, {hi(count), lo(count)});
}
Bytes erase_frame(const Variant& v, int zone, int address, int count) {
  return frame(v, 0x76, zone, address, {hi(count), lo(count)});
}

// Does not insert a card during set-up, since the variant differs from test to test. Each test
// calls insert() first, then unlock() if it needs writes or erases.
class Card1604 : public SimulatedReader {
 protected:
  // Makes a new card with its initial codes and full counters, and renews both pointers so that
  // they refer to the same card. Any refusal scripted on the previous card is gone with it.
  void insert(const Variant& v) {
    card_ = corvil_sim::make_card(v.card);
    ASSERT_NE(card_, nullptr) << v.card;
    scripted_ = std::make_shared<ScriptedCard>(card_);
    reader_.insert_card(scripted_);
  }
  // The two bytes of security code k / erase code k as the card holds them.
  Bytes code_on_card(const Variant&, int k) const {
    // Asks the card, so it follows a code changed by wsc; the variant is not needed for that.
    return card_->security_code(static_cast<size_t>(k));
  }
  Bytes erase_code_on_card(const Variant& v, int k) const {
    // Erase codes are read from memory at the place the map gives. Erase code 3 of the 1604 is in
    // zone 2 at offset 258, which is 1227 + 258 = 1485.
    return card_->memory(static_cast<size_t>(v.base[v.erase_code_zone[k]] + v.erase_code_offset[k]),
                         2);
  }
  // Presents every code the new card has, so that writes and erases go
  // through; the frames of that are not the test's.
  void unlock(const Variant& v) {
    // Security codes run from 0 to 4, but erase codes start at 1, as zone 0 has none.
    for (int k = 0; k < 5; ++k) {
      const Bytes code = code_on_card(v, k);
      ASSERT_EQ(v.csc(handle_, static_cast<int16_t>(k), 2, code.data()), 0) << k;
    }
    for (int k = 1; k < 5; ++k) {
      const Bytes code = erase_code_on_card(v, k);
      ASSERT_EQ(v.cesc(handle_, static_cast<int16_t>(k), 2, code.data()), 0) << k;
    }
    reader_.clear_received_frames();
  }

  std::shared_ptr<corvil_sim::MemoryCard> card_;
  std::shared_ptr<ScriptedCard> scripted_;
};

// Builds the frames expected for a long read or erase. For 2007 bytes from address 0 these are 13
// pieces of 144, then one of 135 at address 1872. The zone byte stays the same even where the
// address has moved into a later zone.
std::vector<Bytes> pieces(const Variant& v, uint8_t code, int zone, int address, int count) {
  std::vector<Bytes> frames;
  for (int done = 0; done < count; done += 144) {
    const int n = std::min(144, count - done);
    frames.push_back(frame(v, code, zone, address + done, {hi(n), lo(n)}));
  }
  return frames;
}

// Sends long reads, writes and erases through each variant and compares both the pieces and the
// data. The bytes have to join without a gap or overlap where one piece ends and the next begins.
TEST_F(Card1604, TransfersGoInPiecesOf144AtAbsoluteAddresses) {
  for (const Variant* v : kVariants) {
    SCOPED_TRACE(v->card);
    insert(*v);
    unlock(*v);
    // The whole card from zone 0, and the rest of the card from zone 1.
    const Bytes stored = pattern(static_cast<size_t>(v->size), 0x21);
    // Overwrites the codes as well, which is why unlock() ran before it. What it opened stays
    // open, as the write and erase further down depend on it.
    card_->set_memory(0, stored);
    GuardedBuffer whole(static_cast<size_t>(v->size));
    ASSERT_EQ(v->srd(handle_, 0, 0, static_cast<int16_t>(v->size), whole.data()), 0);
    EXPECT_EQ(whole.contents(), stored);
    EXPECT_TRUE(whole.guards_intact());
    EXPECT_EQ(reader_.take_received_frames(), pieces(*v, 0x61, 0, 0, v->size));

    // The rest of the card is its size minus the 27 bytes of zone 0, 1980 on the 1604, far beyond
    // the end of zone 1 itself.
    const int rest = v->read_bound[1];
    GuardedBuffer tail(static_cast<size_t>(rest));
    ASSERT_EQ(v->srd(handle_, 1, 0, static_cast<int16_t>(rest), tail.data()), 0);
    EXPECT_EQ(tail.contents(), Bytes(stored.begin() + 27, stored.end()));
    EXPECT_TRUE(tail.guards_intact());
    EXPECT_EQ(reader_.take_received_frames(), pieces(*v, 0x61, 1, 27, rest));

    // A zone written whole, in pieces with the write command (a write only
    // clears bits: the zone is blank first).
    const int zone_bytes = v->write_bound[2];
    card_->set_memory(static_cast<size_t>(v->base[2]),
                      Bytes(static_cast<size_t>(zone_bytes), 0xFF));
    const Bytes data = pattern(static_cast<size_t>(zone_bytes), 0x90);
    ASSERT_EQ(v->swr(handle_, 2, 0, static_cast<int16_t>(zone_bytes), data.data()), 0);
    auto frames = reader_.take_received_frames();
    std::vector<Bytes> expected;
    for (int done = 0; done < zone_bytes; done += 144) {
      const int n = std::min(144, zone_bytes - done);
      // Built here and not with pieces(), because a write frame carries its data where a read or
      // erase frame has the two count bytes. On the 1604 the 256 bytes go as 144 and 112.
      expected.push_back(frame(*v, 0x60, 2, v->base[2] + done,
                               Bytes(data.begin() + done, data.begin() + done + n)));
    }
    EXPECT_EQ(frames, expected);
    EXPECT_EQ(card_->memory(static_cast<size_t>(v->base[2]), data.size()), data);

    // An erase of zone 3 from its start to its highest offset.
    const int erased = v->erase_bound[3];
    // 261 bytes on the 1604, sent as 144 at address 1488 and 117 at 1632.
    ASSERT_EQ(v->ser(handle_, 3, 0, static_cast<int16_t>(erased)), 0);
    EXPECT_EQ(reader_.take_received_frames(), pieces(*v, 0x76, 3, v->base[3], erased));
  }
}

TEST_F(Card1604, FailingPieceEndsTheTransfer) {
  const Variant& v = k1604Card;
  insert(v);
  unlock(v);
  // The third piece is refused: two pieces stay written, nothing after.
  const Bytes data = pattern(1195, 0x44);
  // The part that must stay untouched starts after two pieces, 2 * 144 = 288 bytes into zone 1.
  const Bytes before = card_->memory(27 + 288, 1195 - 288);
  // Let two write exchanges through, then the card refuses.
  std::deque<uint8_t> statuses = {0, 0, 0x9C};
  // The statuses are used up one per exchange, and 0 lets the exchange through to the card.
  scripted_->refuse_in_turn(statuses);
  EXPECT_EQ(swr_1604(handle_, 1, 0, 1195, data.data()), -0x9C);
  // The refused piece was sent and counts, and there is no fourth.
  EXPECT_EQ(reader_.take_received_frames().size(), 3u);
  // Nothing is rolled back: a caller that gets an error from a long write has to expect that its
  // first part is on the card.
  EXPECT_EQ(card_->memory(27, 288), Bytes(data.begin(), data.begin() + 288));
  EXPECT_EQ(card_->memory(27 + 288, 1195 - 288), before);
}

// A code write erases the two code bytes first; a refused erase is the
// result and nothing is written.
TEST_F(Card1604, CodeWritesEraseFirstAndWriteNothingWhenTheEraseFails) {
  // All zeros, because a write only clears bits: had one gone through, the stored code would have
  // been cleared.
  const uint8_t code[2] = {0x00, 0x00};
  for (const Variant* vp : kVariants) {
    const Variant& v = *vp;
    SCOPED_TRACE(v.card);
    insert(v);
    unlock(v);
    scripted_->refuse(0x76, 0x9C);
    // Security code 2 is kept in zone 1, so the erase frame names zone 1 and not the number of the
    // code. On the 1604 the address is 27 + 1195 = 1222.
    const int code_address = v.base[v.code_zone[2]] + v.code_offset[2];
    const Bytes code_before = card_->memory(static_cast<size_t>(code_address), 2);
    EXPECT_EQ(v.wsc(handle_, 2, 2, code), -0x9C);
    EXPECT_EQ(reader_.take_received_frames(),
              std::vector<Bytes>{erase_frame(v, v.code_zone[2], code_address, 2)});
    EXPECT_EQ(card_->memory(static_cast<size_t>(code_address), 2), code_before);

    // The scripted refusal still applies here, so wesc must stop after its erase in the same way
    // as wsc did.
    const int erase_address = v.base[v.erase_code_zone[3]] + v.erase_code_offset[3];
    const Bytes erase_before = card_->memory(static_cast<size_t>(erase_address), 2);
    EXPECT_EQ(v.wesc(handle_, 3, 2, code), -0x9C);
    EXPECT_EQ(reader_.take_received_frames(),
              std::vector<Bytes>{erase_frame(v, v.erase_code_zone[3], erase_address, 2)});
    EXPECT_EQ(card_->memory(static_cast<size_t>(erase_address), 2), erase_before);
  }
}

// The code operations at the addresses of the code map.
TEST_F(Card1604, CodeOperationsUseTheCodeMap) {
  const uint8_t code[2] = {0x5E, 0xA7};
  for (const Variant* vp : kVariants) {
    const Variant& v = *vp;
    SCOPED_TRACE(v.card);
    insert(v);
    unlock(v);
    // Within one pass the code is presented and read back before wsc replaces it, since both are
    // compared with the value the card held at the start.
    for (int k = 0; k < 5; ++k) {
      SCOPED_TRACE(testing::Message() << "security code " << k);
      const int zone = v.code_zone[k];
      // For code 4 of the 1604B this is zone 3, base 1063, plus offset 512, which makes 1575.
      const int address = v.base[zone] + v.code_offset[k];
      const Bytes right = code_on_card(v, k);
      // csc_1604c puts 0x00 in the variant position.
      const uint8_t present_variant = &v == &k1604C ? 0x00 : v.variant_byte;
      // The zone position of this frame carries the number of the code, not the zone it is stored
      // in: code 2 is sent with 2 although it lies in zone 1. The address is still that of the
      // stored bytes.
      EXPECT_EQ(v.csc(handle_, static_cast<int16_t>(k), 2, right.data()), 0);
      EXPECT_EQ(reader_.take_received_frames(),
                (std::vector<Bytes>{block_frame(0x64, k1604, present_variant,
                                                static_cast<uint8_t>(k), address, right)}));
      GuardedBuffer out(2);
      EXPECT_EQ(v.rsc(handle_, static_cast<int16_t>(k), 2, out.data()), 0);
      EXPECT_EQ(out.contents(), right);
      EXPECT_TRUE(out.guards_intact());
      EXPECT_EQ(reader_.take_received_frames(),
                (std::vector<Bytes>{read_frame(v, zone, address, 2)}));
      // Writing a code takes two frames, an erase and then command 0x66, because a write can only
      // clear bits and the old value may have zeros where the new one needs ones.
      EXPECT_EQ(v.wsc(handle_, static_cast<int16_t>(k), 2, code), 0);
      EXPECT_EQ(reader_.take_received_frames(),
                (std::vector<Bytes>{erase_frame(v, zone, address, 2),
                                    frame(v, 0x66, zone, address, {0x5E, 0xA7})}));
      EXPECT_EQ(card_->memory(static_cast<size_t>(address), 2), (Bytes{0x5E, 0xA7}));
    }
    for (int k = 1; k < 5; ++k) {
      SCOPED_TRACE(testing::Message() << "erase code " << k);
      const int zone = v.erase_code_zone[k];
      const int address = v.base[zone] + v.erase_code_offset[k];
      const Bytes right = erase_code_on_card(v, k);
      // Unlike csc, this frame carries k - 1, which is the zone the erase code is stored in. The
      // variant byte is the normal one on all three cards.
      EXPECT_EQ(v.cesc(handle_, static_cast<int16_t>(k), 2, right.data()), 0);
      EXPECT_EQ(reader_.take_received_frames(),
                (std::vector<Bytes>{frame(v, 0x68, k - 1, address, right)}));
      GuardedBuffer out(2);
      EXPECT_EQ(v.resc(handle_, static_cast<int16_t>(k), 2, out.data()), 0);
      EXPECT_EQ(out.contents(), right);
      EXPECT_TRUE(out.guards_intact());
      EXPECT_EQ(reader_.take_received_frames(),
                (std::vector<Bytes>{read_frame(v, zone, address, 2)}));
      EXPECT_EQ(v.wesc(handle_, static_cast<int16_t>(k), 2, code), 0);
      EXPECT_EQ(reader_.take_received_frames(),
                (std::vector<Bytes>{erase_frame(v, zone, address, 2),
                                    frame(v, 0x66, zone, address, {0x5E, 0xA7})}));
      EXPECT_EQ(card_->memory(static_cast<size_t>(address), 2), (Bytes{0x5E, 0xA7}));
    }
  }
}

// The calls return how many bits of a single counter byte are set. No code is presented, so
// counters must be readable on a locked card.
TEST_F(Card1604, CountersAreReadFromTheirBytes) {
  struct Row {
    const Variant* v;
    bool erase;  // resct, else rsct
    int index;
    int zone;
    int offset;
  };
  std::vector<Row> rows;
  for (const Variant* v : kVariants) {
    // Codes 0 and 1 have a counter on all three variants, directly after the code: code 0 at 10
    // and 11 with its counter at 12, code 1 at 21 and 22 with its counter at 23.
    rows.push_back({v, false, 0, 0, 12});
    rows.push_back({v, false, 1, 0, 23});
    for (int k = 1; k < 5; ++k) {
      rows.push_back({v, true, k, v->erase_counter_zone[k], v->erase_counter_offset[k]});
    }
  }
  // Only the 1604B counts codes 2-4, at offset 514 of the zone before: for code 4 that is 1063 +
  // 514 = 1577.
  for (int k = 2; k < 5; ++k) rows.push_back({&k1604B, false, k, k - 1, 514});
  // All eight bits count. 0xA4 is 1010 0100 and gives 3.
  const std::pair<uint8_t, int16_t> values[] = {{0xFF, 8}, {0x00, 0}, {0xA4, 3}};
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.v->card << (r.erase ? " resct " : " rsct ") << r.index);
    insert(*r.v);
    const int address = r.v->base[r.zone] + r.offset;
    for (auto [counter, bits] : values) {
      card_->set_memory(static_cast<size_t>(address), {counter});
      // Both neighbours get the inverted value, so a read that is off by one address returns a
      // different count: 0 for 8, 8 for 0, and 5 for 3.
      card_->set_memory(static_cast<size_t>(address + 1), {static_cast<uint8_t>(~counter)});
      card_->set_memory(static_cast<size_t>(address - 1), {static_cast<uint8_t>(~counter)});
      GuardedBuffer count(2);
      const int16_t result = (r.erase ? r.v->resct : r.v->rsct)(
          handle_, static_cast<int16_t>(r.index), count.as_count());
      EXPECT_EQ(result, 0);
      EXPECT_EQ(*count.as_count(), bits) << int(counter);
      EXPECT_TRUE(count.guards_intact());
      EXPECT_EQ(reader_.take_received_frames(),
                (std::vector<Bytes>{read_frame(*r.v, r.zone, address, 1)}));
    }
    // A failed read leaves the count as it was.
    scripted_->refuse(0x61, 0x9C);
    // The count is stored only after a successful read, so 77 must survive. The 102 calls differ
    // here: they set the count to 0 beforehand.
    int16_t count = 77;
    EXPECT_EQ((r.erase ? r.v->resct : r.v->rsct)(handle_, static_cast<int16_t>(r.index), &count),
              -0x9C);
    EXPECT_EQ(count, 77);
    // Lifts the refusal and then drops the frame of the failed read, which was never taken.
    scripted_->clear();
    reader_.clear_received_frames();
  }
}

TEST_F(Card1604, FlagFuseAndPersonalisationCommands) {
  for (const Variant* vp : kVariants) {
    const Variant& v = *vp;
    SCOPED_TRACE(v.card);
    insert(v);
    unlock(v);
    for (int zone = 1; zone < 5; ++zone) {
      SCOPED_TRACE(testing::Message() << "zone " << zone);
      // The flag byte is the first byte of the zone, so its address is the base itself.
      const auto flag = static_cast<size_t>(v.base[zone]);
      const auto z = static_cast<int16_t>(zone);
      struct Row {
        ZoneOp op;
        uint8_t before, after;
      } rows[] = {{v.clrpr, 0xC1, 0x41},
                  {v.clrpr, 0x41, 0x41},
                  {v.clrrd, 0xC1, 0x81},
                  {v.clrrd, 0x81, 0x81}};
      // clrpr clears 0x80 and clrrd clears 0x40, and the low bit has to survive both: 0xC1 becomes
      // 0x41 or 0x81. The byte is set anew for each row, as the calls can only take bits away.
      for (const Row& r : rows) {
        card_->set_memory(flag, {r.before});
        EXPECT_EQ(r.op(handle_, z), 0);
        std::vector<Bytes> expected = {read_frame(v, zone, v.base[zone], 1)};
        // When the bit is already clear there is nothing to write, and the read must be the only
        // frame.
        if (r.after != r.before) expected.push_back(frame(v, 0x60, zone, v.base[zone], {r.after}));
        EXPECT_EQ(reader_.take_received_frames(), expected) << int(r.before);
        EXPECT_EQ(card_->memory(flag, 1), Bytes{r.after});
      }
    }
    // Zone 0 has no flag byte to change, so it is refused just like numbers outside the card, and
    // none of these calls may send a frame.
    for (int16_t zone : {0, 5, -1}) {
      EXPECT_EQ(v.clrpr(handle_, zone), -144);
      EXPECT_EQ(v.clrrd(handle_, zone), -144);
    }
    EXPECT_TRUE(reader_.take_received_frames().empty());

    EXPECT_EQ(v.fakefus(handle_, 0), 0);
    // 0x100 has a low byte of zero. The expected 0xFF shows that the whole 16-bit value is tested
    // against zero and not cut down to a byte first.
    EXPECT_EQ(v.fakefus(handle_, 0x100), 0);
    EXPECT_EQ(reader_.take_received_frames(),
              (std::vector<Bytes>{frame(v, 0x80, 0, 0, {0x00}), frame(v, 0x80, 0, 0, {0xFF})}));
    // Sends a frame with no data and with a fixed address that depends on the variant. It does not
    // come from the zone map: 0x07F4 is 2036, past the 2007 bytes of the 1604.
    EXPECT_EQ(v.psnl(handle_), 0);
    EXPECT_EQ(reader_.take_received_frames(),
              (std::vector<Bytes>{frame(v, 0x73, 0, &v == &k1604Card ? 0x07F4 : 0x07FC, {})}));
  }
  // The wire bytes as they stand for the two personalisation commands.
  insert(k1604Card);
  unlock(k1604Card);
  // These two compare against bytes written out in full, which also checks the layout that frame()
  // produces: card byte, variant, zone, then the address high byte first.
  EXPECT_EQ(psnl_1604(handle_), 0);
  EXPECT_EQ(reader_.take_received_frames(),
            (std::vector<Bytes>{command_frame(0x73, {0x73, 0x00, 0x00, 0x07, 0xF4})}));
  insert(k1604B);
  unlock(k1604B);
  EXPECT_EQ(psnl_1604b(handle_), 0);
  EXPECT_EQ(reader_.take_received_frames(),
            (std::vector<Bytes>{command_frame(0x73, {0x73, 0x0B, 0x00, 0x07, 0xFC})}));
}

// Same role as in the 102 tests, with one addition: a row can expect an error and still name a
// zone, which means the frame was sent and the card refused it.
struct Limit {
  std::string what;
  std::function<int16_t(int32_t, uint8_t*)> call;
  int16_t expected;
  int zone = -1;  // accepted transfers: the zone and address of the first frame
  int address = 0;
};

// Selects both the limit arrays and the export, since the three transfers differ in signature and
// cannot share one pointer type.
enum class Op { kRead, kWrite, kErase };

// Appends rows around the limits of each zone for one kind of transfer. The stored calls keep a
// reference to the variant, so it must outlive them; the variants used here are constants of the
// file.
void add_zone_limits(const Variant& v, Op op, std::vector<Limit>& rows) {
  const char* name = op == Op::kRead ? "srd" : op == Op::kWrite ? "swr" : "ser";
  const int* highest = op == Op::kRead    ? v.read_highest
                       : op == Op::kWrite ? v.write_highest
                                          : v.erase_highest;
  const int* bound = op == Op::kRead    ? v.read_bound
                     : op == Op::kWrite ? v.write_bound
                                        : v.erase_bound;
  for (int z = 0; z < 5; ++z) {
    // The calls capture the converted numbers by value, as zone, offset and count are gone by the
    // time a row runs.
    auto row = [&](int zone, int offset, int count, int16_t expected) {
      const auto zz = static_cast<int16_t>(zone);
      const auto o = static_cast<int16_t>(offset);
      const auto c = static_cast<int16_t>(count);
      std::function<int16_t(int32_t, uint8_t*)> call;
      if (op == Op::kRead) {
        call = [&v, zz, o, c](int32_t h, uint8_t* b) { return v.srd(h, zz, o, c, b); };
      } else if (op == Op::kWrite) {
        call = [&v, zz, o, c](int32_t h, uint8_t* b) { return v.swr(h, zz, o, c, b); };
      } else {
        call = [&v, zz, o, c](int32_t h, uint8_t*) { return v.ser(h, zz, o, c); };
      }
      // The limits of zone 4 of the 1604C reach past the card's memory: the
      // library sends those transfers and the card refuses them.
      const bool sent = expected == 0;
      // Writing 460 bytes to zone 4 of the 1604C would end at 1578 + 460 = 2038, past its 2011
      // bytes. The first three pieces reach 2010 and fit; the fourth is the one the card refuses.
      // Reads never get here, since their bound is the distance to the end of the card.
      if (sent && v.base[zone] + offset + count > v.size)
        expected = -corvil_sim::kStatusAddressRange;
      rows.push_back({std::string(v.card) + " " + name + " zone " + std::to_string(zone) + " " +
                          std::to_string(offset) + "+" + std::to_string(count),
                      call, expected, sent ? zone : -1, sent ? v.base[zone] + offset : 0});
    };
    const int h = highest[z], b = bound[z];
    // False only for reads in zone 4 of the 1604C, where b - h is 433 - 461 = -28.
    if (b - h >= 1) {
      row(z, h, b - h, 0);
    } else {
      // Offsets past the bound pass the offset check but no count fits.
      row(z, h, 1, -143);
      // The last offset that can still be read there is 432, and 1578 + 432 = 2010 is the last
      // byte of that card.
      row(z, b - 1, 1, 0);
    }
    // In the special case above the count is -27, which is refused with the same code as one that
    // is too large.
    row(z, h, b - h + 1, -143);
    // Gives the offset error although the count limit is broken too for writes and erases, so the
    // offset is looked at before the count.
    row(z, h + 1, 1, -144);
    row(z, 0, b, 0);
    row(z, 0, b + 1, -143);
    row(z, -1, 1, -144);
    row(z, 0, 0, -143);
    row(z, 0, -1, -143);
  }
  // A zone outside 0-4 is a count error, and is looked at before the offset.
  for (int zone : {5, -1}) {
    const auto zz = static_cast<int16_t>(zone);
    std::function<int16_t(int32_t, uint8_t*)> call;
    if (op == Op::kRead) {
      // An offset of -1 in a valid zone gives -144, so the expected -143 can only come from the
      // zone. The 102 differs for reads, where a bad zone gives -144.
      call = [&v, zz](int32_t h, uint8_t* b) { return v.srd(h, zz, -1, 1, b); };
    } else if (op == Op::kWrite) {
      call = [&v, zz](int32_t h, uint8_t* b) { return v.swr(h, zz, -1, 1, b); };
    } else {
      call = [&v, zz](int32_t h, uint8_t*) { return v.ser(h, zz, -1, 1); };
    }
    rows.push_back(
        {std::string(v.card) + " " + name + " zone " + std::to_string(zone), call, -143});
  }
}

TEST_F(Card1604, LimitsAndTheirCodes) {
  for (const Variant* vp : kVariants) {
    const Variant& v = *vp;
    std::vector<Limit> rows;
    // Collects reads, writes and erases for the variant; they all run on one card, unlocked once.
    for (Op op : {Op::kRead, Op::kWrite, Op::kErase}) add_zone_limits(v, op, rows);
    // Highest index rsct accepts: 4 on the 1604B, which counts all five codes, and 1 on the other
    // two. The row below asks for the index after it.
    const int16_t last_counter = &v == &k1604B ? 4 : 1;
    // clang-format off
    const Limit fixed[] = {
        {"csc index 5", [&v](int32_t h, uint8_t* b) { return v.csc(h, 5, 2, b); }, -144},
        {"csc index -1", [&v](int32_t h, uint8_t* b) { return v.csc(h, -1, 2, b); }, -144},
        {"csc count 3 before the index", [&v](int32_t h, uint8_t* b) { return v.csc(h, 9, 3, b); }, -143},
        {"csc count 1", [&v](int32_t h, uint8_t* b) { return v.csc(h, 0, 1, b); }, -143},
        {"rsc index 5", [&v](int32_t h, uint8_t* b) { return v.rsc(h, 5, 2, b); }, -144},
        {"rsc count 0", [&v](int32_t h, uint8_t* b) { return v.rsc(h, 1, 0, b); }, -143},
        {"wsc index -1", [&v](int32_t h, uint8_t* b) { return v.wsc(h, -1, 2, b); }, -144},
        {"wsc count 3 before the index", [&v](int32_t h, uint8_t* b) { return v.wsc(h, 7, 3, b); }, -143},
        {"cesc index 0", [&v](int32_t h, uint8_t* b) { return v.cesc(h, 0, 2, b); }, -144},
        {"cesc index 5", [&v](int32_t h, uint8_t* b) { return v.cesc(h, 5, 2, b); }, -144},
        {"cesc count 4 before the index", [&v](int32_t h, uint8_t* b) { return v.cesc(h, 0, 4, b); }, -143},
        {"resc index 0", [&v](int32_t h, uint8_t* b) { return v.resc(h, 0, 2, b); }, -144},
        {"resc count 1", [&v](int32_t h, uint8_t* b) { return v.resc(h, 1, 1, b); }, -143},
        {"wesc index 0", [&v](int32_t h, uint8_t* b) { return v.wesc(h, 0, 2, b); }, -144},
        {"wesc count 3 before the index", [&v](int32_t h, uint8_t* b) { return v.wesc(h, 0, 3, b); }, -143},
        {"rsct index past the counters", [&v, last_counter](int32_t h, uint8_t* b) {
           return v.rsct(h, static_cast<int16_t>(last_counter + 1), reinterpret_cast<int16_t*>(b)); }, -144},
        {"rsct index -1", [&v](int32_t h, uint8_t* b) { return v.rsct(h, -1, reinterpret_cast<int16_t*>(b)); }, -144},
        {"resct index 0", [&v](int32_t h, uint8_t* b) { return v.resct(h, 0, reinterpret_cast<int16_t*>(b)); }, -144},
        {"resct index 5", [&v](int32_t h, uint8_t* b) { return v.resct(h, 5, reinterpret_cast<int16_t*>(b)); }, -144},
    };
    // clang-format on
    for (const Limit& r : fixed)
      rows.push_back({std::string(v.card) + " " + r.what, r.call, r.expected});
    // 440 lies between the read bound of 433 and the highest offset of 461, so the offset passes
    // and the count of one byte is what gets refused.
    if (&v == &k1604C) {
      rows.push_back({"card1604c srd zone 4 440+1",
                      [](int32_t h, uint8_t* b) { return srd_1604c(h, 4, 440, 1, b); }, -143});
    }

    insert(v);
    unlock(v);
    // Larger than the longest accepted transfer, 2042 bytes on the 1604B. The zeros also serve as
    // codes in rows that are refused before anything is sent.
    alignas(8) Bytes buffer(2100, 0x00);
    for (const Limit& row : rows) {
      SCOPED_TRACE(row.what);
      EXPECT_EQ(row.call(handle_, buffer.data()), row.expected);
      const auto frames = reader_.take_received_frames();
      // Depends on the zone and not on the expected code, because some transfers on the 1604C are
      // sent and then fail on the card.
      EXPECT_EQ(frames.empty(), row.zone < 0);
      if (row.zone >= 0 && !frames.empty()) {
        // Index 6 is the zone and 7 and 8 the address, high byte first. Just the first piece is
        // compared; the later ones are covered by the transfer test.
        EXPECT_EQ(frames[0][6], row.zone);
        EXPECT_EQ(frames[0][7] << 8 | frames[0][8], row.address);
      }
    }
  }
}

// The 1604 accepts 0x69 or 0x31 as first byte together with 0x3A or 0x35 as second, in all four
// combinations. The other two variants accept 0x72 0x55.
TEST_F(Card1604, CardChecks) {
  struct Row {
    const Variant* v;
    uint8_t b0, b1;
    int16_t expected;
  } rows[] = {
      {&k1604Card, 0x69, 0x3A, 0},    {&k1604Card, 0x31, 0x35, 0},
      {&k1604Card, 0x31, 0x3A, 0},    {&k1604Card, 0x69, 0x35, 0},
      {&k1604Card, 0x72, 0x55, -133}, {&k1604Card, 0x69, 0x55, -133},
      {&k1604Card, 0x30, 0x3A, -133}, {&k1604B, 0x72, 0x55, 0},
      {&k1604B, 0x69, 0x3A, -133},    {&k1604B, 0x72, 0x56, -133},
      {&k1604C, 0x72, 0x55, 0},       {&k1604C, 0x31, 0x35, -133},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message()
                 << r.v->card << std::hex << " " << int(r.b0) << " " << int(r.b1));
    insert(*r.v);
    card_->set_memory(0, {r.b0, r.b1});
    EXPECT_EQ(r.v->chk(handle_), r.expected);
    // The same two-byte read is expected whether the card is accepted or not, and no code has to
    // be presented for it.
    EXPECT_EQ(reader_.take_received_frames(), (std::vector<Bytes>{read_frame(*r.v, 0, 0, 2)}));
  }

  // Registered codes: slot 1 widens chk_1604, slot 2 chk_1604b, nothing
  // widens chk_1604c.
  const uint8_t extra[4] = {0x12, 0x34, 0x56, 0x78};
  ASSERT_EQ(set_code(1, 2, 4, extra), 0);
  // Both slots get the same two pairs, so the different results below come from which slot a check
  // looks at.
  ASSERT_EQ(set_code(2, 2, 4, extra), 0);
  struct Registered {
    const Variant* v;
    int16_t expected;
  } registered[] = {{&k1604Card, 0}, {&k1604B, 0}, {&k1604C, -133}};
  for (const Registered& r : registered) {
    SCOPED_TRACE(r.v->card);
    insert(*r.v);
    // The second registered pair, which shows that the search goes past the first one.
    card_->set_memory(0, {0x56, 0x78});
    EXPECT_EQ(r.v->chk(handle_), r.expected);
    // The first byte of one pair with the second byte of the other. Registered codes match only as
    // pairs, unlike the freely combined built-in bytes of the 1604.
    card_->set_memory(0, {0x12, 0x78});
    EXPECT_EQ(r.v->chk(handle_), -133);
    scripted_->refuse(0x61, 0x9C);
    EXPECT_EQ(r.v->chk(handle_), -0x9C);  // a failed read returns its code
  }
  // Empties both slots, as registrations are made without a handle and could otherwise change the
  // result of later checks.
  ASSERT_EQ(set_code(1, 0, 0, extra), 0);
  ASSERT_EQ(set_code(2, 0, 0, extra), 0);
}

// The card keeps a code and a counter per zone: code k opens the writes of
// zone k, erase code k its erases; wrong codes use up their own counter
// only, and a code whose counter runs out stays locked through power off.
TEST_F(Card1604, CodesAndCountersPerZone) {
  const int16_t needed = -corvil_sim::kStatusCodeNeeded;
  const int16_t wrong_status = -corvil_sim::kStatusCodeMismatch;
  const int16_t locked_status = -corvil_sim::kStatusCardLocked;
  const uint8_t data = 0x00;
  for (const Variant* vp : kVariants) {
    const Variant& v = *vp;
    SCOPED_TRACE(v.card);
    insert(v);
    for (int16_t k = 0; k < 5; ++k) {
      SCOPED_TRACE(testing::Message() << "code " << k);
      const int16_t offset = k == 0 ? 2 : 1;  // past the identification bytes
      // Tried before the code is presented, so that the success further down is known to come from
      // the code.
      EXPECT_EQ(v.swr(handle_, k, offset, 1, &data), needed);
      const Bytes right = code_on_card(v, k);
      EXPECT_EQ(v.csc(handle_, k, 2, right.data()), 0);
      EXPECT_EQ(v.swr(handle_, k, offset, 1, &data), 0);
      // Zone 0 has no erase code, and index 0 is refused by cesc and resct, so the rest does not
      // apply to it.
      if (k == 0) continue;
      // The security code that opened the writes does not open the erases.
      EXPECT_EQ(v.ser(handle_, k, offset, 1), needed);
      Bytes wrong = erase_code_on_card(v, k);
      // Copied before the bit is flipped, so that the right code is still at hand afterwards.
      const Bytes right_erase = wrong;
      wrong[0] ^= 0x01;
      int16_t left = 0;
      EXPECT_EQ(v.cesc(handle_, k, 2, wrong.data()), wrong_status);
      ASSERT_EQ(v.resct(handle_, k, &left), 0);
      // A new counter has 8 bits set, and the one wrong code has used up one.
      EXPECT_EQ(left, 7);
      EXPECT_EQ(v.cesc(handle_, k, 2, right_erase.data()), 0);
      EXPECT_EQ(v.ser(handle_, k, offset, 1), 0);
    }
    // Counted codes: 0 and 1, and on the 1604B 2-4 too.
    const int16_t counted = &v == &k1604B ? 5 : 2;
    for (int16_t k = 0; k < counted; ++k) {
      SCOPED_TRACE(testing::Message() << "counter " << k);
      Bytes wrong = code_on_card(v, k);
      wrong[1] ^= 0x20;
      EXPECT_EQ(v.csc(handle_, k, 2, wrong.data()), wrong_status);
      for (int16_t j = 0; j < counted; ++j) {
        int16_t left = 0;
        ASSERT_EQ(v.rsct(handle_, j, &left), 0);
        // Codes handled in earlier passes must read 8 again, so this also checks that presenting
        // the right code refilled their counters.
        EXPECT_EQ(left, j == k ? 7 : 8) << j;
      }
      const Bytes right = code_on_card(v, k);
      // Refills the counter of code k. The next pass and the lock test below both rely on starting
      // from 8.
      EXPECT_EQ(v.csc(handle_, k, 2, right.data()), 0);
    }
    // Code 1 locked for good; code 0 still works.
    Bytes wrong = code_on_card(v, 1);
    wrong[0] ^= 0x02;
    // Seven wrong codes leave one attempt, and the eighth uses it and reports the lock, so the
    // limit is eight in a row.
    for (int i = 0; i < 7; ++i) EXPECT_EQ(v.csc(handle_, 1, 2, wrong.data()), wrong_status);
    EXPECT_EQ(v.csc(handle_, 1, 2, wrong.data()), locked_status);
    ASSERT_EQ(turn_off(handle_), 0);
    ASSERT_EQ(turn_on(handle_), 0);
    // The stored code itself has not changed, so this is the right one, and it is refused only
    // because its counter has run out.
    const Bytes right1 = code_on_card(v, 1);
    EXPECT_EQ(v.csc(handle_, 1, 2, right1.data()), locked_status);
    // Starts at -1 so that the 0 below must have been read from the card.
    int16_t left = -1;
    ASSERT_EQ(v.rsct(handle_, 1, &left), 0);
    EXPECT_EQ(left, 0);
    const Bytes right0 = code_on_card(v, 0);
    // Code 0 has its own counter and still works after code 1 is locked and the card has been off.
    // The locked card is not used again, as the next variant inserts a new one.
    EXPECT_EQ(v.csc(handle_, 0, 2, right0.data()), 0);
  }
}

}  // namespace
}  // namespace corvil_test
