// Processor card and SAMs in the simulated reader: resets, single block
// exchanges, the 61/6C response-length dialogue and its failure counting,
// the two check-byte rules, slots and bounds.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>

#include "corvil_sim/cards/processor_card.h"
#include "failing_card.h"
#include "simulated_reader.h"

namespace corvil_test {
namespace {

using corvil_sim::ProcessorCard;

// A T=1 I-block: NAD, PCB, LEN, INF, EDC.
Bytes block(uint8_t nad, uint8_t pcb, const Bytes& inf) {
  Bytes b = {nad, pcb, static_cast<uint8_t>(inf.size())};
  b.insert(b.end(), inf.begin(), inf.end());
  uint8_t x = 0;
  for (uint8_t v : b) x ^= v;
  b.push_back(x);
  return b;
}

// A frame whose check byte covers the nine header bytes alone.
Bytes header_checked_frame(uint8_t channel, const Bytes& data) {
  Bytes f = {0xAA, 0x21, 0x80, static_cast<uint8_t>(data.size() + 5), channel, 0, 0, 0, 0};
  uint8_t x = 0;
  for (uint8_t v : f) x ^= v;
  f.insert(f.end(), data.begin(), data.end());
  f.push_back(x);
  return f;
}

// A card whose block exchanges answer the given reply data with status 0,
// whatever they hold (then a plain 90 00 block).
class RawBlockCard : public corvil_sim::CardModel {
 public:
  explicit RawBlockCard(std::deque<Bytes> replies) : replies_(std::move(replies)) {}
  corvil_sim::Reply handle(const corvil_sim::Command&) override {
    if (replies_.empty()) return {0, block(0x00, 0x00, {0x90, 0x00})};
    Bytes data = replies_.front();
    replies_.pop_front();
    return {0, data};
  }

 private:
  std::deque<Bytes> replies_;
};

class CardChannel : public SimulatedReader {
 protected:
  void SetUp() override {
    SimulatedReader::SetUp();
    for (uint8_t ch = 0x20; ch <= 0x23; ++ch) {
      cards_[ch - 0x20] = std::make_shared<ProcessorCard>(Bytes{0x3B, 0x02, 0x14, ch});
      failing_[ch - 0x20] = std::make_shared<FailingCard>(cards_[ch - 0x20]);
      reader_.attach_card(ch, ch, failing_[ch - 0x20]);
    }
  }
  ProcessorCard& user_card() { return *cards_[0]; }
  std::shared_ptr<ProcessorCard> cards_[4];
  std::shared_ptr<FailingCard> failing_[4];
  const Bytes select_ = block(0x00, 0x00, {0x00, 0xA4, 0x04, 0x00, 0x02, 0x3F, 0x00, 0x20});
};

TEST_F(CardChannel, ResetAnswersAndRetries) {
  uint8_t atr[64];
  memset(atr, 0xEE, sizeof atr);
  ASSERT_EQ(cpu_reset(handle_, atr), 0);
  EXPECT_EQ(0, memcmp(atr, "\x3B\x02\x14\x20", 4));
  EXPECT_EQ(atr[4], 0xEE);
  EXPECT_EQ(reader_.received_frames()[0],
            (Bytes{0xAA, 0x20, 0x80, 0x05, 0x20, 0, 0, 0, 0, 0xAA ^ 0x20 ^ 0x80 ^ 0x05 ^ 0x20}));

  failing_[0]->fail_exchanges({0x60, 0x60, 0x60});
  EXPECT_EQ(cpu_reset(handle_, atr), 0);  // the fourth try succeeds
  failing_[0]->fail_exchanges({0x60, 0x60, 0x60, 0x61});
  EXPECT_EQ(cpu_reset(handle_, atr), -0x61);  // the last failure's status

  cards_[0] = std::make_shared<ProcessorCard>(Bytes{});
  reader_.attach_card(0x20, 0x20, cards_[0]);
  memset(atr, 0xEE, sizeof atr);
  EXPECT_EQ(cpu_reset(handle_, atr), 0);  // an empty answer copies nothing
  EXPECT_EQ(atr[0], 0xEE);

  // An answer longer than 255 bytes is refused, never copied.
  reader_.attach_card(0x20, 0x20, std::make_shared<ProcessorCard>(Bytes(300, 0x3B)));
  uint8_t big[400];
  memset(big, 0xEE, sizeof big);
  EXPECT_EQ(cpu_reset(handle_, big), -139);
  EXPECT_EQ(big[0], 0xEE);
  EXPECT_EQ(big[299], 0xEE);
}

TEST_F(CardChannel, AnswersLongerThanTheCallersBufferAreRefused) {
  // The card channel's reply area takes 259 data bytes; the caller's buffer
  // for an answer to reset or a comres reply is promised to hold 255.
  for (size_t length : {255u, 256u, 257u, 259u, 260u}) {
    SCOPED_TRACE(length);
    const bool fits = length <= 255;
    const int16_t expected = fits ? 0 : -139;
    reader_.attach_card(0x20, 0x23, std::make_shared<ProcessorCard>(Bytes(length, 0x3B)));
    uint8_t answer[255 + 16];
    memset(answer, 0xEE, sizeof answer);
    EXPECT_EQ(cpu_reset(handle_, answer), expected);
    int16_t answer_length = -1;
    EXPECT_EQ(sam_reset(handle_, &answer_length, answer), expected);
    EXPECT_EQ(sam_slt_reset(handle_, 2, &answer_length, answer), expected);
    EXPECT_EQ(answer_length, fits ? static_cast<int16_t>(length) : 0);
    for (size_t i = fits ? 255 : 0; i < sizeof answer; ++i) ASSERT_EQ(answer[i], 0xEE) << i;

    // A comres reply is whatever block data the reader passes on (enough
    // of them for every try of both calls).
    reader_.attach_card(0x20, 0x23,
                        std::make_shared<RawBlockCard>(std::deque<Bytes>(6, Bytes(length, 0x90))));
    memset(answer, 0xEE, sizeof answer);
    EXPECT_EQ(cpu_comres(handle_, static_cast<int16_t>(select_.size()), select_.data(), answer),
              expected);
    EXPECT_EQ(sam_comres(handle_, static_cast<int16_t>(select_.size()), select_.data(), answer),
              expected);
    if (fits) {
      EXPECT_EQ(answer[254], 0x90);
    }
    for (size_t i = fits ? 255 : 0; i < sizeof answer; ++i) ASSERT_EQ(answer[i], 0xEE) << i;
  }
}

TEST_F(CardChannel, BlockReplyShorterThanItsLengthIsADamagedExchange) {
  // Status 0 and a right check byte, but less than NAD, PCB, LEN, LEN INF
  // bytes and the EDC.
  const Bytes cut_blocks[] = {
      {},
      {0x00},
      {0x00, 0x00, 0x00},                    // no EDC
      {0x00, 0x00, 0x02, 0x90, 0x00},        // LEN 2, no EDC
      {0x00, 0x00, 0x0A, 0x90, 0x00, 0x9A},  // LEN 10, two INF bytes
  };
  for (const Bytes& cut : cut_blocks) {
    SCOPED_TRACE(testing::PrintToString(cut));
    reader_.attach_card(0x20, 0x23, std::make_shared<RawBlockCard>(std::deque<Bytes>(3, cut)));
    uint8_t result[259];
    memset(result, 0xEE, sizeof result);
    EXPECT_EQ(cpu_protocol(handle_, static_cast<int16_t>(select_.size()), select_.data(), result),
              -138);
    for (uint8_t b : result) ASSERT_EQ(b, 0xEE);

    // It counts as one failed exchange of the three a dialogue may have.
    reader_.attach_card(0x20, 0x23, std::make_shared<RawBlockCard>(std::deque<Bytes>(2, cut)));
    int16_t inf_length = -1;
    EXPECT_EQ(sam_slt_protocol(handle_, 1, static_cast<int16_t>(select_.size()), select_.data(),
                               &inf_length, result),
              0);
    EXPECT_EQ(inf_length, 2);
    EXPECT_EQ(Bytes(result, result + 6), block(0x00, 0x00, {0x90, 0x00}));
  }
}

TEST_F(CardChannel, PlainAnswerBecomesTheResultBlock) {
  uint8_t result[259];
  ASSERT_EQ(cpu_protocol(handle_, static_cast<int16_t>(select_.size()), select_.data(), result), 0);
  const std::vector<Bytes> sent = {{0x00, 0xA4, 0x04, 0x00, 0x02, 0x3F, 0x00, 0x20}};
  EXPECT_EQ(user_card().received_commands(), sent);
  const Bytes expected = block(0x00, 0x00, {0x90, 0x00});
  EXPECT_EQ(Bytes(result, result + expected.size()), expected);
  EXPECT_EQ(reader_.received_frames()[0], header_checked_frame(0x20, select_));
}

TEST_F(CardChannel, MoreDataIsFetchedWithGetResponse) {
  Bytes data(16);
  for (size_t i = 0; i < 16; ++i) data[i] = static_cast<uint8_t>(0xD0 + i);
  Bytes final_answer = data;
  final_answer.insert(final_answer.end(), {0x90, 0x00});
  user_card().script({{0x61, 0x10}, final_answer});

  uint8_t result[259];
  ASSERT_EQ(cpu_protocol(handle_, static_cast<int16_t>(select_.size()), select_.data(), result), 0);
  EXPECT_EQ(result[2], 18);
  EXPECT_EQ(Bytes(result + 3, result + 21), final_answer);
  auto commands = user_card().received_commands();
  ASSERT_EQ(commands.size(), 2u);
  EXPECT_EQ(commands[1], (Bytes{0x00, 0xC0, 0x00, 0x00, 0x10}));
  // The GET RESPONSE block has the caller's N(S) inverted and a
  // header-only check byte in a 19-byte frame.
  auto frames = reader_.received_frames();
  EXPECT_EQ(frames[1],
            header_checked_frame(0x20, block(0x00, 0x40, {0x00, 0xC0, 0x00, 0x00, 0x10})));
}

TEST_F(CardChannel, DataOfEveryExchangeIsGatheredInOrder) {
  user_card().script(
      {{0xA1, 0xA2, 0x61, 0x03}, {0xB1, 0xB2, 0xB3, 0x61, 0x02}, {0xC1, 0xC2, 0x90, 0x00}});
  uint8_t result[259];
  ASSERT_EQ(cpu_protocol(handle_, static_cast<int16_t>(select_.size()), select_.data(), result), 0);
  EXPECT_EQ(result[2], 9);
  EXPECT_EQ(Bytes(result + 3, result + 12),
            (Bytes{0xA1, 0xA2, 0xB1, 0xB2, 0xB3, 0xC1, 0xC2, 0x90, 0x00}));
}

TEST_F(CardChannel, WrongLengthResendsTheCommandWithTheCardsLe) {
  user_card().script({{0x6C, 0x08}, {1, 2, 3, 4, 5, 6, 7, 8, 0x90, 0x00}});
  uint8_t result[259];
  ASSERT_EQ(cpu_protocol(handle_, static_cast<int16_t>(select_.size()), select_.data(), result), 0);
  EXPECT_EQ(result[2], 10);
  Bytes resent(select_.begin(), select_.end() - 2);  // without Le and EDC
  resent[1] = 0x40;
  resent.push_back(0x08);
  uint8_t edc = 0;
  for (uint8_t v : resent) edc ^= v;
  resent.push_back(edc);
  auto frames = reader_.received_frames();
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[1].size(), frames[0].size());
  EXPECT_EQ(frames[1], header_checked_frame(0x20, resent));
}

TEST_F(CardChannel, BlockAndResultMayShareABuffer) {
  user_card().script({{0x11, 0x22, 0x61, 0x02}, {0x6C, 0x04}, {0x33, 0x44, 0x90, 0x00}});
  uint8_t buffer[259] = {};
  memcpy(buffer, select_.data(), select_.size());
  ASSERT_EQ(cpu_protocol(handle_, static_cast<int16_t>(select_.size()), buffer, buffer), 0);
  EXPECT_EQ(Bytes(buffer + 3, buffer + 9), (Bytes{0x11, 0x22, 0x33, 0x44, 0x90, 0x00}));
  // The 6C re-send after the gathered data still carries the caller's command.
  auto commands = user_card().received_commands();
  ASSERT_EQ(commands.size(), 3u);
  EXPECT_EQ(Bytes(commands[2].begin(), commands[2].end() - 1),
            Bytes(select_.begin() + 3, select_.end() - 2));
}

TEST_F(CardChannel, ThreeFailuresInAllEndTheDialogue) {
  // Two failures, a 61 answer, then a failure of the GET RESPONSE exchange.
  user_card().script({{0x61, 0x04}, {1, 2, 3, 4, 0x90, 0x00}});
  failing_[0]->fail_exchanges({0x70, 0x71, 0, 0x72});
  uint8_t result[259];
  EXPECT_EQ(cpu_protocol(handle_, static_cast<int16_t>(select_.size()), select_.data(), result),
            -0x72);
  // Two failures, then success: done.
  failing_[0]->fail_exchanges({0x70, 0x71});
  EXPECT_EQ(cpu_protocol(handle_, static_cast<int16_t>(select_.size()), select_.data(), result), 0);
  // A card's own error status is an answer, not a failure.
  user_card().script({{0x6A, 0x82}});
  ASSERT_EQ(cpu_protocol(handle_, static_cast<int16_t>(select_.size()), select_.data(), result), 0);
  EXPECT_EQ(Bytes(result + 3, result + 5), (Bytes{0x6A, 0x82}));
}

TEST_F(CardChannel, EndlessDialoguesStopAtTheResultArea) {
  // 61 answers that keep bringing data would pass the 259-byte result area.
  user_card().set_responder([](const Bytes&) {
    Bytes more(200, 0x77);
    more.insert(more.end(), {0x61, 0xC8});
    return more;
  });
  uint8_t result[259 + 16];
  memset(result, 0xEE, sizeof result);
  EXPECT_EQ(cpu_protocol(handle_, static_cast<int16_t>(select_.size()), select_.data(), result),
            -139);
  for (size_t i = 259; i < sizeof result; ++i) ASSERT_EQ(result[i], 0xEE);

  // A card that answers 6C forever is given up on after a bounded dialogue.
  user_card().set_responder([](const Bytes&) { return Bytes{0x6C, 0x10}; });
  EXPECT_EQ(cpu_protocol(handle_, static_cast<int16_t>(select_.size()), select_.data(), result),
            -139);
  EXPECT_LE(user_card().received_commands().size(), 70u);
}

TEST_F(CardChannel, CheckByteRulesDecideWhoSeesABadEdc) {
  Bytes bad = select_;
  bad.back() ^= 0x01;
  uint8_t result[259];
  // Header-only check: the frame's XOR is off, the reader refuses it (three tries).
  EXPECT_EQ(cpu_protocol(handle_, static_cast<int16_t>(bad.size()), bad.data(), result),
            -corvil_sim::kStatusFrameError);
  EXPECT_EQ(reader_.received_frames().size(), 3u);
  expected_violations_ = 3;  // the caller's block made the frames broken
  // Whole-frame check: the frame is sound and the SAM sees the bad block.
  EXPECT_EQ(sam_protocol(handle_, static_cast<int16_t>(bad.size()), bad.data(), result),
            -corvil_sim::kStatusBlockError);
}

TEST_F(CardChannel, SamsAreReachedBySlot) {
  uint8_t atr[64];
  int16_t length = -1;
  ASSERT_EQ(sam_reset(handle_, &length, atr), 0);
  EXPECT_EQ(length, 4);
  EXPECT_EQ(atr[3], 0x21);
  for (uint8_t slot = 0; slot <= 3; ++slot) {
    ASSERT_EQ(sam_slt_reset(handle_, slot, &length, atr), 0);
    EXPECT_EQ(atr[3], 0x20 + slot);
  }
  cards_[2]->script({{0x01, 0x02, 0x03, 0x90, 0x00}});
  uint8_t result[259];
  int16_t inf_length = -1;
  ASSERT_EQ(sam_slt_protocol(handle_, 2, static_cast<int16_t>(select_.size()), select_.data(),
                             &inf_length, result),
            0);
  EXPECT_EQ(inf_length, 5);
  EXPECT_EQ(cards_[2]->received_commands().size(), 1u);
  EXPECT_TRUE(cards_[1]->received_commands().empty());

  ASSERT_EQ(sam_protocol(handle_, static_cast<int16_t>(select_.size()), select_.data(), result), 0);
  EXPECT_EQ(cards_[1]->received_commands().size(), 1u);

  ASSERT_EQ(set_card_baud(handle_, 3, 0x96), 0);
  EXPECT_EQ(cards_[3]->last_rate(), 0x96);
  ASSERT_EQ(sam_select(handle_, 0x02), 0);
  EXPECT_EQ(cards_[1]->last_selector(), 0x02);
  EXPECT_EQ(sam_power_on(handle_), 0);
  EXPECT_EQ(sam_power_down(handle_), 0);
}

TEST_F(CardChannel, SlotsAndBlockLengthsOutsideTheLimitsAreRefused) {
  uint8_t result[259];
  int16_t length = 77;
  EXPECT_EQ(sam_slt_protocol(handle_, 4, static_cast<int16_t>(select_.size()), select_.data(),
                             &length, result),
            -201);
  EXPECT_EQ(length, 77);  // untouched
  EXPECT_EQ(sam_slt_reset(handle_, 4, &length, result), -201);
  EXPECT_EQ(length, 0);
  EXPECT_EQ(set_card_baud(handle_, 4, 1), -201);
  EXPECT_TRUE(reader_.received_frames().empty());

  uint8_t big[260] = {};
  EXPECT_EQ(cpu_protocol(handle_, 3, big, result), -143);
  EXPECT_EQ(cpu_protocol(handle_, 251, big, result), -143);
  EXPECT_EQ(sam_slt_protocol(handle_, 1, -1, big, &length, result), -143);
  EXPECT_EQ(cpu_comres(handle_, 0, big, result), -143);
  EXPECT_EQ(sam_comres(handle_, 251, big, result), -143);
  EXPECT_TRUE(reader_.received_frames().empty());
}

TEST_F(CardChannel, ComresCarriesOneExchange) {
  user_card().script({{0x61, 0x10}});
  uint8_t reply[255];
  ASSERT_EQ(cpu_comres(handle_, static_cast<int16_t>(select_.size()), select_.data(), reply), 0);
  EXPECT_EQ(Bytes(reply, reply + 6), block(0x00, 0x00, {0x61, 0x10}));  // no dialogue
  EXPECT_EQ(user_card().received_commands().size(), 1u);

  failing_[1]->fail_exchanges({0x70, 0x70});
  EXPECT_EQ(sam_comres(handle_, static_cast<int16_t>(select_.size()), select_.data(), reply), 0);
  failing_[1]->fail_exchanges({0x70, 0x70, 0x71});
  EXPECT_EQ(sam_comres(handle_, static_cast<int16_t>(select_.size()), select_.data(), reply),
            -0x71);
}

}  // namespace
}  // namespace corvil_test
