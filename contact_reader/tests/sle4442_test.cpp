// SLE4442/SLE4432 cards in the simulated reader: piecing, bounds, the
// security code and its counter, the protected write and the card checks.
#include <gtest/gtest.h>

#include <cstring>

#include "corvil_sim/cards/sle4442_card.h"
#include "failing_card.h"
#include "simulated_reader.h"

namespace corvil_test {
namespace {

using corvil_sim::Sle4442Card;

// Runs the library's SLE4442, SLE4432 and 2042 calls over an open port to a simulated card on
// channel 0x79 and checks what comes back. A call's effect can be seen in its result code, in the
// frames the reader received and in the card's own memory. The card is reached two ways: card_
// sets and inspects its state directly, while the reader talks to it through the wrapper failing_,
// which can fail or rewrite a chosen command. Tests that need another card, or one free of earlier
// failures, call attach again, and where writes need the security code they present it after that.
class Sle4442 : public SimulatedReader {
 protected:
  void SetUp() override {
    SimulatedReader::SetUp();
    attach(std::make_shared<Sle4442Card>());
  }
  // Swaps the card in mid-test. The new wrapper must be built after card_ is set, because it wraps
  // that same object; failures set on the old wrapper go away with it, and so does the old card's
  // state, including a code already presented.
  void attach(std::shared_ptr<Sle4442Card> c) {
    card_ = std::move(c);
    failing_ = std::make_shared<FailingCard>(card_);
    reader_.detach_cards();
    reader_.attach_card(0x79, 0x79, failing_);
  }
  // Presents FF FF FF, the code a default card accepts, then drops the frames so far, so that a
  // test's received_frames()[0] is the first frame of its own call.
  void present_code() {
    const uint8_t code[3] = {0xFF, 0xFF, 0xFF};
    ASSERT_EQ(csc_4442(handle_, 3, code), 0);
    reader_.clear_received_frames();
  }
  std::shared_ptr<Sle4442Card> card_;
  std::shared_ptr<FailingCard> failing_;
};

// 256 bytes read from 0 split into 65 + 65 + 65 + 61. The pattern gives every address a different
// value, so a piece stored at the wrong place would show up.
TEST_F(Sle4442, WholeCardMovesInPiecesOf65) {
  std::vector<uint8_t> pattern(256);
  for (size_t i = 0; i < 256; ++i) pattern[i] = static_cast<uint8_t>(i ^ 0x5A);
  card_->set_memory(0, pattern);
  std::vector<uint8_t> back(256);
  ASSERT_EQ(srd_4442(handle_, 0, 256, back.data()), 0);
  EXPECT_EQ(back, pattern);
  const std::vector<Bytes> expected = {
      command_frame(0x61, {0x79, 0, 0, 0, 0, 0, 65}),
      command_frame(0x61, {0x79, 0, 0, 0, 65, 0, 65}),
      command_frame(0x61, {0x79, 0, 0, 0, 130, 0, 65}),
      command_frame(0x61, {0x79, 0, 0, 0, 195, 0, 61}),
  };
  EXPECT_EQ(reader_.received_frames(), expected);

  present_code();
  std::vector<uint8_t> data(200, 0x3C);
  ASSERT_EQ(swr_4442(handle_, 40, 200, data.data()), 0);
  auto frames = reader_.received_frames();
  ASSERT_EQ(frames.size(), 4u);  // 65, 65, 65, 5
  // The last piece starts at 40 + 3 * 65 = 235 and carries the 5 bytes left of 200.
  EXPECT_EQ(frames[3], command_frame(0x60, {0x79, 0, 0, 0, 235, 0x3C, 0x3C, 0x3C, 0x3C, 0x3C}));
  EXPECT_EQ(card_->memory(40, 200), data);
}

// A bad start gives -144 and a bad length -143. The start is judged first, and its limit differs
// by call: a read refuses 256 as a start, while a write lets 256 pass and then fails on the
// length, since 256 + 1 runs past the end. Protected writes stop at 32, so 30 + 3 fails.
TEST_F(Sle4442, BoundsAreCheckedBeforeAnyTraffic) {
  uint8_t buffer[300] = {};
  struct Case {
    const char* call;
    int16_t (*run)(int32_t, uint8_t*);
    int16_t expected;
  } cases[] = {
      {"srd 255+1", [](int32_t h, uint8_t* b) { return srd_4442(h, 255, 1, b); }, 0},
      {"srd 255+2", [](int32_t h, uint8_t* b) { return srd_4442(h, 255, 2, b); }, -143},
      {"srd 256+1", [](int32_t h, uint8_t* b) { return srd_4442(h, 256, 1, b); }, -144},
      {"srd -1+1", [](int32_t h, uint8_t* b) { return srd_4442(h, -1, 1, b); }, -144},
      {"srd 0+0", [](int32_t h, uint8_t* b) { return srd_4442(h, 0, 0, b); }, -143},
      {"swr 256+1", [](int32_t h, uint8_t* b) { return swr_4442(h, 256, 1, b); }, -143},
      {"swr 257+1", [](int32_t h, uint8_t* b) { return swr_4442(h, 257, 1, b); }, -144},
      {"swr 0+257", [](int32_t h, uint8_t* b) { return swr_4442(h, 0, 257, b); }, -143},
      {"pwr 32+1", [](int32_t h, uint8_t* b) { return pwr_4442(h, 32, 1, b); }, -144},
      {"pwr 30+3", [](int32_t h, uint8_t* b) { return pwr_4442(h, 30, 3, b); }, -143},
      {"pwr 0+0", [](int32_t h, uint8_t* b) { return pwr_4442(h, 0, 0, b); }, -143},
      {"prd 3", [](int32_t h, uint8_t* b) { return prd_4442(h, 3, b); }, -143},
      {"csc 2", [](int32_t h, uint8_t* b) { return csc_4442(h, 2, b); }, -143},
      {"wsc 4", [](int32_t h, uint8_t* b) { return wsc_4442(h, 4, b); }, -143},
      {"rsc 4", [](int32_t h, uint8_t* b) { return rsc_4442(h, 4, b); }, -143},
  };
  for (const auto& c : cases) {
    reader_.clear_received_frames();
    EXPECT_EQ(c.run(handle_, buffer), c.expected) << c.call;
    // Only refused calls must leave the line silent; the one valid case does send a frame.
    if (c.expected != 0) {
      EXPECT_TRUE(reader_.received_frames().empty()) << c.call;
    }
  }
}

TEST_F(Sle4442, SecurityCodeGuardsWritesAndCountsFailures) {
  uint8_t data[4] = {1, 2, 3, 4};
  EXPECT_EQ(swr_4442(handle_, 100, 4, data), -corvil_sim::kStatusCodeNeeded);

  int16_t attempts = -1;
  const uint8_t wrong[3] = {0x11, 0x22, 0x33};
  const uint8_t right[3] = {0xFF, 0xFF, 0xFF};
  // The mismatch takes the counter from 3 to 2, and the correct code below brings it back to 3.
  EXPECT_EQ(csc_4442(handle_, 3, wrong), -corvil_sim::kStatusCodeMismatch);
  ASSERT_EQ(rsct_4442(handle_, &attempts), 0);
  EXPECT_EQ(attempts, 2);
  EXPECT_EQ(csc_4442(handle_, 3, right), 0);
  ASSERT_EQ(rsct_4442(handle_, &attempts), 0);
  EXPECT_EQ(attempts, 3);

  EXPECT_EQ(swr_4442(handle_, 100, 4, data), 0);
  EXPECT_EQ(card_->memory(100, 4), (Bytes{1, 2, 3, 4}));

  const uint8_t new_code[3] = {0x12, 0x34, 0x56};
  ASSERT_EQ(wsc_4442(handle_, 3, new_code), 0);
  uint8_t code[3] = {};
  ASSERT_EQ(rsc_4442(handle_, 3, code), 0);
  EXPECT_EQ(0, memcmp(code, new_code, 3));

  // The code was changed above, so after the power cycle the old one counts as wrong: two
  // mismatches, then the third failure reports the lock.
  card_->power_cycle();
  for (int i = 0; i < 2; ++i) EXPECT_EQ(csc_4442(handle_, 3, right), -corvil_sim::kStatusCodeMismatch);
  EXPECT_EQ(csc_4442(handle_, 3, right), -corvil_sim::kStatusCardLocked);
  EXPECT_EQ(csc_4442(handle_, 3, new_code), -corvil_sim::kStatusCardLocked);  // locked for good
  ASSERT_EQ(rsct_4442(handle_, &attempts), 0);
  EXPECT_EQ(attempts, 0);
}

// The result is the number of set bits, not the value: 0x05 gives 2. All eight bits count, so 0xFF
// gives 8 and not 3.
TEST_F(Sle4442, ErrorCounterBitsAreCounted) {
  const std::pair<uint8_t, int16_t> cases[] = {{0x07, 3}, {0x03, 2}, {0x05, 2}, {0x00, 0}, {0xFF, 8}};
  for (auto [counter, attempts] : cases) {
    Sle4442Card::Options o;
    o.error_counter = counter;
    attach(std::make_shared<Sle4442Card>(o));
    int16_t got = -1;
    ASSERT_EQ(rsct_4442(handle_, &got), 0);
    EXPECT_EQ(got, attempts) << int(counter);
    EXPECT_EQ(rsct_2042(handle_, &got), 0);
    EXPECT_EQ(got, attempts) << int(counter);
  }
}

TEST_F(Sle4442, ProtectedWriteStoresProtectsAndVerifies) {
  present_code();
  const uint8_t data[3] = {0xC1, 0xC2, 0xC3};
  ASSERT_EQ(pwr_4442(handle_, 29, 3, data), 0);
  EXPECT_EQ(card_->memory(29, 3), (Bytes{0xC1, 0xC2, 0xC3}));
  for (size_t b : {29, 30, 31}) EXPECT_TRUE(card_->is_protected(b));
  EXPECT_FALSE(card_->is_protected(28));
  uint8_t protection[4] = {};
  ASSERT_EQ(prd_4442(handle_, 4, protection), 0);
  // A cleared bit means protected, and the highest bit stands for the lowest address: byte 29 is
  // bit 2, 30 is bit 1 and 31 is bit 0, so 0xFF becomes 0xF8.
  EXPECT_EQ(protection[3], 0xF8);  // bytes 29-31: the three low bits of the last byte
  EXPECT_EQ(reader_.received_frames()[0],
            command_frame(0x75, {0x79, 0, 0, 0, 29, 0xC1, 0xC2, 0xC3}));

  // A protected byte never changes: writing other data fails verification.
  const uint8_t other[1] = {0x00};
  EXPECT_EQ(pwr_4442(handle_, 31, 1, other), -129);
  EXPECT_EQ(card_->memory(31, 1), (Bytes{0xC3}));
}

// Tells three outcomes apart: -128 when reading back fails, -129 when the read back works but
// shows the wrong state, and the card's negated status when the write itself is refused.
TEST_F(Sle4442, ProtectedWriteReportsVerificationFailures) {
  present_code();
  const uint8_t data[2] = {0xAB, 0xCD};
  failing_->fail_command(0x74, 0x91);  // the protection memory cannot be read
  EXPECT_EQ(pwr_4442(handle_, 0, 2, data), -128);

  attach(std::make_shared<Sle4442Card>());
  present_code();
  failing_->fail_command(0x61, 0x91);  // the bytes cannot be read back
  EXPECT_EQ(pwr_4442(handle_, 0, 2, data), -128);

  attach(std::make_shared<Sle4442Card>());
  present_code();
  // The data bytes are stored correctly here, so only the check of the protection bits can notice
  // the failure.
  failing_->rewrite_command(0x75, 0x60);  // a card that writes but never protects
  EXPECT_EQ(pwr_4442(handle_, 0, 2, data), -129);

  attach(std::make_shared<Sle4442Card>());
  failing_->fail_command(0x75, 0x94);  // the write itself is refused
  EXPECT_EQ(pwr_4442(handle_, 0, 2, data), -0x94);
}

// Bytes 6 and 7 must match as a pair: 88 15 passes, 88 16 does not.
TEST_F(Sle4442, CardChecksUseBuiltInAndRegisteredCodes) {
  struct Case {
    uint8_t id6, id7;
    int16_t expected;
  } cases[] = {{0x81, 0x15, 0}, {0x88, 0x15, 0}, {0xA0, 0x15, 0}, {0x88, 0x16, -133}, {0x12, 0x34, -133}};
  for (const auto& c : cases) {
    card_->set_memory(6, {c.id6, c.id7});
    EXPECT_EQ(chk_4442(handle_), c.expected) << std::hex << int(c.id6) << int(c.id7);
    EXPECT_EQ(chk_4432(handle_), c.expected);
  }

  // Slot 8: 25 codes offered, 20 kept; the code area takes 100 bytes of 150.
  uint8_t codes[150];
  // The second byte of each pair is its index, so a card holding 40 19 (decimal) tests the
  // twentieth pair, the last one kept, and 40 20 the first one dropped.
  for (int i = 0; i < 75; ++i) {
    codes[2 * i] = 0x40;
    codes[2 * i + 1] = static_cast<uint8_t>(i);
  }
  ASSERT_EQ(set_code(8, 25, 150, codes), 0);
  card_->set_memory(6, {0x40, 19});
  EXPECT_EQ(chk_4442(handle_), 0);
  card_->set_memory(6, {0x40, 20});
  EXPECT_EQ(chk_4442(handle_), -133);
  // A count of 0 empties the slot even though a code area is passed, so pair 40 00, registered
  // before, is now refused.
  ASSERT_EQ(set_code(8, 0, 2, codes), 0);
  card_->set_memory(6, {0x40, 0});
  EXPECT_EQ(chk_4442(handle_), -133);
  // A slot is emptied without a code area (UBSan: no copy from a null area).
  ASSERT_EQ(set_code(8, 0, 0, nullptr), 0);
  // Slots 9 and -1 are refused with -144, a negative area length with -143.
  EXPECT_EQ(set_code(9, 1, 2, codes), -144);
  EXPECT_EQ(set_code(-1, 1, 2, codes), -144);
  EXPECT_EQ(set_code(8, 1, -2, codes), -143);

  failing_->fail_command(0x61, 0x91);
  EXPECT_EQ(chk_4442(handle_), -0x91);  // a failed read returns its code
}

TEST_F(Sle4442, Check2042LooksAtTheHeader) {
  card_->set_memory(0, {0xA2, 0x13, 0x10, 0x91, 0x00, 0x00, 0x82, 0x15});
  EXPECT_EQ(chk_2042(handle_), 0);
  card_->set_memory(4, {0x55, 0x66});  // bytes 4-5 are not examined
  EXPECT_EQ(chk_2042(handle_), 0);
  card_->set_memory(7, {0x16});
  EXPECT_EQ(chk_2042(handle_), -133);
  card_->set_memory(0, {0xA3});
  // Byte 7 is put right again so that the refusal below can only come from byte 0.
  card_->set_memory(7, {0x15});
  EXPECT_EQ(chk_2042(handle_), -133);
}

// Mixes the 4432 and 2042 names on one card: what one name writes, another reads back.
TEST_F(Sle4442, SecondNamesReachTheSameCard) {
  Sle4442Card::Options o;
  o.has_security_code = false;  // an SLE4432 takes writes at once
  attach(std::make_shared<Sle4442Card>(o));
  const uint8_t data[2] = {0x42, 0x43};
  ASSERT_EQ(swr_4432(handle_, 50, 2, data), 0);
  uint8_t back[2] = {};
  ASSERT_EQ(srd_2042(handle_, 50, 2, back), 0);
  EXPECT_EQ(0, memcmp(back, data, 2));
  ASSERT_EQ(pwr_2042(handle_, 5, 2, data), 0);
  uint8_t protection[4];
  ASSERT_EQ(prd_4432(handle_, 4, protection), 0);
  // Bytes 5 and 6 are bits 2 and 1, counted from the high end as above: 0xFF - 0x06 = 0xF9.
  EXPECT_EQ(protection[0], 0xF9);  // bytes 5 and 6 protected
  int16_t attempts;
  // A card without a security code does not know the counter command, so the call returns that
  // status instead of a count.
  EXPECT_EQ(rsct_4442(handle_, &attempts), -corvil_sim::kStatusUnknownCommand);
}

}  // namespace
}  // namespace corvil_test
