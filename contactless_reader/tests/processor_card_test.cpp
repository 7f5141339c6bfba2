// The processor card and SAM channel against the simulated reader, with a
// processor card in the field and a SAM in the slot answering scripted
// APDUs.
#include <algorithm>
#include <cstring>

#include "contactless_reader_sim/apdu_card.h"
#include "reader_fixture.h"

namespace ferrund_test {
namespace {

using contactless_sim::Apdu;
using contactless_sim::ApduDevice;
using contactless_sim::ProcessorCard;

// Command bytes that sent() picks recorded frames by.
constexpr uint8_t kSamReset = 0x3C, kSamExchange = 0x3D, kPassThrough = 0x58, kProExchange = 0x5B,
                  kCpuExchange = 0x5E;
// reply_ is filled with this value before a call, so a byte that still holds it counts as
// unwritten.
constexpr uint8_t kFill = 0xEE;

class ProcessorCardTest : public ReaderTest {
 protected:
  // Card and SAM are in place before open_reader, which also clears the frame record, so every
  // test starts with no frames recorded.
  void SetUp() override {
    ReaderTest::SetUp();
    card_ = std::make_shared<ProcessorCard>();
    sim_->insert_card(card_);
    sam_ = std::make_shared<ApduDevice>(Bytes{0x3B, 0x02, 0x14, 0x50});
    sim_->set_sam(sam_);
    open_reader();
    std::memset(reply_, kFill, sizeof reply_);
  }
  // Returns the data of every frame with this command since the last clear_frames, in order,
  // without the rest of the frame.
  std::vector<Bytes> sent(uint8_t command) {
    std::vector<Bytes> data;
    for (const auto& f : frames()) {
      if (f.command() == command) data.push_back(f.data());
    }
    return data;
  }
  bool reply_untouched() const {
    for (unsigned char byte : reply_) {
      if (byte != kFill) return false;
    }
    return true;
  }

  std::shared_ptr<ProcessorCard> card_;
  std::shared_ptr<ApduDevice> sam_;
  // One byte longer than the largest reply, so a write past the documented size changes the last
  // byte.
  unsigned char reply_[FERRUND_MAX_REPLY_DATA + 1];
};

// A send block: header bytes, count, the APDU.
Bytes send_block(size_t header, const Bytes& apdu) {
  Bytes block(header, 0x00);
  // The count takes one byte. Header 2 and a five-byte APDU give 00 00 05 and the APDU, 8 bytes in
  // all; header 3 and an empty APDU give 4 zero bytes.
  block.push_back(static_cast<uint8_t>(apdu.size()));
  block.insert(block.end(), apdu.begin(), apdu.end());
  return block;
}

TEST_F(ProcessorCardTest, SendBlocksGoOutWhole) {
  struct Case {
    const char* what;
    StatusCode (*call)(ReaderHandle, const unsigned char*, unsigned char*);
    uint8_t command;
    size_t header;
    Bytes apdu;
  };
  const Case cases[] = {
      {"cpu, count 5: 8 bytes", rf_cpu_trn, kCpuExchange, 2, {0x00, 0x84, 0x00, 0x00, 0x08}},
      {"pro, count 0: 4 bytes", rf_pro_trn, kProExchange, 3, {}},
      {"sam, count 5", rf_sam_trn, kSamExchange, 2, {0x80, 0xCA, 0x00, 0x00, 0x02}},
  };
  unsigned char atr[FERRUND_MAX_REPLY_DATA];
  // The card and the SAM are both reset before any exchange is tried.
  ASSERT_EQ(rf_cpu_rst(handle_, 0x01, atr), FERRUND_OK);
  ASSERT_EQ(rf_sam_rst(handle_, 0x02, atr), FERRUND_OK);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    sim_->clear_frames();
    Bytes block = send_block(c.header, c.apdu);
    block[0] = 0xA5;  // header bytes are the reader's; they go out as given
    EXPECT_EQ(c.call(handle_, block.data(), reply_), FERRUND_OK);
    // Comparing whole lists demands exactly one frame with this command, carrying header, count
    // and APDU unchanged.
    EXPECT_EQ(sent(c.command), std::vector<Bytes>{block});
  }
}

TEST_F(ProcessorCardTest, CardAndSamDialogues) {
  card_->script({{0x6F, 0x10, 0x90, 0x00}});
  ASSERT_EQ(rf_pro_rst(handle_, reply_), FERRUND_OK);
  EXPECT_FALSE(reply_untouched()) << "the reset reply";
  // The reset reply has overwritten the fill, so it is restored before the next check.
  std::memset(reply_, kFill, sizeof reply_);
  const Bytes select = {0x00, 0xA4, 0x04, 0x00, 0x02, 0x3F, 0x00};
  ASSERT_EQ(rf_pro_trn(handle_, send_block(3, select).data(), reply_), FERRUND_OK);
  EXPECT_EQ(card_->received_commands(), std::vector<Apdu>{select});
  const Bytes response = {0x6F, 0x10, 0x90, 0x00};
  // The search accepts the response at any offset, so the test does not fix what precedes it in
  // the reply.
  EXPECT_NE(std::search(reply_, reply_ + sizeof reply_, response.begin(), response.end()),
            reply_ + sizeof reply_)
      << "the card's response is in the reply";
  EXPECT_EQ(reply_[FERRUND_MAX_REPLY_DATA], kFill);
  ASSERT_EQ(rf_pro_halt(handle_), FERRUND_OK);

  ASSERT_EQ(rf_sam_rst(handle_, 0x03, reply_), FERRUND_OK);
  EXPECT_EQ(sam_->last_baud_code(), 3);
  EXPECT_TRUE(sam_->powered());
  ASSERT_EQ(rf_sam_off(handle_), FERRUND_OK);
  EXPECT_FALSE(sam_->powered());
  std::memset(reply_, kFill, sizeof reply_);
  const Bytes get = {0x80, 0xCA, 0x00, 0x00, 0x02};
  // With the SAM powered off, the simulator's status is the return value and the buffer keeps its
  // fill.
  EXPECT_EQ(rf_sam_trn(handle_, send_block(2, get).data(), reply_),
            contactless_sim::kStatusNotPowered);
  EXPECT_TRUE(reply_untouched());
  // Frames were not cleared since open_reader, so this proves a single SAM reset in the whole
  // test.
  EXPECT_EQ(sent(kSamReset), std::vector<Bytes>{Bytes{0x03}});
}

TEST_F(ProcessorCardTest, CountsBeyondOneFrameAreRefusedUnsent) {
  // Long enough for every count tried below: the largest block is 2 + 1 + 255 = 258 bytes.
  Bytes block(300, 0x11);
  struct Case {
    const char* what;
    StatusCode (*call)(ReaderHandle, const unsigned char*, unsigned char*);
    size_t count_at;
    uint8_t count;
    StatusCode result;
  };
  // Header, count byte and APDU together must not pass 255 bytes. For cpu 253 that is 2 + 1 + 253
  // = 256; for pro 252 it is 3 + 1 + 252 = 256.
  const Case cases[] = {
      {"cpu 253", rf_cpu_trn, 2, 253, FERRUND_E_ARGUMENT},
      {"sam 255", rf_sam_trn, 2, 255, FERRUND_E_ARGUMENT},
      {"pro 252", rf_pro_trn, 3, 252, FERRUND_E_ARGUMENT},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    sim_->clear_frames();
    block[c.count_at] = c.count;
    EXPECT_EQ(c.call(handle_, block.data(), reply_), c.result);
    EXPECT_TRUE(frames().empty());
    EXPECT_TRUE(reply_untouched());
  }
  // The largest counts that fit are sent.
  block[2] = 252;
  sim_->clear_frames();
  // No reset came first in this test, so only the frame sent is checked, not the result. Its size
  // is 2 + 1 + 252 = 255.
  rf_cpu_trn(handle_, block.data(), reply_);
  ASSERT_EQ(sent(kCpuExchange).size(), 1u);
  EXPECT_EQ(sent(kCpuExchange)[0].size(), 255u);
  // The pro count sits one place later, so block[2] is now an ordinary header byte and 3 + 1 + 251
  // again makes 255.
  block[3] = 251;
  sim_->clear_frames();
  rf_pro_trn(handle_, block.data(), reply_);
  ASSERT_EQ(sent(kProExchange).size(), 1u);
  EXPECT_EQ(sent(kProExchange)[0].size(), 255u);
}

TEST_F(ProcessorCardTest, PassThroughCommand) {
  const Bytes bytes = {0xAB, 0xCD};
  // The 16-bit argument goes out low byte first, then the count, then the bytes.
  ASSERT_EQ(mf2_protocol(handle_, 0x1234, 2, bytes.data()), FERRUND_OK);
  EXPECT_EQ(sim_->pass_through_commands(),
            std::vector<Bytes>{(Bytes{0x34, 0x12, 0x02, 0xAB, 0xCD})});
  const Bytes longest(17, 0x10);
  ASSERT_EQ(mf2_protocol(handle_, 0, 17, longest.data()), FERRUND_OK);
  sim_->clear_frames();
  const Bytes too_long(18, 0x10);
  EXPECT_EQ(mf2_protocol(handle_, 0, 18, too_long.data()), FERRUND_E_ARGUMENT);
  EXPECT_TRUE(sent(kPassThrough).empty());
  sim_->fail_next(kPassThrough, 0x09);
  // A count of 0 with a null pointer is accepted: the reader's own status 0x09 comes back, not an
  // argument error.
  EXPECT_EQ(mf2_protocol(handle_, 0, 0, nullptr), 0x09);
}

}  // namespace
}  // namespace ferrund_test
