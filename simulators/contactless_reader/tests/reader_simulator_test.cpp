// The simulated reader's side of the link, driven byte by byte from the host
// end of the pseudo-terminal.
#include "contactless_reader_sim/reader_simulator.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "platform/pseudo_terminal.h"
#include "platform/serial_port.h"

namespace {

using Bytes = std::vector<uint8_t>;
using namespace contactless_sim;

class HostEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::OpenResult result;
    port_ = platform::open_serial_port(pty_.slave_path(), result);
    ASSERT_TRUE(port_);
    port_->set_timeouts(kWaitForBytes);
  }

  // Expected bytes come at once; a long limit only guards a loaded machine.
  static constexpr platform::SerialTimeouts kWaitForBytes{2000, 0, 2000, 0, 2000};
  static constexpr platform::SerialTimeouts kSilence{200, 0, 200, 0, 2000};

  // True when nothing arrives within 200 ms.
  bool silent() {
    port_->set_timeouts(kSilence);
    const bool nothing = read_bytes(1).empty();
    port_->set_timeouts(kWaitForBytes);
    return nothing;
  }

  Bytes read_bytes(size_t n) {
    Bytes out(n);
    long got = port_->read(out.data(), n);
    out.resize(got > 0 ? static_cast<size_t>(got) : 0);
    return out;
  }
  void write_bytes(const Bytes& bytes) { port_->write(bytes.data(), bytes.size()); }

  // STX, the go-ahead, then the stuffed body; returns the reader's receipt.
  Bytes send_command(const Bytes& body_with_check) {
    write_bytes({0x02});
    EXPECT_EQ(read_bytes(1), Bytes{0x10}) << "go-ahead";
    Bytes line;
    for (uint8_t b : body_with_check) {
      line.push_back(b);
      if (b == 0x10) line.push_back(0x10);
    }
    line.push_back(0x10);
    line.push_back(0x03);
    write_bytes(line);
    return read_bytes(1);
  }

  platform::PseudoTerminal pty_;
  ReaderSimulator sim_{pty_.master_fd()};
  std::unique_ptr<platform::SerialPort> port_;
};

TEST_F(HostEnd, CommandWithBadCheckIsRefusedWithNakAndNotAnswered) {
  EXPECT_EQ(send_command({0x00, 0x55, 0x00, 0x99}), Bytes{0x15});
  EXPECT_TRUE(silent()) << "a reply came";
  auto frames = sim_.frames();
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_FALSE(frames[0].check_ok);
}

TEST_F(HostEnd, ReplyWaitsForTheGoAheadAndIsSentAgainAfterNak) {
  sim_.set_port_byte(0x10);
  EXPECT_EQ(send_command({0x07, 0x55, 0x00, 0x52}), Bytes{0x10});  // get port, XOR check
  EXPECT_EQ(read_bytes(1), Bytes{0x02});
  EXPECT_TRUE(silent()) << "body sent before the go-ahead";
  const Bytes reply{0x07, 0x00, 0x01, 0x10, 0x10, 0x16, 0x10, 0x03};
  for (int transmission = 0; transmission < 2; ++transmission) {
    if (transmission > 0) {
      EXPECT_EQ(read_bytes(1), Bytes{0x02});
    }
    write_bytes({0x10});
    EXPECT_EQ(read_bytes(reply.size()), reply);
    write_bytes({transmission == 0 ? uint8_t{0x15} : uint8_t{0x10}});  // NAK, then receipt
  }
  EXPECT_TRUE(silent());
  EXPECT_EQ(sim_.naks_seen(), 1);
}

TEST_F(HostEnd, TakenFramesLeaveTheRecordAndEachComesOnce) {
  // Commands with a bad check are recorded but not answered: no reply to read.
  for (uint8_t sequence : {uint8_t{1}, uint8_t{2}}) {
    ASSERT_EQ(send_command({sequence, 0x55, 0x00, 0x99}), Bytes{0x15});
  }
  auto taken = sim_.take_frames();
  ASSERT_EQ(taken.size(), 2u);
  EXPECT_EQ(taken[0].sequence(), 1);
  EXPECT_EQ(taken[1].sequence(), 2);
  EXPECT_TRUE(sim_.frames().empty()) << "taken frames stayed in the record";
  EXPECT_TRUE(sim_.take_frames().empty());

  ASSERT_EQ(send_command({3, 0x55, 0x00, 0x99}), Bytes{0x15});
  taken = sim_.take_frames();
  ASSERT_EQ(taken.size(), 1u);
  EXPECT_EQ(taken[0].sequence(), 3);
}

TEST_F(HostEnd, LineFaultsDamageWhatTheReaderSends) {
  // The reader gives up on an unfinished command frame quickly, so each case
  // starts with the reader waiting for a start byte.
  sim_.set_byte_wait_ms(100);
  struct Case {
    const char* what;
    LineFaults faults;
    size_t bytes_after_start;  // the go-ahead with what the line did to it
  };
  const Case cases[] = {{"clean line", {}, 1},
                        {"silent reader", {0, 0, true, 1}, 0},
                        {"every byte lost", {1000, 0, false, 1}, 0},
                        {"noise after every byte", {0, 1000, false, 1}, 2},
                        {"lost and followed by noise", {1000, 1000, false, 1}, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const int dropped = sim_.bytes_dropped();
    const int noise = sim_.noise_bytes_sent();
    sim_.set_line_faults(c.faults);
    write_bytes({0x02});
    const Bytes answer = read_bytes(c.bytes_after_start);
    EXPECT_EQ(answer.size(), c.bytes_after_start);
    if (c.faults.dropped_per_mille == 0 && !answer.empty()) {
      EXPECT_EQ(answer[0], 0x10) << "the go-ahead";
    }
    EXPECT_TRUE(silent()) << "more bytes than the line lets through";
    const int served = c.faults.silent ? 0 : 1;
    EXPECT_EQ(sim_.bytes_dropped() - dropped, c.faults.dropped_per_mille == 1000 ? served : 0);
    EXPECT_EQ(sim_.noise_bytes_sent() - noise, c.faults.noise_per_mille == 1000 ? served : 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }

  // The same seed draws the same noise; after LineFaults{} the line is clean.
  Bytes runs[2];
  for (Bytes& noisy : runs) {
    sim_.set_line_faults({0, 1000, false, 77});
    write_bytes({0x02});
    noisy = read_bytes(2);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  ASSERT_EQ(runs[0].size(), 2u);
  EXPECT_EQ(runs[1], runs[0]);
  sim_.set_line_faults({});
  EXPECT_EQ(send_command({0x00, 0x55, 0x00, 0x99}), Bytes{0x15});
  EXPECT_TRUE(silent());
}

class EchoCard : public CardModel {
 public:
  std::optional<ReaderReply> handle(uint8_t command, const std::vector<uint8_t>& data) override {
    if (command != 0x46) return std::nullopt;
    return ReaderReply{kStatusOk, Bytes(8, data.empty() ? 0 : data[0])};
  }
};

TEST_F(HostEnd, CardCommandsGoToTheCardModel) {
  struct Case {
    bool with_card;
    Bytes command;  // body with XOR check
    uint8_t status;
    size_t data_length;
  };
  const Case cases[] = {{false, {0x01, 0x46, 0x01, 0x04, 0x42}, kStatusNoCard, 0},
                        {true, {0x02, 0x46, 0x01, 0x04, 0x41}, kStatusOk, 8},
                        {true, {0x03, 0x45, 0x00, 0x46}, kStatusUnknownCommand, 0}};
  for (const auto& c : cases) {
    if (c.with_card) sim_.set_card_model(std::make_shared<EchoCard>());
    ASSERT_EQ(send_command(c.command), Bytes{0x10});
    ASSERT_EQ(read_bytes(1), Bytes{0x02});
    write_bytes({0x10});
    Bytes header = read_bytes(3);
    ASSERT_EQ(header.size(), 3u);
    EXPECT_EQ(header[0], c.command[0]) << "sequence echoed";
    EXPECT_EQ(header[1], c.status);
    EXPECT_EQ(header[2], c.data_length);
    Bytes rest = read_bytes(c.data_length + 3);  // data, check, DLE ETX
    EXPECT_EQ(Bytes(rest.begin(), rest.begin() + static_cast<long>(c.data_length)),
              Bytes(c.data_length, 0x04));
    write_bytes({0x10});
  }
}

}  // namespace
