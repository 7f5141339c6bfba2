// The 93C46A, 93C46, 93C57 and 93C66 cards in the simulated reader: limits
// and their codes, the requests on the wire, transfers that land where they
// were aimed, the erase, and every type check against every chip size (the
// smaller chips fold the larger ones' addresses), leaving the cards as they
// were.
#include <algorithm>
#include <deque>

#include "failing_card.h"
#include "paged_fixture.h"

namespace corvil_test {
namespace {

using Read = int16_t (*)(int32_t, int16_t, int16_t, unsigned char*);
using Write = int16_t (*)(int32_t, int16_t, int16_t, const unsigned char*);
using Op = int16_t (*)(int32_t);

struct Type {
  const char* card;
  uint8_t channel;
  int16_t units;       // addresses
  size_t unit_bytes;   // bytes per address
  uint16_t piece;      // units a request moves at most
  uint8_t write_code;  // write request
  Read read;
  Write write;
  Op erase;
  Op check;
};

const Type kTypes[] = {
    {"at93c46a", 0x68, 64, 2, 64, 0x60, srd_93c46a, swr_93c46a, eral_93c46a, chk_93c46a},
    {"at93c46", 0x69, 128, 1, 128, 0x60, srd_93c46, swr_93c46, eral_93c46, chk_93c46},
    {"at93c57", 0x6A, 256, 1, 144, 0x60, srd_93c57, swr_93c57, eral_93c57, chk_93c57},
    {"at93c66", 0x6B, 512, 1, 144, 0x62, srd_93c66, swr_93c66, eral_93c66, chk_93c66},
};

class ThreeWire : public PagedReader {
 protected:
  void SetUp() override { open(); }
};

TEST_F(ThreeWire, LimitsAndTheirCodes) {
  Bytes buffer(1024 + 16);
  for (const Type& t : kTypes) {
    const int16_t c = t.units;
    const bool is_57 = t.channel == 0x6A;
    struct Case {
      int16_t address;
      int16_t count;
      int16_t read_result;
      int16_t write_result;
    };
    const Case cases[] = {
        {c, 1, -144, -144},
        {-1, 1, -144, -144},
        {0, 0, -143, -143},
        {0, -3, -143, -143},
        {static_cast<int16_t>(c - 1), 2, static_cast<int16_t>(is_57 ? -144 : -143), -143},
        {0, static_cast<int16_t>(c + 1), static_cast<int16_t>(is_57 ? -144 : -143), -143},
        {c, 0, -144, -144},  // the address is judged first
    };
    for (const Case& k : cases) {
      SCOPED_TRACE(testing::Message()
                   << t.card << " address " << k.address << " count " << k.count);
      EXPECT_EQ(t.read(handle_, k.address, k.count, buffer.data()), k.read_result);
      EXPECT_EQ(t.write(handle_, k.address, k.count, buffer.data()), k.write_result);
      EXPECT_TRUE(take().empty());
    }
  }
  // The worked examples.
  EXPECT_EQ(swr_93c46a(handle_, 60, 5, buffer.data()), -143);
  EXPECT_EQ(swr_93c46a(handle_, 64, 1, buffer.data()), -144);
  EXPECT_TRUE(take().empty());
}

TEST_F(ThreeWire, RequestsOnTheWire) {
  insert_memory_card("at93c66");
  Bytes out(600);
  ASSERT_EQ(srd_93c66(handle_, 500, 12, out.data()), 0);
  EXPECT_EQ(take(), Frames{command_frame(0x61, {0x6B, 0, 0, 0x01, 0xF4, 0, 12})});
  ASSERT_EQ(srd_93c66(handle_, 0, 300, out.data()), 0);
  EXPECT_EQ(take(), (Frames{command_frame(0x61, {0x6B, 0, 0, 0, 0, 0, 144}),
                            command_frame(0x61, {0x6B, 0, 0, 0, 144, 0, 144}),
                            command_frame(0x61, {0x6B, 0, 0, 0x01, 0x20, 0, 12})}));
  const Bytes two = {0xAB, 0xCD};
  ASSERT_EQ(swr_93c66(handle_, 0x1FE, 2, two.data()), 0);
  EXPECT_EQ(take(), Frames{command_frame(0x62, {0x6B, 0, 0, 0x01, 0xFE, 0xAB, 0xCD})});
  ASSERT_EQ(eral_93c66(handle_), 0);
  EXPECT_EQ(take(), Frames{command_frame(0x78, {0x6B, 0, 0, 0, 0})});

  insert_memory_card("at93c46a");
  const Bytes word = {0x12, 0x34};
  ASSERT_EQ(swr_93c46a(handle_, 7, 1, word.data()), 0);
  ASSERT_EQ(srd_93c46a(handle_, 7, 1, out.data()), 0);
  EXPECT_EQ(take(), (Frames{command_frame(0x60, {0x68, 0, 0, 0, 7, 0x12, 0x34}),
                            command_frame(0x61, {0x68, 0, 0, 0, 7, 0, 1})}));
}

// Every type: a whole-card write in pieces and a read of it, an offset
// transfer, and the erase, against what the card holds.
TEST_F(ThreeWire, TransfersLandWhereTheyWereAimed) {
  for (const Type& t : kTypes) {
    SCOPED_TRACE(t.card);
    auto card = insert_memory_card(t.card);
    ASSERT_NE(card, nullptr);
    const size_t bytes = size_t(t.units) * t.unit_bytes;
    const Bytes data = pattern(bytes, t.channel);
    ASSERT_EQ(t.write(handle_, 0, t.units, data.data()), 0);
    EXPECT_EQ(card->memory(0, bytes), data);
    Frames frames = take();
    ASSERT_EQ(frames.size(), (size_t(t.units) + t.piece - 1) / t.piece);
    for (size_t i = 0; i < frames.size(); ++i) {
      const size_t address = i * t.piece;
      const size_t n = std::min<size_t>(t.piece, t.units - address);
      EXPECT_EQ(frames[i][1], t.write_code);
      EXPECT_EQ(payload_of(frames[i]).size(), 5 + n * t.unit_bytes) << "piece " << i;
      EXPECT_EQ(frames[i][7] * 256 + frames[i][8], address);
    }
    Bytes out(bytes + 4, 0xEE);
    ASSERT_EQ(t.read(handle_, 0, t.units, out.data()), 0);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + bytes), data);
    EXPECT_EQ(out[bytes], 0xEE);  // nothing past the caller's units
    take();

    const int16_t at = static_cast<int16_t>(t.units - 3);
    const Bytes tail = pattern(3 * t.unit_bytes, 0x40);
    ASSERT_EQ(t.write(handle_, at, 3, tail.data()), 0);
    EXPECT_EQ(card->memory(size_t(at) * t.unit_bytes, tail.size()), tail);
    ASSERT_EQ(t.read(handle_, at, 3, out.data()), 0);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + tail.size()), tail);

    ASSERT_EQ(t.erase(handle_), 0);
    EXPECT_EQ(card->memory(0, bytes), Bytes(bytes, 0xFF));
    take();
  }
}

// A reply status comes back as -s at once, and a long transfer stops at the
// failing piece.
TEST_F(ThreeWire, StatusesAreNotRepeated) {
  auto card = insert_memory_card("at93c57");
  Bytes data = pattern(256, 1);
  corvil_sim::Faults faults;
  faults.forced_status_replies = 1;
  faults.forced_status = 0x94;
  reader_.inject(faults);
  EXPECT_EQ(swr_93c57(handle_, 0, 256, data.data()), -0x94);
  EXPECT_EQ(take().size(), 1u);
  EXPECT_EQ(card->memory(0, 256), Bytes(256, 0xFF));
}

// Every check against every chip: a check passes exactly on its own chip
// (a 93C46A answers only the word channel, the byte chips only the byte
// channels), and every cell it touched holds what it held.
TEST_F(ThreeWire, EveryCheckAgainstEveryChip) {
  for (const Type& chip : kTypes) {
    auto card = insert_memory_card(chip.card);
    ASSERT_NE(card, nullptr);
    const size_t bytes = size_t(chip.units) * chip.unit_bytes;
    const Bytes content = pattern(bytes, 0x21);
    card->set_memory(0, content);
    for (const Type& check : kTypes) {
      SCOPED_TRACE(testing::Message() << check.card << " check on " << chip.card);
      EXPECT_EQ(check.check(handle_), &check == &chip ? 0 : -133);
      EXPECT_EQ(card->memory(0, bytes), content);
    }
    take();
  }
  reader_.remove_card();
  for (const Type& check : kTypes) EXPECT_EQ(check.check(handle_), -133) << check.card;
}

// The cell checks and size tests on the wire: the 256-byte test reads the
// top byte and its fold, writes one above the top byte, looks at the fold
// only (no read-back at the top) and puts the top byte back.
TEST_F(ThreeWire, SizeTestOnTheWire) {
  auto card = insert_memory_card("at93c66");
  card->set_memory(255, {0x41});
  card->set_memory(127, {0x10});
  card->set_memory(511, {0x80});
  ASSERT_EQ(chk_93c66(handle_), 0);
  EXPECT_EQ(take(), (Frames{command_frame(0x61, {0x6B, 0, 0, 0x01, 0xFF, 0, 1}),
                            command_frame(0x61, {0x6B, 0, 0, 0x00, 0xFF, 0, 1}),
                            command_frame(0x62, {0x6B, 0, 0, 0x01, 0xFF, 0x81}),
                            command_frame(0x61, {0x6B, 0, 0, 0x00, 0xFF, 0, 1}),
                            command_frame(0x62, {0x6B, 0, 0, 0x01, 0xFF, 0x80})}));
  // The 93C46A's word: both bytes one above, the first compared.
  card = insert_memory_card("at93c46a");
  card->set_memory(126, {0x05, 0xFF});
  ASSERT_EQ(chk_93c46a(handle_), 0);
  EXPECT_EQ(take(), (Frames{command_frame(0x61, {0x68, 0, 0, 0, 63, 0, 1}),
                            command_frame(0x60, {0x68, 0, 0, 0, 63, 0x06, 0x00}),
                            command_frame(0x61, {0x68, 0, 0, 0, 63, 0, 1}),
                            command_frame(0x60, {0x68, 0, 0, 0, 63, 0x05, 0xFF})}));
  EXPECT_EQ(card->memory(126, 2), (Bytes{0x05, 0xFF}));
}

// A check whose exchange fails refuses the card and puts back what it
// changed: each of the 256-byte test's first four exchanges in turn.
TEST_F(ThreeWire, FailedExchangeInsideACheckRestoresTheCell) {
  for (size_t failing = 0; failing < 4; ++failing) {
    SCOPED_TRACE(testing::Message() << "exchange " << failing + 1 << " fails");
    auto chip = corvil_sim::make_card("at93c57");
    chip->set_memory(255, {0x33});
    chip->set_memory(127, {0x44});
    auto card = std::make_shared<FailingCard>(chip);
    reader_.attach_card(0x68, 0x6B, card);
    std::deque<uint8_t> turns(failing, 0);
    turns.push_back(0x94);
    card->fail_exchanges(turns);
    EXPECT_EQ(chk_93c57(handle_), -133);
    EXPECT_EQ(chip->memory(255, 1), Bytes{0x33});
    EXPECT_EQ(chip->memory(127, 1), Bytes{0x44});
    take();
    reader_.detach_cards();
  }
}

}  // namespace
}  // namespace corvil_test
