// Which replies of the security-code cards are waited for with the slow
// receive (8000 ms for the first byte) and which with the normal one: on
// the 1604 the write and the write-code-area command are slow, on the
// 1604B and 1604C the write and the erase; everything else of these cards
// is normal.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "code_card_support.h"
#include "corvil_sim/cards/card_registry.h"
#include "corvil_sim/usb_channel.h"
#include "platform/usb_channel.h"
#include "simulated_reader.h"

namespace corvil_test {
namespace {

// One command of a card and an export that sends it (after the commands
// that make it go through).
struct Command {
  const char* card;
  uint8_t code;
  bool slow;
  std::function<int16_t(int32_t)> call;
  // Also checked over the serial line, where each row costs a real delay:
  // the slow rows and the command that is slow on the other 1604 variants.
  bool on_serial = false;
};

const uint8_t kData[2] = {0x0F, 0x0F};

// The cards' codes are presented by the fixture before each call, so the
// calls that write go through.
std::vector<Command> commands() {
  // clang-format off
  return {
      {"card1604", 0x60, true, [](int32_t h) { return swr_1604(h, 1, 0, 2, kData); }, true},
      {"card1604", 0x66, true, [](int32_t h) { return wsc_1604(h, 2, 2, kData); }, true},
      {"card1604", 0x76, false, [](int32_t h) { return ser_1604(h, 1, 0, 2); }, true},
      {"card1604", 0x61, false, [](int32_t h) { uint8_t b[2]; return srd_1604(h, 1, 0, 2, b); }},
      {"card1604", 0x80, false, [](int32_t h) { return fakefus_1604(h, 0); }},
      {"card1604", 0x73, false, [](int32_t h) { return psnl_1604(h); }},
      {"card1604b", 0x60, true, [](int32_t h) { return swr_1604b(h, 2, 0, 2, kData); }, true},
      {"card1604b", 0x76, true, [](int32_t h) { return ser_1604b(h, 2, 0, 2); }, true},
      {"card1604b", 0x66, false, [](int32_t h) { return wesc_1604b(h, 3, 2, kData); }, true},
      {"card1604b", 0x61, false, [](int32_t h) { int16_t n; return rsct_1604b(h, 3, &n); }},
      {"card1604b", 0x80, false, [](int32_t h) { return fakefus_1604b(h, 0); }},
      {"card1604b", 0x73, false, [](int32_t h) { return psnl_1604b(h); }},
      {"card1604c", 0x60, true, [](int32_t h) { return swr_1604c(h, 3, 0, 2, kData); }, true},
      {"card1604c", 0x76, true, [](int32_t h) { return ser_1604c(h, 4, 0, 2); }, true},
      {"card1604c", 0x66, false, [](int32_t h) { return wsc_1604c(h, 4, 2, kData); }, true},
      {"card1604c", 0x61, false, [](int32_t h) { uint8_t b[2]; return resc_1604c(h, 4, 2, b); }},
      {"card1604c", 0x73, false, [](int32_t h) { return psnl_1604c(h); }},
      {"card1604c", 0x80, false, [](int32_t h) { return fakefus_1604c(h, 0); }},
      {"card1604c", 0x64, false, [](int32_t h) { const uint8_t c[2] = {0x16, 0x00}; return csc_1604c(h, 0, 2, c); }},
      {"card1604", 0x68, false, [](int32_t h) { const uint8_t c[2] = {0xE6, 0x01}; return cesc_1604(h, 1, 2, c); }},
      {"sle4404", 0x60, false, [](int32_t h) { return swr_4404(h, 20, 2, kData); }},
      {"sle4404", 0x76, false, [](int32_t h) { return ser_4404(h, 2, 2); }},
      {"sle4404", 0x71, false, [](int32_t h) { return psnl_4404(h); }},
      {"sle4404", 0x80, false, [](int32_t h) { return fakefus_4404(h, 0); }},
      {"sle4404", 0x61, false, [](int32_t h) { return clrpr_4404(h); }},
      {"sle4406", 0x60, false, [](int32_t h) { return swr_4406(h, 0, 2, kData); }},
      {"sle4406", 0x70, false, [](int32_t h) { return eswc_4406(h, 8); }},
      {"sle4406", 0x64, false, [](int32_t h) { const uint8_t c[3] = {0xFF, 0xFF, 0xFF}; return csc_4406(h, 3, c); }},
      {"card101", 0x66, false, [](int32_t h) { return wsc_101(h, 2, kData); }},
      {"card101", 0x76, false, [](int32_t h) { return ser_101(h, 30, 2); }},
      {"card101", 0x60, false, [](int32_t h) { return swr_101(h, 30, 2, kData); }},
      {"card101", 0x73, false, [](int32_t h) { return psnl_101(h); }},
      {"card101", 0x61, false, [](int32_t h) { int16_t n; return rsct_101(h, &n); }},
      {"card101", 0x80, false, [](int32_t h) { return fakefus_101(h, 0); }},
      {"card102", 0x66, false, [](int32_t h) { return wsc_102(h, 2, kData); }},
      {"card102", 0x76, false, [](int32_t h) { return ser_102(h, 1, 10, 2); }},
      {"card102", 0x60, false, [](int32_t h) { return swr_102(h, 1, 10, 2, kData); }},
      {"card102", 0x68, false, [](int32_t h) { const uint8_t k[4] = {0xE2, 0x02, 0xE2, 0x02}; return cesc_102(h, 2, 4, k); }},
      {"card102", 0x73, false, [](int32_t h) { return psnl_102(h); }},
      {"card102", 0x80, false, [](int32_t h) { return fakefus_102(h, 0); }},
      {"card102", 0x61, false, [](int32_t h) { return clrrd_102(h, 2); }},
  };
  // clang-format on
}

// Presents the codes of a new card through the exports (their receives are
// normal ones).
void unlock(const std::string& card, corvil_sim::MemoryCard& c, int32_t h) {
  const auto code = [&](size_t k) { return c.security_code(k); };
  const auto erase = [&](size_t k) { return c.config().erase_codes.at(k).initial; };
  if (card == "sle4404") {
    ASSERT_EQ(csc_4404(h, 2, code(0).data()), 0);
    ASSERT_EQ(cesc_4404(h, 4, erase(0).data()), 0);
  } else if (card == "sle4406") {
    ASSERT_EQ(csc_4406(h, 3, code(0).data()), 0);
  } else if (card == "card101") {
    ASSERT_EQ(csc_101(h, 2, code(0).data()), 0);
    ASSERT_EQ(cesc_101(h, 4, erase(0).data()), 0);
  } else if (card == "card102") {
    ASSERT_EQ(csc_102(h, 2, code(0).data()), 0);
    for (const auto& key : c.config().erase_codes) {
      const auto zone = static_cast<int16_t>(key.address < 92 ? 1 : 2);
      ASSERT_EQ(cesc_102(h, zone, static_cast<int16_t>(key.initial.size()), key.initial.data()), 0);
    }
  } else {
    using Present = int16_t (*)(int32_t, int16_t, int16_t, const unsigned char*);
    Present csc = card == "card1604" ? csc_1604 : card == "card1604b" ? csc_1604b : csc_1604c;
    Present cesc = card == "card1604" ? cesc_1604 : card == "card1604b" ? cesc_1604b : cesc_1604c;
    for (int16_t k = 0; k < 5; ++k) ASSERT_EQ(csc(h, k, 2, code(static_cast<size_t>(k)).data()), 0);
    for (int16_t k = 1; k < 5; ++k) {
      ASSERT_EQ(cesc(h, k, 2, erase(static_cast<size_t>(k - 1)).data()), 0);
    }
  }
}

// Over the serial line: a reply whose first byte comes 5000 ms after the
// command is in time for the slow receive and too late for the normal one
// (about 2100 ms at 9600 baud). The clock runs 25 times faster: the delay
// is 200 real ms, about midway between the two limits (84 and 320 real ms),
// which a busy machine does not tip either way.
class SerialReceiveWaits : public SimulatedReader {
 protected:
  static constexpr uint32_t kFaster = 25;
  static constexpr uint32_t kDelayMs = 5000;
  platform::ScaledClock faster_{kFaster};
  platform::ScopedClock use_faster_{faster_};
};

TEST_F(SerialReceiveWaits, LateReplyIsTakenOnlyBySlowReceives) {
  for (const Command& c : commands()) {
    if (!c.on_serial) continue;
    SCOPED_TRACE(testing::Message() << c.card << " command 0x" << std::hex << int(c.code));
    auto card = corvil_sim::make_card(c.card);
    ASSERT_NE(card, nullptr);
    auto scripted = std::make_shared<ScriptedCard>(card);
    reader_.insert_card(scripted);
    unlock(c.card, *card, handle_);
    scripted->delay(c.code, kDelayMs / kFaster);
    const int16_t result = c.call(handle_);
    if (c.slow) {
      EXPECT_EQ(result, 0);
    } else {
      EXPECT_EQ(result, -132);
      // Let the late reply arrive before the next command purges the line.
      std::this_thread::sleep_for(std::chrono::milliseconds(kDelayMs / kFaster));
    }
    reader_.clear_received_frames();
  }
}

// The wait each command's receive hands to the USB reader: 8000 ms for the
// slow ones, 4000 ms for all others.
uint32_t expected_wait(const std::string& card, uint8_t code) {
  if (card == "card1604") return code == 0x60 || code == 0x66 ? 8000 : 4000;
  if (card == "card1604b" || card == "card1604c") return code == 0x60 || code == 0x76 ? 8000 : 4000;
  return 4000;
}

class UsbReceiveWaits : public ::testing::Test {
 protected:
  void SetUp() override {
    unsetenv("CORVIL_USB_DEVICE");
    platform::set_usb_channel_factory(
        [this] { return corvil_sim::make_usb_channel(reader_, receives_); });
    handle_ = ic_init(0, 9600);
    ASSERT_GT(handle_, 0);
  }
  void TearDown() override {
    if (handle_ > 0) ic_exit(handle_);
    platform::set_usb_channel_factory(nullptr);
    EXPECT_EQ(reader_.violations(), 0u) << reader_.last_violation();
  }

  platform::ScaledClock clock_{10};
  platform::ScopedClock use_clock_{clock_};
  corvil_sim::Reader reader_;
  std::shared_ptr<corvil_sim::UsbReceiveLog> receives_ =
      std::make_shared<corvil_sim::UsbReceiveLog>();
  int32_t handle_ = 0;
};

TEST_F(UsbReceiveWaits, EachCommandIsWaitedForAsItsCardNeeds) {
  for (const Command& c : commands()) {
    SCOPED_TRACE(testing::Message() << c.card << " command 0x" << std::hex << int(c.code));
    auto card = corvil_sim::make_card(c.card);
    ASSERT_NE(card, nullptr);
    reader_.insert_card(card);
    receives_->take();
    unlock(c.card, *card, handle_);
    EXPECT_EQ(c.call(handle_), 0);
    bool seen = false;
    for (const corvil_sim::UsbReceive& r : receives_->take()) {
      ASSERT_GE(r.command.size(), 5u);
      EXPECT_EQ(r.wait_ms, expected_wait(c.card, r.command[1]))
          << "command 0x" << std::hex << int(r.command[1]);
      seen = seen || r.command[1] == c.code;
    }
    EXPECT_TRUE(seen);
  }
}

// A reply that comes 6 s after its command is taken by a slow receive and
// missed by a normal one (a clock 100 times faster: 60 real ms). A receive
// that brings nothing leaves the reply buffer as the send cleared it, so
// its first byte is no start byte.
TEST_F(UsbReceiveWaits, LateReplyIsTakenOnlyBySlowReceives) {
  platform::ScaledClock much_faster(100);
  platform::ScopedClock use(much_faster);
  const uint32_t delay_real_ms = 6000 / much_faster.speedup();
  for (const Command& c : commands()) {
    if (!c.on_serial) continue;
    SCOPED_TRACE(testing::Message() << c.card << " command 0x" << std::hex << int(c.code));
    auto card = corvil_sim::make_card(c.card);
    auto scripted = std::make_shared<ScriptedCard>(card);
    reader_.insert_card(scripted);
    unlock(c.card, *card, handle_);
    scripted->delay(c.code, delay_real_ms);
    EXPECT_EQ(c.call(handle_), c.slow ? 0 : -142);
  }
}

}  // namespace
}  // namespace corvil_test
