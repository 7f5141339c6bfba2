// The serial and USB links end to end: a host opens the pseudo-terminal with
// the platform's serial port and exchanges raw frames with the reader.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "command_frames.h"
#include "corvil_sim/cards/paged_flash_card.h"
#include "corvil_sim/links.h"
#include "corvil_sim/reader.h"
#include "platform/serial_port.h"

namespace corvil_sim {
namespace {

using Bytes = std::vector<uint8_t>;
using testing::reply_frame;
using SteadyClock = std::chrono::steady_clock;

// Generous: the machine may be loaded. A reply that comes returns at once.
constexpr uint32_t kReplyWaitMs = 3000;
// How long to listen for a reply that must not come.
constexpr uint32_t kSilenceWaitMs = 300;

class Host {
 public:
  explicit Host(const std::string& path) {
    platform::OpenResult result;
    port_ = platform::open_serial_port(path, result);
    EXPECT_TRUE(port_) << path;
  }

  void set_speed(uint32_t baud) {
    platform::LineSettings settings;
    settings.baud = baud;
    ASSERT_TRUE(port_->set_settings(settings));
  }

  void send(const Bytes& bytes) {
    ASSERT_EQ(port_->write(bytes.data(), bytes.size()), static_cast<long>(bytes.size()));
  }

  // Reads up to `count` bytes, waiting at most `wait_ms`.
  Bytes receive(size_t count, uint32_t wait_ms = kReplyWaitMs) {
    platform::SerialTimeouts timeouts;
    timeouts.read_total_constant_ms = wait_ms;
    port_->set_timeouts(timeouts);
    Bytes buffer(count);
    const long n = port_->read(buffer.data(), count);
    buffer.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return buffer;
  }

  // Sends a frame and reads the reply of the expected length.
  Bytes exchange(const Bytes& frame, size_t reply_length, uint32_t wait_ms = kReplyWaitMs) {
    port_->purge(true, true);
    send(frame);
    return receive(reply_length, wait_ms);
  }

 private:
  std::unique_ptr<platform::SerialPort> port_;
};

// The reader takes a new configuration once its reply has gone out, so the
// host may hold the reply a moment before the reader has switched.
uint32_t baud_after_switch(const Reader& reader, uint32_t expected) {
  const auto deadline = SteadyClock::now() + std::chrono::seconds(5);
  while (reader.baud() != expected && SteadyClock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  return reader.baud();
}

const Bytes kVersionRequest = testing::read_version(10);
const Bytes kVersionReply = reply_frame(0, Bytes(kBasicVersion, kBasicVersion + 10));

TEST(SerialLink, AnswersOnlyAtTheReadersSpeedAndSwitchesAfterWriteConfig) {
  Reader reader;
  SerialLink link(reader);
  Host host(link.device_path());

  host.set_speed(9600);
  EXPECT_EQ(host.exchange(kVersionRequest, kVersionReply.size()), kVersionReply);

  host.set_speed(19200);
  EXPECT_TRUE(host.exchange(kVersionRequest, kVersionReply.size(), kSilenceWaitMs).empty());

  // The reply to 0xB1 still comes at the old speed; then only the new works.
  host.set_speed(9600);
  EXPECT_EQ(host.exchange(testing::write_config(0x09), 5), reply_frame(0));
  EXPECT_EQ(baud_after_switch(reader, 115200), 115200u);
  EXPECT_TRUE(host.exchange(kVersionRequest, kVersionReply.size(), kSilenceWaitMs).empty());
  host.set_speed(115200);
  EXPECT_EQ(host.exchange(kVersionRequest, kVersionReply.size()), kVersionReply);
}

TEST(SerialLink, StalledPartialFrameIsDiscarded) {
  Reader reader;
  SerialLink link(reader);
  Host host(link.device_path());
  host.set_speed(9600);

  // A pause well below the stall limit keeps the frame together.
  host.send(Bytes(kVersionRequest.begin(), kVersionRequest.begin() + 5));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  host.send(Bytes(kVersionRequest.begin() + 5, kVersionRequest.end()));
  EXPECT_EQ(host.receive(kVersionReply.size()), kVersionReply);
  EXPECT_EQ(reader.violations(), 0u);

  // A pause beyond it drops the first part; the next whole frame is answered.
  reader.clear_received_frames();
  host.send(Bytes(kVersionRequest.begin(), kVersionRequest.begin() + 6));
  std::this_thread::sleep_for(std::chrono::milliseconds(kStallDiscardMs + 250));
  host.send(testing::read_status());
  EXPECT_EQ(host.receive(6), reply_frame(0, {0}));
  EXPECT_EQ(reader.received_frames(), std::vector<Bytes>{testing::read_status()});
  EXPECT_EQ(reader.violations(), 1u);  // the host left a frame unfinished
  EXPECT_EQ(reader.last_violation(), "a command frame left unfinished");
}

TEST(SerialLink, BytesOutsideAFrameAreAViolationAndSkipped) {
  Reader reader;
  SerialLink link(reader);
  Host host(link.device_path());
  host.set_speed(9600);
  Bytes noisy = {0x00, 0x13, 0x55};
  noisy.insert(noisy.end(), kVersionRequest.begin(), kVersionRequest.end());
  host.send(noisy);
  EXPECT_EQ(host.receive(kVersionReply.size()), kVersionReply);
  EXPECT_EQ(reader.violations(), 1u);  // one run of noise
  EXPECT_EQ(reader.last_violation(), "bytes outside a command frame");
}

TEST(SerialLink, SlowReplyWaitsBeforeTheFirstByte) {
  Reader reader;
  SerialLink link(reader);
  Host host(link.device_path());
  host.set_speed(9600);
  reader.inject({.slow_replies = 1, .first_byte_delay_ms = 300});
  const auto start = SteadyClock::now();
  EXPECT_EQ(host.exchange(kVersionRequest, kVersionReply.size()), kVersionReply);
  EXPECT_GE(SteadyClock::now() - start, std::chrono::milliseconds(300));
}

TEST(SerialLink, AtLineSpeedAnExchangeTakesTheWireTimeOfBothFrames) {
  Reader reader;
  SerialLink link(reader, LinePace::kLineSpeed);
  Host host(link.device_path());
  host.set_speed(9600);
  const auto wire_time = std::chrono::microseconds((kVersionRequest.size() + kVersionReply.size()) *
                                                   10 * 1000000 / 9600);
  const auto start = SteadyClock::now();
  EXPECT_EQ(host.exchange(kVersionRequest, kVersionReply.size()), kVersionReply);
  EXPECT_GE(SteadyClock::now() - start, wire_time);
}

// The SSF1101's data message follows its write request as raw bytes: a
// 0xAA among them must not open a frame (here one whose length would
// swallow the status request sent right behind the message).
TEST(SerialLink, RawDataMessageWithAStartByteInsideIsNoFrame) {
  Reader reader;
  auto card = std::make_shared<PagedFlashCard>(ssf1101_config());
  reader.insert_card(card);
  SerialLink link(reader);
  Host host(link.device_path());
  host.set_speed(9600);

  const Bytes data = {0xAA, 0x60, 0x01, 0x00, 0x6F, 0xAA};
  EXPECT_EQ(host.exchange(testing::card_read(0x60, 0x6F, 3, 10, 6), 5), reply_frame(0));
  Bytes message = {0x66};
  message.insert(message.end(), data.begin(), data.end());
  message.push_back(testing::xor_of(message));
  const Bytes status = testing::command_frame(0x77, {0x6F, 0, 0, 0, 0});
  Bytes both = message;
  both.insert(both.end(), status.begin(), status.end());
  Bytes expected = reply_frame(0);
  const Bytes status_reply = reply_frame(0, {0x0F});
  expected.insert(expected.end(), status_reply.begin(), status_reply.end());
  EXPECT_EQ(host.exchange(both, expected.size()), expected);
  EXPECT_EQ(card->memory(3 * 1024 + 10, data.size()), data);
  EXPECT_EQ(reader.violations(), 0u) << reader.last_violation();
}

TEST(UsbLink, IgnoresTheHostLineSpeed) {
  Reader reader(kBasicVersion, 0x09);
  UsbLink link(reader);
  Host host(link.device_path());
  host.set_speed(1200);
  EXPECT_EQ(host.exchange(kVersionRequest, kVersionReply.size()), kVersionReply);
  reader.inject({.bad_bcc_replies = 1});
  Bytes damaged = kVersionReply;
  damaged.back() ^= 0x01;
  EXPECT_EQ(host.exchange(kVersionRequest, kVersionReply.size()), damaged);
}

}  // namespace
}  // namespace corvil_sim
