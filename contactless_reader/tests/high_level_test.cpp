// One-call card transactions against the simulated reader and card: the
// combined mode, read-back verification, the duplicated value pair, and a
// card that leaves the field in the middle.
#include <cstring>

#include "card_fixture.h"

namespace ferrund_test {
namespace {

using contactless_sim::CardState;
using contactless_sim::kStatusCardRefused;
using contactless_sim::kStatusNoCard;

constexpr uint8_t kRequest = 0x41, kAnticollision = 0x42, kSelect = 0x43, kAuthentication = 0x44,
                  kHalt = 0x45, kRead = 0x46, kWrite = 0x47, kDecrement = 0x49, kRestore = 0x4A,
                  kTransfer = 0x4B;
constexpr uint32_t kSerial = contactless_sim::kDefaultSerial;

// Loads keys for modes kKeyA and 3 into sectors 0 to 3 before each test, through the real command
// path. No key B is loaded, and the last test depends on that.
class HighLevelTest : public CardTest {
 protected:
  void SetUp() override {
    CardTest::SetUp();
    for (uint8_t sector = 0; sector < 4; ++sector) {
      load_key(kKeyA, sector);
      load_key(3, sector);
    }
    // Loading keys sends frames too. Dropping them here lets a test compare the whole command list
    // of its own transaction.
    sim_->clear_frames();
  }
  uint32_t value_at(int block) {
    // A block that holds no value yields 0xDEADBEEF, which no test expects, so the comparison
    // fails with a recognisable number.
    return contactless_sim::value_in_block(card_->block(block)).value_or(0xDEADBEEF);
  }
};

// The mode byte packs three choices: mode & 0x81 is the request mode, bit 0x02 means the caller
// supplies the serial, and the bits from 0x04 up give the authentication mode. So 0x0D requests
// with 0x01, runs anticollision and authenticates with 3, while 0x82 requests with 0x80 and
// selects the given serial.
TEST_F(HighLevelTest, CombinedModeChoosesAnticollisionAndAuthentication) {
  struct Case {
    uint8_t mode;
    uint32_t serial_given;
    Bytes request;
    bool anticollision;
    Bytes authentication;
  };
  const Case cases[] = {
      {0x01, 0, {0x01}, true, {0, 1}},        {0x00, 0, {0x00}, true, {0, 1}},
      {0x02, kSerial, {0x00}, false, {0, 1}},  // 0x02 & 0x81: the reader sees 0
      {0x0D, 0, {0x01}, true, {3, 1}},        {0x82, kSerial, {0x80}, false, {0, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.mode));
    // The read of the previous case left the card halted. The power cycle gives each case the same
    // starting state, whatever its request mode.
    card_->halt();
    card_->power_up();
    sim_->clear_frames();
    unsigned char out[20];
    uint32_t serial_out = 0;
    ASSERT_EQ(rf_HL_read(handle_, c.mode, 5, c.serial_given, out, &serial_out), FERRUND_OK);
    EXPECT_EQ(serial_out, kSerial);
    EXPECT_EQ(sent(kRequest), std::vector<Bytes>{c.request});
    EXPECT_EQ(sent(kAnticollision).size(), c.anticollision ? 1u : 0u);
    // The select bytes are the same whether the serial came from anticollision or from the caller.
    // Block 5 lies in sector 5 / 4 = 1, hence the 1 in each authentication.
    EXPECT_EQ(sent(kSelect), std::vector<Bytes>{(Bytes{0x1A, 0x2B, 0x3C, 0x4D})});
    EXPECT_EQ(sent(kAuthentication), std::vector<Bytes>{c.authentication});
  }
}

TEST_F(HighLevelTest, ReadFillsTwentyBytesAndHalts) {
  const Bytes data = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  contactless_sim::Block stored;
  std::copy(data.begin(), data.end(), stored.begin());
  card_->set_block(6, stored);
  // One byte more than the 20 the call fills: 16 of data and 4 of serial. The last 0xEE must
  // survive.
  unsigned char out[21];
  std::memset(out, 0xEE, sizeof out);
  uint32_t serial = 0;
  ASSERT_EQ(rf_HL_read(handle_, 0x01, 6, 0, out, &serial), FERRUND_OK);
  Bytes expected = data;
  expected.insert(expected.end(), {0x1A, 0x2B, 0x3C, 0x4D, 0xEE});
  EXPECT_EQ(Bytes(out, out + 21), expected);
  // The block is read twice so that the two results can be compared before anything is handed to
  // the caller.
  EXPECT_EQ(commands(), (std::vector<uint8_t>{kRequest, kAnticollision, kSelect, kAuthentication,
                                              kRead, kRead, kHalt}));
  EXPECT_EQ(card_->state(), CardState::halted);

  // 32 hex digits and the terminator take indexes 0 to 32, and index 33 is the guard. The card is
  // halted at this point, and request mode 1 wakes it.
  char text[34];
  std::memset(text, '#', sizeof text);
  ASSERT_EQ(rf_HL_readhex(handle_, 0x01, 6, 0, text, &serial), FERRUND_OK);
  EXPECT_STREQ(text, "0102030405060708090A0B0C0D0E0F10");
  EXPECT_EQ(text[33], '#');
}

TEST_F(HighLevelTest, TwoReadsThatDifferAreRefused) {
  // A well-formed reply: sequence 0, status 0, length 16, then 16 bytes of 0x77. It replaces one
  // of the two reads, so neither the frame check nor the status can reveal the error, only the
  // comparison.
  Bytes body = {0x00, 0x00, 16};
  body.resize(19, 0x77);
  sim_->queue_fault_for(kRead, reply_body_fault(body));
  unsigned char out[20];
  std::memset(out, 0xEE, sizeof out);
  uint32_t serial = 5;
  EXPECT_EQ(rf_HL_read(handle_, 0x01, 6, 0, out, &serial), FERRUND_E_VERIFY);
  // Both outputs must keep what the caller had in them, since a refused read has no result to
  // give.
  EXPECT_EQ(Bytes(out, out + 20), Bytes(20, 0xEE));
  EXPECT_EQ(serial, 5u);
}

TEST_F(HighLevelTest, WriteVerifiesByReadingBack) {
  const Bytes data = {0xDA, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 0x10};
  uint32_t serial = 0;
  ASSERT_EQ(rf_HL_write(handle_, 0x01, 9, &serial, data.data()), FERRUND_OK);
  EXPECT_EQ(serial, kSerial) << "the serial anticollision found";
  EXPECT_EQ(block(9), data);
  EXPECT_EQ(card_->state(), CardState::halted);

  // A card that acknowledges the write but does not store it.
  card_->drop_next_writes(1);
  const Bytes other(16, 0x42);
  EXPECT_EQ(rf_HL_write(handle_, 0x01, 9, &serial, other.data()), FERRUND_E_VERIFY);
  EXPECT_EQ(block(9), data);

  // Mode 0x02 skips anticollision and selects by the serial passed in, so this call relies on the
  // one found by the writes above. Lower-case digits are accepted.
  ASSERT_EQ(rf_HL_writehex(handle_, 0x02, 10, &serial, "000102030405060708090a0b0c0d0e0f"),
            FERRUND_OK);
  EXPECT_EQ(block(10), (Bytes{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}));
  sim_->clear_frames();
  // The text is converted before the card is addressed, so a bad digit in the middle costs no
  // frame and cannot leave a partly written block.
  EXPECT_EQ(rf_HL_writehex(handle_, 0x02, 10, &serial, "00010203040506070809XX0B0C0D0E0F"),
            FERRUND_E_ARGUMENT);
  EXPECT_TRUE(frames().empty());
}

// Sector 1 keeps its pair in blocks 1 * 4 + 1 = 5 and 6. A change goes ahead only if both copies
// agree and the result is in range; otherwise both blocks stay as they were.
TEST_F(HighLevelTest, ValuePairChanges) {
  struct Case {
    const char* what;
    uint32_t main, backup;
    bool increment;
    uint32_t amount;
    StatusCode result;
    uint32_t main_after, backup_after;
  };
  // 0xFFFFFFF0 + 0x0F is 0xFFFFFFFF, which still fits in 32 bits but is refused. rf_HL_initval
  // refuses to store that value as well.
  const Case cases[] = {
      {"decrement 100 by 30", 100, 100, false, 30, FERRUND_OK, 70, 70},
      {"copies differ", 100, 99, false, 30, FERRUND_E_VERIFY, 100, 99},
      {"decrement past zero", 20, 20, false, 30, FERRUND_E_VALUE_TOO_SMALL, 20, 20},
      {"increment 100 by 5", 100, 100, true, 5, FERRUND_OK, 105, 105},
      {"increment to 0xFFFFFFFF", 0xFFFFFFF0, 0xFFFFFFF0, true, 0x0F, FERRUND_E_VALUE_OVERFLOW,
       0xFFFFFFF0, 0xFFFFFFF0},
      {"increment with copies that differ", 7, 8, true, 1, FERRUND_E_VERIFY, 7, 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    card_->set_value(5, c.main);
    card_->set_value(6, c.backup);
    card_->halt();
    uint32_t value = 0xAAAA, serial = 0;
    const StatusCode result = c.increment
                                  ? rf_HL_increment(handle_, 0x01, 1, c.amount, 0, &value, &serial)
                                  : rf_HL_decrement(handle_, 0x01, 1, c.amount, 0, &value, &serial);
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(value_at(5), c.main_after);
    EXPECT_EQ(value_at(6), c.backup_after);
    // On failure value and serial keep their starting 0xAAAA and 0, so a caller must look at the
    // result before using them.
    EXPECT_EQ(value, result == FERRUND_OK ? c.main_after : 0xAAAAu);
    EXPECT_EQ(serial, result == FERRUND_OK ? kSerial : 0u);
  }
}

TEST_F(HighLevelTest, ValueChangeStepsAndKeyChoice) {
  card_->set_value(9, 50);
  card_->set_value(10, 50);
  uint32_t value = 0, serial = 0;
  // Request mode 1, authentication mode 3 (key A, the key loaded for 3).
  ASSERT_EQ(rf_HL_decrement(handle_, 0x0D, 2, 8, 0, &value, &serial), FERRUND_OK);
  EXPECT_EQ(value, 42u);
  // The main copy is transferred to block 9 before the backup goes to block 10. A transaction cut
  // off between the two therefore leaves copies that differ, which the next change detects. The
  // two reads before the halt follow both transfers.
  EXPECT_EQ(commands(), (std::vector<uint8_t>{kRequest, kAnticollision, kSelect, kAuthentication,
                                              kRead, kRead, kRead, kDecrement, kTransfer, kRestore,
                                              kTransfer, kRead, kRead, kHalt}));
  EXPECT_EQ(sent(kAuthentication), std::vector<Bytes>{(Bytes{3, 2})});
  EXPECT_EQ(sent(kTransfer), (std::vector<Bytes>{{9}, {10}}));
}

TEST_F(HighLevelTest, InitialisesBothCopies) {
  uint32_t serial = 0;
  ASSERT_EQ(rf_HL_initval(handle_, 0x01, 3, 500, &serial), FERRUND_OK);
  EXPECT_EQ(value_at(13), 500u);
  EXPECT_EQ(value_at(14), 500u);
  EXPECT_EQ(card_->state(), CardState::halted);
  sim_->clear_frames();
  // Both bad calls below must fail before a frame is sent. Sector 64 would give blocks 64 * 4 + 1
  // = 257 and 258, which do not fit in a byte.
  EXPECT_EQ(rf_HL_initval(handle_, 0x01, 3, 0xFFFFFFFF, &serial), FERRUND_E_NOT_VALUE_BLOCK);
  EXPECT_EQ(rf_HL_initval(handle_, 0x01, 64, 1, &serial), FERRUND_E_ARGUMENT)
      << "blocks 257 and 258 would wrap";
  EXPECT_TRUE(frames().empty());

  // One lost write hits the main copy, because that is written first. The card acknowledges it, so
  // only reading back shows the loss.
  card_->drop_next_writes(1);
  EXPECT_EQ(rf_HL_initval(handle_, 0x01, 3, 600, &serial), FERRUND_E_VERIFY)
      << "the main copy was not stored";
}

TEST_F(HighLevelTest, CardTakenAwayMidTransaction) {
  card_->set_value(5, 100);
  card_->set_value(6, 100);
  // Gone after request, anticollision, select, authentication, three reads,
  // the decrement and its transfer: the backup is never updated.
  sim_->remove_card_after(9);
  uint32_t value = 0, serial = 0;
  // The reader's own status comes back, not a verify error, and value stays 0 although the main
  // copy has already changed to 100 - 30 = 70.
  EXPECT_EQ(rf_HL_decrement(handle_, 0x01, 1, 30, 0, &value, &serial), kStatusNoCard);
  EXPECT_EQ(value_at(5), 70u);
  EXPECT_EQ(value_at(6), 100u);
  EXPECT_EQ(value, 0u);

  // Back in the field: the pair is refused until the host repairs it.
  sim_->insert_card(card_);
  // The copies now hold 70 and 100. Neither direction of change picks one of them; the host
  // decides by writing the pair anew.
  EXPECT_EQ(rf_HL_decrement(handle_, 0x01, 1, 10, 0, &value, &serial), FERRUND_E_VERIFY);
  EXPECT_EQ(rf_HL_increment(handle_, 0x01, 1, 10, 0, &value, &serial), FERRUND_E_VERIFY);
  ASSERT_EQ(rf_HL_initval(handle_, 0x01, 1, 70, &serial), FERRUND_OK);
  ASSERT_EQ(rf_HL_decrement(handle_, 0x01, 1, 10, 0, &value, &serial), FERRUND_OK);
  EXPECT_EQ(value, 60u);

  // Gone before the write: nothing changes, the write's code comes back.
  sim_->remove_card_after(4);
  const Bytes data(16, 0x33);
  EXPECT_EQ(rf_HL_write(handle_, 0x01, 8, &serial, data.data()), kStatusNoCard);
  EXPECT_EQ(block(8), Bytes(16, 0));
}

TEST_F(HighLevelTest, CheckWriteComparesAndLeavesTheCardSelected) {
  const Bytes data = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2, 3, 4, 5, 6};
  contactless_sim::Block stored;
  std::copy(data.begin(), data.end(), stored.begin());
  card_->set_block(12, stored);
  EXPECT_EQ(rf_check_write(handle_, kSerial, kKeyA, 12, data.data()), FERRUND_OK);
  // No anticollision, because the caller names the card, and no halt, so the card stays usable.
  // The sector is derived from the block: 12 / 4 = 3.
  EXPECT_EQ(commands(), (std::vector<uint8_t>{kRequest, kSelect, kAuthentication, kRead}));
  EXPECT_EQ(sent(kRequest)[0], Bytes{0x01});
  EXPECT_EQ(sent(kAuthentication)[0], (Bytes{kKeyA, 3}));

  Bytes one_off = data;
  // A single bit in the last byte shows that the comparison covers the whole block.
  one_off[15] ^= 1;
  EXPECT_EQ(rf_check_write(handle_, kSerial, kKeyA, 12, one_off.data()), FERRUND_E_VERIFY);
  EXPECT_EQ(card_->state(), CardState::authenticated) << "not halted";
  EXPECT_EQ(rf_check_writehex(handle_, kSerial, kKeyA, 12, "09080706050403020100010203040506"),
            FERRUND_OK);
  EXPECT_EQ(rf_check_writehex(handle_, kSerial, kKeyA, 12, "0908070605040302010001020304050Z"),
            FERRUND_E_ARGUMENT);
  // Request finds the card, but select with a serial that is not its own gets no answer, which is
  // reported as no card.
  EXPECT_EQ(rf_check_write(handle_, 0x01020304, kKeyA, 12, data.data()), kStatusNoCard)
      << "another card's serial";
}

TEST_F(HighLevelTest, AuthenticationAloneLeavesTheCardAuthenticated) {
  // Here the key mode and sector are arguments of their own, so the combined mode 0x01 supplies
  // only the request mode and the use of anticollision.
  ASSERT_EQ(rf_HL_authentication(handle_, 0x01, 0, 3, 2), FERRUND_OK);
  EXPECT_EQ(card_->state(), CardState::authenticated);
  EXPECT_EQ(sent(kAuthentication), std::vector<Bytes>{(Bytes{3, 2})});
  EXPECT_EQ(sent(kHalt).size(), 0u);
  // Mode 8 is refused as an argument, while kKeyB is a valid mode that fails at the card stage, so
  // the two give different codes.
  EXPECT_EQ(rf_HL_authentication(handle_, 0x01, 0, 8, 2), FERRUND_E_ARGUMENT);
  EXPECT_EQ(rf_HL_authentication(handle_, 0x01, 0, kKeyB, 2), contactless_sim::kStatusAuthFailed)
      << "no key B loaded";
}

}  // namespace
}  // namespace ferrund_test
