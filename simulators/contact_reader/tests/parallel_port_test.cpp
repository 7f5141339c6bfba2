// The parallel-port reader driven through its registers with the host's
// handshakes: frames out byte by byte, replies back in nibble or byte mode.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

#include "command_frames.h"
#include "corvil_sim/cards/paged_flash_card.h"
#include "corvil_sim/links.h"
#include "corvil_sim/reader.h"

namespace corvil_sim {
namespace {

using Bytes = std::vector<uint8_t>;
using testing::reply_frame;

constexpr uint8_t kSignal = 0x80;

class ParallelHost {
 public:
  explicit ParallelHost(Reader& reader) : port_(make_parallel_port(reader)) {
    port_->write_control(0x24);
    port_->write_data(0xFF);
  }

  // Sends a frame; false when the reader stopped answering the handshake.
  bool send(const Bytes& frame) {
    port_->write_control(0x0D);
    port_->write_data(0xFF);
    for (uint8_t b : frame) {
      port_->write_control(0x0D);
      if (!wait_signal(true)) return false;
      port_->write_data(b);
      port_->write_control(0x0F);
      if (!wait_signal(false)) return false;
      port_->write_control(0x0D);
    }
    return true;
  }

  // Receives `count` bytes in the given mode; stops early on a time-out.
  Bytes receive(size_t count, bool byte_mode, int poll_limit = kPollLimit) {
    Bytes bytes;
    for (size_t i = 0; i < count; ++i) {
      std::optional<uint8_t> b = byte_mode ? receive_byte(poll_limit) : receive_nibbles(poll_limit);
      if (!b) break;
      bytes.push_back(*b);
    }
    return bytes;
  }

 private:
  static constexpr int kPollLimit = 1000;

  bool wait_signal(bool level, int poll_limit = kPollLimit) {
    for (int i = 0; i < poll_limit; ++i) {
      if (((last_status_ = port_->read_status()) & kSignal) == (level ? kSignal : 0)) return true;
      port_->pause_between_polls();
    }
    port_->write_control(0x24);
    return false;
  }

  std::optional<uint8_t> receive_nibbles(int poll_limit) {
    port_->write_control(0x26);
    if (!wait_signal(true, poll_limit)) return std::nullopt;
    const uint8_t low = (last_status_ >> 3) & 0x0F;
    port_->write_control(0x24);
    if (!wait_signal(false)) return std::nullopt;
    port_->write_control(0x26);
    if (!wait_signal(true)) return std::nullopt;
    const uint8_t high = static_cast<uint8_t>((last_status_ & 0x78) << 1);
    port_->write_control(0x24);
    if (!wait_signal(false)) return std::nullopt;
    return static_cast<uint8_t>(high + low);
  }

  std::optional<uint8_t> receive_byte(int poll_limit) {
    port_->write_control(0x27);
    if (!wait_signal(true, poll_limit)) return std::nullopt;
    const uint8_t b = port_->read_data();
    port_->write_control(0x25);
    if (!wait_signal(false)) return std::nullopt;
    return b;
  }

  std::unique_ptr<platform::ParallelPort> port_;
  uint8_t last_status_ = 0;
};

const Bytes kVersionRequest = testing::read_version(10);
const Bytes kVersionReply = reply_frame(0, Bytes(kBasicVersion, kBasicVersion + 10));

TEST(ParallelPortReader, AnswersInItsOwnMode) {
  struct Case {
    uint8_t config;
    bool host_byte_mode;
    Bytes expected_start;
  };
  const Case cases[] = {
      {0x04, false, {0x55, 0x00}},  // nibble reader, nibble host
      {0xF4, true, {0x55, 0x00}},   // byte reader, byte host
      {0x04, true, {0xFF, 0xFF}},   // byte host reads idle data lines
      {0xF4, false, {0xFF, 0xFF}},  // nibble host reads idle status lines
  };
  for (const Case& c : cases) {
    Reader reader(kBasicVersion, c.config);
    ParallelHost host(reader);
    ASSERT_TRUE(host.send(kVersionRequest));
    EXPECT_EQ(host.receive(2, c.host_byte_mode), c.expected_start)
        << std::hex << int(c.config) << " host byte mode " << c.host_byte_mode;
    EXPECT_EQ(reader.received_frames(), std::vector<Bytes>{kVersionRequest});
  }
}

TEST(ParallelPortReader, WholeRepliesInBothModes) {
  for (uint8_t config : {0x04, 0xF4}) {
    Reader reader(kBasicVersion, config);
    reader.set_card_state(0xA5);
    ParallelHost host(reader);
    const bool byte_mode = config == 0xF4;
    ASSERT_TRUE(host.send(kVersionRequest));
    EXPECT_EQ(host.receive(kVersionReply.size(), byte_mode), kVersionReply);
    ASSERT_TRUE(host.send(testing::read_status()));
    EXPECT_EQ(host.receive(6, byte_mode), reply_frame(0, {0xA5}));
  }
}

// A host that probes byte mode on a nibble reader: the first try fails, but
// its 0xB1 takes effect once the host moves on, so the second try works.
TEST(ParallelPortReader, WriteConfigSwitchesModeAfterTheReply) {
  Reader reader;
  ParallelHost host(reader);
  const Bytes to_byte_mode = testing::write_config(0xF0);
  ASSERT_TRUE(host.send(to_byte_mode));
  EXPECT_EQ(host.receive(1, /*byte_mode=*/true), Bytes{0xFF});
  EXPECT_FALSE(reader.byte_mode());  // still answering the first request

  ASSERT_TRUE(host.send(to_byte_mode));
  EXPECT_TRUE(reader.byte_mode());
  EXPECT_EQ(host.receive(5, /*byte_mode=*/true), reply_frame(0));
  EXPECT_EQ(reader.eeprom(kConfigAddress, 1), Bytes{0xF4});

  // Back to nibble mode: a reply read to its end also completes the switch.
  ASSERT_TRUE(host.send(testing::write_config(0x00)));
  EXPECT_EQ(host.receive(5, /*byte_mode=*/true), reply_frame(0));
  EXPECT_FALSE(reader.byte_mode());
  ASSERT_TRUE(host.send(kVersionRequest));
  EXPECT_EQ(host.receive(kVersionReply.size(), /*byte_mode=*/false), kVersionReply);
}

// As on the serial link: the data message after an SSF1101 write request
// is raw, 0xAA bytes inside it included, in both modes.
TEST(ParallelPortReader, RawDataMessageWithAStartByteInsideIsNoFrame) {
  for (uint8_t config : {0x04, 0xF4}) {
    Reader reader(kBasicVersion, config);
    auto card = std::make_shared<PagedFlashCard>(ssf1101_config());
    reader.insert_card(card);
    ParallelHost host(reader);
    const bool byte_mode = config == 0xF4;

    const Bytes data = {0xAA, 0x60, 0x01, 0x00, 0x6F, 0xAA};
    ASSERT_TRUE(host.send(testing::card_read(0x60, 0x6F, 3, 10, 6)));
    EXPECT_EQ(host.receive(5, byte_mode), reply_frame(0));
    Bytes message = {0x66};
    message.insert(message.end(), data.begin(), data.end());
    message.push_back(testing::xor_of(message));
    ASSERT_TRUE(host.send(message));
    EXPECT_EQ(host.receive(5, byte_mode), reply_frame(0));
    ASSERT_TRUE(host.send(testing::command_frame(0x77, {0x6F, 0, 0, 0, 0})));
    EXPECT_EQ(host.receive(6, byte_mode), reply_frame(0, {0x0F}));
    EXPECT_EQ(card->memory(3 * 1024 + 10, data.size()), data);
    EXPECT_EQ(reader.violations(), 0u) << reader.last_violation();
  }
}

TEST(ParallelPortReader, SilentAndSlowFaults) {
  Reader reader;
  ParallelHost host(reader);
  reader.inject({.silent_replies = 1});
  ASSERT_TRUE(host.send(kVersionRequest));
  EXPECT_TRUE(host.receive(1, false).empty());

  // The slow reply keeps bit 7 low for its delay, then comes whole.
  reader.inject({.slow_replies = 1, .first_byte_delay_ms = 200});
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(host.send(kVersionRequest));
  EXPECT_TRUE(host.receive(1, false, /*poll_limit=*/1).empty());
  EXPECT_EQ(host.receive(kVersionReply.size(), false, /*poll_limit=*/1000000), kVersionReply);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));
}

}  // namespace
}  // namespace corvil_sim
