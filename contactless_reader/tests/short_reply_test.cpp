// Commands whose reply has a fixed size: a reply that says success but
// carries fewer data bytes is a failed reply, not success with stale or
// zero data, and the caller's buffers keep what they held.
#include <cstring>
#include <functional>
#include <string>

#include "card_fixture.h"

namespace ferrund_test {
namespace {

constexpr uint8_t kReadClock = 0x3A, kMemoryRead = 0x37, kRequest = 0x41, kAnticollision = 0x42,
                  kSelect = 0x43, kRead = 0x46, kGetPort = 0x55;
constexpr uint8_t kUntouched = 0xEE;

// Caller buffers, all filled with kUntouched before each call.
struct Outputs {
  unsigned char bytes[64];
  char text[64];
  uint32_t serial;
  uint32_t value;
  uint16_t card_type;
  uint16_t short_value;
  bool untouched() const {
    const auto all = [](const void* p, size_t n) {
      const auto* b = static_cast<const unsigned char*>(p);
      for (size_t i = 0; i < n; ++i)
        if (b[i] != kUntouched) return false;
      return true;
    };
    return all(bytes, sizeof bytes) && all(text, sizeof text) && all(&serial, 4) &&
           all(&value, 4) && all(&card_type, 2) && all(&short_value, 2);
  }
};

class ShortReplyTest : public CardTest {
 protected:
  void SetUp() override {
    CardTest::SetUp();
    load_key(kKeyA, 1);
  }
};

TEST_F(ShortReplyTest, FewerDataBytesThanTheCommandsFixedSizeFail) {
  struct Case {
    const char* call;
    uint8_t command;  // the command whose reply comes short
    size_t data_bytes;
    std::function<StatusCode(ReaderHandle, Outputs&)> run;
    StatusCode result;
  };
  const Case cases[] = {
      {"rf_request", kRequest, 1,
       [](ReaderHandle h, Outputs& o) { return rf_request(h, 0, &o.card_type); },
       FERRUND_E_SHORT_REPLY},
      {"rf_anticoll", kAnticollision, 3,
       [](ReaderHandle h, Outputs& o) { return rf_anticoll(h, 0, &o.serial); },
       FERRUND_E_SHORT_REPLY},
      {"rf_select", kSelect, 0,
       [](ReaderHandle h, Outputs& o) { return rf_select(h, 0x4D3C2B1A, o.bytes); },
       FERRUND_E_SHORT_REPLY},
      {"rf_read, no data", kRead, 0,
       [](ReaderHandle h, Outputs& o) { return rf_read(h, 4, o.bytes); }, FERRUND_E_SHORT_REPLY},
      {"rf_read, 5 of 16 bytes", kRead, 5,
       [](ReaderHandle h, Outputs& o) { return rf_read(h, 4, o.bytes); }, FERRUND_E_SHORT_REPLY},
      {"rf_read_hex", kRead, 15,
       [](ReaderHandle h, Outputs& o) { return rf_read_hex(h, 4, o.text); }, FERRUND_E_SHORT_REPLY},
      {"rf_gettime", kReadClock, 3,
       [](ReaderHandle h, Outputs& o) { return rf_gettime(h, o.bytes); }, FERRUND_E_SHORT_REPLY},
      {"rf_gettimehex", kReadClock, 6,
       [](ReaderHandle h, Outputs& o) { return rf_gettimehex(h, o.text); }, FERRUND_E_SHORT_REPLY},
      {"rf_getport", kGetPort, 0, [](ReaderHandle h, Outputs& o) { return rf_getport(h, o.bytes); },
       FERRUND_E_SHORT_REPLY},
      {"srd_alleeprom", kMemoryRead, 39,
       [](ReaderHandle h, Outputs& o) { return srd_alleeprom(h, 0, 40, o.bytes); },
       FERRUND_E_SHORT_REPLY},
      {"rf_srd_snr", kMemoryRead, 15,
       [](ReaderHandle h, Outputs& o) { return rf_srd_snr(h, 16, o.bytes); },
       FERRUND_E_SHORT_REPLY},
      {"rf_card", kAnticollision, 0,
       [](ReaderHandle h, Outputs& o) { return rf_card(h, 0, &o.serial); }, FERRUND_E_SHORT_REPLY},
      {"rf_get_snr", kRead, 2, [](ReaderHandle h, Outputs& o) { return rf_get_snr(h, o.bytes); },
       FERRUND_E_SHORT_REPLY},
      {"rf_readval", kRead, 0,
       [](ReaderHandle h, Outputs& o) { return rf_readval(h, 5, &o.value); },
       FERRUND_E_VALUE_UNREADABLE},
      {"rf_readval_ml", kRead, 8,
       [](ReaderHandle h, Outputs& o) { return rf_readval_ml(h, &o.short_value); },
       FERRUND_E_VALUE_UNREADABLE},
      {"rf_HL_read", kRead, 0,
       [](ReaderHandle h, Outputs& o) { return rf_HL_read(h, 0, 5, 0, o.bytes, &o.serial); },
       FERRUND_E_SHORT_REPLY},
      {"rf_check_write", kRead, 0,
       [](ReaderHandle h, Outputs&) {
         const unsigned char zeros[16] = {};
         return rf_check_write(h, 0x4D3C2B1A, kKeyA, 5, zeros);
       },
       FERRUND_E_SHORT_REPLY},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.call);
    card_->halt();
    card_->power_up();
    CommandFault short_reply;
    short_reply.reply_data = Bytes(c.data_bytes, 0x5A);
    sim_->queue_fault_for(c.command, short_reply);
    sim_->clear_frames();
    Outputs out;
    std::memset(&out, kUntouched, sizeof out);
    EXPECT_EQ(c.run(handle_, out), c.result);
    EXPECT_TRUE(out.untouched()) << "a short reply reached the caller";
    ASSERT_FALSE(sent(c.command).empty()) << "the call never came to the command";
    // The link is in step after the short reply.
    uint8_t port = 0;
    EXPECT_EQ(rf_getport(handle_, &port), FERRUND_OK);
  }
}

TEST_F(ShortReplyTest, LongerRepliesGiveTheFixedSizeOnly) {
  CommandFault long_reply;
  long_reply.reply_data = Bytes(20, 0x33);
  sim_->queue_fault_for(kRead, long_reply);
  unsigned char block[17];
  std::memset(block, kUntouched, sizeof block);
  ASSERT_EQ(rf_read(handle_, 4, block), FERRUND_OK);
  EXPECT_EQ(Bytes(block, block + 16), Bytes(16, 0x33));
  EXPECT_EQ(block[16], kUntouched);
}

}  // namespace
}  // namespace ferrund_test
