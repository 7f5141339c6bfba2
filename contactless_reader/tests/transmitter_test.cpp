// The link against a serial port whose transmitter is slow: written bytes
// wait in its queue until they have left, and a purge of the transmit
// direction throws away whatever is still queued. On a real line at 1200 baud
// one byte takes about 8 ms, so the receipt that ends a reply is still queued
// when the next command begins.
#include <deque>
#include <memory>

#include "frame_codec.h"
#include "link.h"
#include "link_state.h"
#include "reader_fixture.h"
#include "reader_ports.h"

namespace ferrund_test {
namespace {

class SlowTransmitterPort final : public platform::SerialPort {
 public:
  // Bytes the reader has sent and the host not yet read.
  std::deque<uint8_t> incoming;
  // Bytes that left the host's transmitter, in order.
  Bytes line;
  // The reader answers every STX that reaches it with a go-ahead.
  bool answer_start_bytes = false;

  bool set_queue_sizes(uint32_t, uint32_t) override { return true; }
  bool get_settings(platform::LineSettings&) override { return true; }
  bool set_settings(const platform::LineSettings&) override { return true; }
  void set_timeouts(const platform::SerialTimeouts& t) override { timeouts_ = t; }
  platform::SerialTimeouts timeouts() const override { return timeouts_; }

  long read(uint8_t* buffer, size_t n) override {
    // Waiting for an answer gives the transmitter all the time it needs.
    transmit_queued();
    size_t got = 0;
    while (got < n && !incoming.empty()) {
      buffer[got++] = incoming.front();
      incoming.pop_front();
    }
    return static_cast<long>(got);  // nothing there: the read timed out
  }
  long write(const uint8_t* data, size_t n) override {
    queued_.insert(queued_.end(), data, data + n);
    return static_cast<long>(n);
  }
  bool purge(bool receive, bool transmit) override {
    if (receive) incoming.clear();
    if (transmit) queued_.clear();
    return true;
  }
  bool wait_transmitter_empty() override {
    transmit_queued();
    return true;
  }
  bool transmit_char(uint8_t byte) override { return write(&byte, 1) == 1; }
  bool flush() override { return wait_transmitter_empty(); }
  size_t bytes_waiting() override { return incoming.size(); }
  bool wait_readable(uint32_t) override { return !incoming.empty(); }
  int native_handle() const override { return -1; }

 private:
  void transmit_queued() {
    for (uint8_t byte : queued_) {
      line.push_back(byte);
      if (byte == ferrund::kStx && answer_start_bytes) incoming.push_back(0x10);
    }
    queued_.clear();
  }

  Bytes queued_;
  platform::SerialTimeouts timeouts_{};
};

class SlowTransmitterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ferrund::link_state() = ferrund::LinkState{};
    auto port = std::make_unique<SlowTransmitterPort>();
    port_ = port.get();
    handle_ = ferrund::register_port(std::move(port));
  }
  void TearDown() override { ferrund::close_port(handle_); }

  SlowTransmitterPort* port_ = nullptr;
  ReaderHandle handle_ = 0;
};

TEST_F(SlowTransmitterTest, ReplyReceiptLeavesBeforeTheNextCommandPurges) {
  // A reply "status 0, no data" with sequence 0x21 and its XOR check.
  port_->incoming = {0x02, 0x21, 0x00, 0x00, 0x21, 0x10, 0x03};
  uint8_t scratch[FERRUND_MAX_REPLY_DATA];
  ASSERT_EQ(ferrund::receive_reply(handle_, scratch, sizeof scratch), FERRUND_OK);

  port_->answer_start_bytes = true;
  const uint8_t value = 0x07;
  ASSERT_EQ(ferrund::send_frame(handle_, 0x54, 1, &value), FERRUND_OK);
  // Go-ahead and receipt for the reply, then the whole next command.
  EXPECT_EQ(port_->line, (Bytes{0x10, 0x10, 0x02, 0x00, 0x54, 0x01, 0x07, 0x52, 0x10, 0x03}));
}

}  // namespace
}  // namespace ferrund_test
