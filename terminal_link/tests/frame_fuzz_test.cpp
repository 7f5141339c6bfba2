// Reception of arbitrary bytes from a terminal: whatever arrives, the library
// writes only inside its buffers and ends with one of its link results; and
// every frame the simulator's independent encoder builds is read back
// exactly.
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

#include "codec.h"
#include "link.h"
#include "memory_serial_port.h"
#include "platform/clock.h"
#include "quillon.h"
#include "terminal_simulator.h"

namespace quillon_test {
namespace {

using namespace quillon;

class FrameFuzz : public ::testing::Test {
 protected:
  void SetUp() override {
    HM_set_time_out(50);
    HM_set_ESC_delay(0);
    HM_set_NAK_delay(0);
  }
  void TearDown() override {
    HM_set_time_out(400);
    HM_set_ESC_delay(10);
    HM_set_NAK_delay(50);
  }
  // Bytes biased towards the ones the receiver gives meaning to.
  std::string random_stream(size_t max_length) {
    static const uint8_t kMeaningful[] = {kStx, kEtx, kEot, kAck, kNak, kBackslash,
                                          0x40, 0x4F, 0x80, 0xDC, 0xFF, 0x00};
    std::string s(rng() % (max_length + 1), '\0');
    for (char& c : s) {
      c = static_cast<char>(rng() % 2 ? kMeaningful[rng() % sizeof kMeaningful] : rng() % 256);
    }
    return s;
  }

  platform::ScaledClock fast_clock{1000};
  platform::ScopedClock use_fast_clock{fast_clock};
  std::mt19937 rng{20261215};
};

TEST_F(FrameFuzz, ArbitraryReplyBytesStayInsideTheBuffers) {
  const std::set<int32_t> link_results = {kLinkFrame, kLinkEot,       kLinkAck,
                                          kLinkNak,   kLinkBadFrames, kLinkTimeout};
  for (int i = 0; i < 2000; ++i) {
    const std::string stream = random_stream(700);
    MemorySerialPort port(stream);
    Reply reply;
    const LinkResult result = receive_packet(port, reply);
    ASSERT_TRUE(link_results.count(result)) << result;
    ASSERT_LE(reply.length, kMaxReplyData);
    if (result == kLinkFrame) {
      EXPECT_EQ(reply.data[reply.length], 0);
    }
  }
}

TEST_F(FrameFuzz, UnescapingArbitraryTextStaysInsideItsBuffer) {
  for (int i = 0; i < 2000; ++i) {
    const std::string text = random_stream(300);
    // Exactly the documented room: count + 1 bytes (the sanitizer build
    // catches a write past it).
    std::vector<uint8_t> out(text.size() + 1);
    const size_t n =
        unescape_data(reinterpret_cast<const uint8_t*>(text.data()), text.size(), out.data());
    ASSERT_LE(n, text.size());
    EXPECT_EQ(out[n], 0);
  }
}

TEST_F(FrameFuzz, FramesOfTheSimulatorsEncoderReadBackExactly) {
  HM_set_time_out(1000000);  // a second of real time: no frame may time out on a loaded machine
  for (int i = 0; i < 1000; ++i) {
    std::string data(rng() % 120, '\0');
    for (char& c : data) c = static_cast<char>(rng() % 256);
    MemorySerialPort port(quillon_sim::data_frame(data));
    Reply reply;
    ASSERT_EQ(receive_packet(port, reply), kLinkFrame);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(reply.data), reply.length), data);
    EXPECT_EQ(port.written(), std::string(1, static_cast<char>(kAck)));
  }
}

}  // namespace
}  // namespace quillon_test
