// The simulated reader's side of the link, driven byte by byte from the host
// end of the pseudo-terminal.
#include "contactless_reader_sim/reader_simulator.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/pseudo_terminal.h"
#include "platform/serial_port.h"

namespace {

using Bytes = std::vector<uint8_t>;
using namespace contactless_sim;

// Plays the host on the slave end of a pseudo-terminal while the simulator serves the master end.
// SetUp opens the port, each test then acts as a well or badly behaved host, and TearDown compares
// the simulator's violation count with what the test declared. read_bytes and write_bytes move raw
// bytes, send_command adds the start byte, stuffing and closing, and exchange runs a whole command
// and reply on top of them.
class HostEnd : public ::testing::Test {
 protected:
  // The assertion ends SetUp when the port did not open, before the null pointer would be used.
  void SetUp() override {
    platform::OpenResult result;
    port_ = platform::open_serial_port(pty_.slave_path(), result);
    ASSERT_TRUE(port_);
    port_->set_timeouts(kWaitForBytes);
  }
  // The reader is strict with every host, this test's too: a test that
  // breaks the protocol on purpose says how often.
  void TearDown() override {
    // The count runs over the whole test, so one violation too few fails it as surely as one too
    // many. The notes are gathered only when the comparison fails.
    EXPECT_EQ(sim_.violations(), expected_violations_) << [&] {
      std::string notes;
      for (const std::string& note : sim_.violation_notes()) notes += "\n  " + note;
      return notes;
    }();
  }

  // Expected bytes come at once; a long limit only guards a loaded machine.
  static constexpr platform::SerialTimeouts kWaitForBytes{2000, 0, 2000, 0, 2000};
  // silent() waits this limit out whenever it succeeds, so it is kept far below the two seconds
  // allowed for expected bytes.
  static constexpr platform::SerialTimeouts kSilence{200, 0, 200, 0, 2000};

  // True when nothing arrives within 200 ms.
  bool silent() {
    // A byte that does arrive is consumed here and is missing from any later read. The long limits
    // are put back before returning, as the reads that follow expect them.
    port_->set_timeouts(kSilence);
    const bool nothing = read_bytes(1).empty();
    port_->set_timeouts(kWaitForBytes);
    return nothing;
  }

  // A timeout or an error gives a shorter or empty result instead of failing here. Callers notice
  // by comparing the content or the size with what they expect.
  Bytes read_bytes(size_t n) {
    Bytes out(n);
    long got = port_->read(out.data(), n);
    out.resize(got > 0 ? static_cast<size_t>(got) : 0);
    return out;
  }
  void write_bytes(const Bytes& bytes) { port_->write(bytes.data(), bytes.size()); }

  // STX, the go-ahead, then the stuffed body; returns the reader's receipt.
  Bytes send_command(const Bytes& body_with_check) {
    // A missing go-ahead is reported but the body is still sent, so the returned receipt shows how
    // the reader took it.
    write_bytes({0x02});
    EXPECT_EQ(read_bytes(1), Bytes{0x10}) << "go-ahead";
    Bytes line;
    // Doubling lets the far end tell a data byte 10 from the 10 that begins the closing pair: a
    // body 07 10 17 travels as 07 10 10 17 10 03.
    for (uint8_t b : body_with_check) {
      line.push_back(b);
      if (b == 0x10) line.push_back(0x10);
    }
    line.push_back(0x10);
    line.push_back(0x03);
    write_bytes(line);
    // Empty when no receipt came within the limit, which differs from both 10 and 15.
    return read_bytes(1);
  }

  struct Reply {
    uint8_t status = 0xFF;  // 0xFF: no reply came
    Bytes data;
  };

  // One command in XOR mode, as the library sends it, and the reader's reply.
  Reply exchange(uint8_t command, const Bytes& data) {
    // The sequence number advances even when the exchange fails later, and wraps from 255 to 0.
    // The length is one byte, so data must not exceed 255 bytes.
    Bytes body{sequence_++, command, static_cast<uint8_t>(data.size())};
    body.insert(body.end(), data.begin(), data.end());
    // The check covers sequence, command, length and data before stuffing. Sequence 00, command 55
    // and no data give 00 ^ 55 ^ 00 = 55.
    uint8_t check = 0;
    for (uint8_t b : body) check ^= b;
    body.push_back(check);
    // A NAK or silence ends the exchange with status FF. No byte is sent after it, so the host
    // adds no violation of its own.
    if (send_command(body) != Bytes{0x10}) return {};
    if (read_bytes(1) != Bytes{0x02}) return {};
    write_bytes({0x10});
    Bytes reply;
    for (;;) {
      Bytes b = read_bytes(1);
      if (b.empty()) return {};
      if (b[0] == 0x10) {
        Bytes next = read_bytes(1);
        if (next.empty()) return {};
        if (next[0] != 0x10) break;
      }
      reply.push_back(b[0]);
    }
    // The receipt goes out before the lengths are judged, so the reader's exchange is closed even
    // when this function then returns no reply.
    write_bytes({0x10});
    // A reply is sequence, status, length, data and check, hence four bytes beyond its data. The
    // minimum is tested first because reply[2] may not exist in a shorter one.
    if (reply.size() < 4 || reply.size() != 4u + reply[2]) return {};
    return Reply{reply[1], Bytes(reply.begin() + 3, reply.end() - 1)};
  }

  // The simulator uses this terminal's master descriptor, so the terminal is declared first: it is
  // built before the simulator and destroyed after it. The port, declared later, closes before
  // both.
  platform::PseudoTerminal pty_;
  ReaderSimulator sim_{pty_.master_fd()};
  uint8_t sequence_ = 0;
  std::unique_ptr<platform::SerialPort> port_;
  // Tests set this or add to it as they break the protocol; one that leaves it at 0 promises a
  // faultless host.
  int expected_violations_ = 0;
};

// The right XOR check for 00 55 00 is 55, so 99 must be refused. The frame still enters the
// record, marked as failing its check.
TEST_F(HostEnd, CommandWithBadCheckIsRefusedWithNakAndNotAnswered) {
  expected_violations_ = 1;
  EXPECT_EQ(send_command({0x00, 0x55, 0x00, 0x99}), Bytes{0x15});
  EXPECT_TRUE(silent()) << "a reply came";
  auto frames = sim_.frames();
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_FALSE(frames[0].check_ok);
}

// A port byte of 10 makes the reply need stuffing. Its check is 07 ^ 00 ^ 01 ^ 10 = 16, and the
// data byte appears twice on the line.
TEST_F(HostEnd, ReplyWaitsForTheGoAheadAndIsSentAgainAfterNak) {
  sim_.set_port_byte(0x10);
  EXPECT_EQ(send_command({0x07, 0x55, 0x00, 0x52}), Bytes{0x10});  // get port, XOR check
  EXPECT_EQ(read_bytes(1), Bytes{0x02});
  EXPECT_TRUE(silent()) << "body sent before the go-ahead";
  const Bytes reply{0x07, 0x00, 0x01, 0x10, 0x10, 0x16, 0x10, 0x03};
  // The first start byte was read above, so only the second round reads one. A NAK makes the
  // reader begin again with the start byte and wait for a new go-ahead, not merely repeat the
  // body.
  for (int transmission = 0; transmission < 2; ++transmission) {
    if (transmission > 0) {
      EXPECT_EQ(read_bytes(1), Bytes{0x02});
    }
    write_bytes({0x10});
    EXPECT_EQ(read_bytes(reply.size()), reply);
    // Both choices are typed uint8_t because an int picked at run time would be a narrowing
    // conversion inside the braces.
    write_bytes({transmission == 0 ? uint8_t{0x15} : uint8_t{0x10}});  // NAK, then receipt
  }
  EXPECT_TRUE(silent());
  EXPECT_EQ(sim_.naks_seen(), 1);
}

TEST_F(HostEnd, TakenFramesLeaveTheRecordAndEachComesOnce) {
  expected_violations_ = 3;  // the bad checks
  // Commands with a bad check are recorded but not answered: no reply to read.
  for (uint8_t sequence : {uint8_t{1}, uint8_t{2}}) {
    // The right checks would be 54 and 57, so 99 is wrong for both sequence numbers.
    ASSERT_EQ(send_command({sequence, 0x55, 0x00, 0x99}), Bytes{0x15});
  }
  auto taken = sim_.take_frames();
  ASSERT_EQ(taken.size(), 2u);
  EXPECT_EQ(taken[0].sequence(), 1);
  EXPECT_EQ(taken[1].sequence(), 2);
  EXPECT_TRUE(sim_.frames().empty()) << "taken frames stayed in the record";
  EXPECT_TRUE(sim_.take_frames().empty());

  // A frame sent after the record was emptied must come back alone, without the two taken before.
  ASSERT_EQ(send_command({3, 0x55, 0x00, 0x99}), Bytes{0x15});
  taken = sim_.take_frames();
  ASSERT_EQ(taken.size(), 1u);
  EXPECT_EQ(taken[0].sequence(), 3);
}

// Each case sends one start byte and counts what comes back, so the single go-ahead is the only
// byte the line can damage.
TEST_F(HostEnd, LineFaultsDamageWhatTheReaderSends) {
  // The reader gives up on an unfinished command frame quickly, so each case
  // starts with the reader waiting for a start byte. Only on the clean line
  // is the frame left unfinished the host's fault; so is the bad check at
  // the end.
  expected_violations_ = 2;
  sim_.set_byte_wait_ms(100);
  struct Case {
    const char* what;
    LineFaults faults;
    size_t bytes_after_start;  // the go-ahead with what the line did to it
  };
  // The rates are 0 or 1000 per mille, which makes the outcome certain whatever the seed draws. A
  // go-ahead that is lost and followed by noise still delivers one byte: 1 - 1 + 1.
  const Case cases[] = {{"clean line", {}, 1},
                        {"silent reader", {0, 0, true, 1}, 0},
                        {"every byte lost", {1000, 0, false, 1}, 0},
                        {"noise after every byte", {0, 1000, false, 1}, 2},
                        {"lost and followed by noise", {1000, 1000, false, 1}, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The simulator's counters run on through the cases, so each case is judged by the difference
    // from these starting values.
    const int dropped = sim_.bytes_dropped();
    const int noise = sim_.noise_bytes_sent();
    sim_.set_line_faults(c.faults);
    write_bytes({0x02});
    const Bytes answer = read_bytes(c.bytes_after_start);
    EXPECT_EQ(answer.size(), c.bytes_after_start);
    // With the go-ahead dropped, a byte that arrives is noise and its value is not fixed.
    if (c.faults.dropped_per_mille == 0 && !answer.empty()) {
      EXPECT_EQ(answer[0], 0x10) << "the go-ahead";
    }
    EXPECT_TRUE(silent()) << "more bytes than the line lets through";
    // A silent reader sends nothing, so there is no byte to count as dropped or followed by noise.
    const int served = c.faults.silent ? 0 : 1;
    EXPECT_EQ(sim_.bytes_dropped() - dropped, c.faults.dropped_per_mille == 1000 ? served : 0);
    EXPECT_EQ(sim_.noise_bytes_sent() - noise, c.faults.noise_per_mille == 1000 ? served : 0);
    // Outlasts the 100 ms byte wait, so the reader has given up the unfinished frame and takes the
    // next 02 as a start byte.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }

  // The same seed draws the same noise; after LineFaults{} the line is clean.
  Bytes runs[2];
  // Setting the faults again with seed 77 restarts the draw. Without that the second run would
  // continue the sequence and could differ.
  for (Bytes& noisy : runs) {
    sim_.set_line_faults({0, 1000, false, 77});
    write_bytes({0x02});
    noisy = read_bytes(2);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  // The size is checked first, as two empty answers would also be equal.
  ASSERT_EQ(runs[0].size(), 2u);
  EXPECT_EQ(runs[1], runs[0]);
  sim_.set_line_faults({});
  EXPECT_EQ(send_command({0x00, 0x55, 0x00, 0x99}), Bytes{0x15});
  EXPECT_TRUE(silent());
}

// Each case is a small host script with its own violation count. The counts add up to 0 + 1 + 2 +
// 2 + 1 = 6 for TearDown.
TEST_F(HostEnd, EveryHostByteOutOfPlaceIsAViolation) {
  sim_.set_byte_wait_ms(100);
  const Bytes get_port{0x01, 0x55, 0x00, 0x54};                      // with its XOR check
  const Bytes reply_line{0x01, 0x00, 0x01, 0x00, 0x00, 0x10, 0x03};  // port byte 0
  // Sends the command and takes the reply up to the point where the host
  // answers it.
  const auto until_reply_end = [&] {
    // An assertion that fails here leaves only this lambda; the case that called it goes on.
    ASSERT_EQ(send_command(get_port), Bytes{0x10});
    ASSERT_EQ(read_bytes(1), Bytes{0x02});
    write_bytes({0x10});
    ASSERT_EQ(read_bytes(reply_line.size()), reply_line);
  };
  struct Case {
    const char* what;
    std::function<void()> host;
    int violations;
  };
  const Case cases[] = {
      {"a clean exchange",
       [&] {
         until_reply_end();
         write_bytes({0x10});
       },
       0},
      {"a start byte where the receipt belongs goes unanswered",
       [&] {
         until_reply_end();
         write_bytes({0x02});
         EXPECT_TRUE(silent()) << "the start byte in the receipt's place got a go-ahead";
       },
       1},
      {"a receipt that comes late, between exchanges",
       [&] {
         until_reply_end();
         // 300 ms is past the 100 ms byte wait, so the receipt finds a reader that no longer
         // expects it. The same byte sent promptly, as in the first case, costs nothing.
         std::this_thread::sleep_for(std::chrono::milliseconds(300));
         write_bytes({0x10});
       },
       2},
      {"a start byte where the go-ahead of a reply belongs",
       [&] {
         ASSERT_EQ(send_command(get_port), Bytes{0x10});
         ASSERT_EQ(read_bytes(1), Bytes{0x02});
         write_bytes({0x02});
         EXPECT_EQ(read_bytes(1), Bytes{0x10}) << "taken as the next command's start";
         std::this_thread::sleep_for(std::chrono::milliseconds(300));
       },
       2},  // and the command it started was left unfinished
      {"a closing byte other than ETX",
       [&] {
         write_bytes({0x02});
         ASSERT_EQ(read_bytes(1), Bytes{0x10});
         // The frame closes with 10 04 in place of 10 03. The reader still accepts and answers it,
         // so the rest of the exchange must be completed properly to keep the count at one.
         write_bytes({0x01, 0x55, 0x00, 0x54, 0x10, 0x04});
         ASSERT_EQ(read_bytes(1), Bytes{0x10});
         ASSERT_EQ(read_bytes(1), Bytes{0x02});
         write_bytes({0x10});
         ASSERT_EQ(read_bytes(reply_line.size()), reply_line);
         write_bytes({0x10});
       },
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const int before = sim_.violations();
    c.host();
    // Besides proving that no stray byte came, this gives the reader another 200 ms to notice a
    // missing byte before the count is read.
    EXPECT_TRUE(silent());
    EXPECT_EQ(sim_.violations() - before, c.violations);
    expected_violations_ += c.violations;
  }
}

// Three faults on the reader's side leave the host with odd or missing answers, and none may count
// as a violation. A deliberate host error at the end shows that the leniency does not last.
TEST_F(HostEnd, WhatTheHostDoesAfterTheReadersOwnFaultsIsNotHeldAgainstIt) {
  sim_.set_byte_wait_ms(100);
  const Bytes get_port{0x01, 0x55, 0x00, 0x54};
  // A raw reply that looks like the start of a frame: the host's go-ahead
  // and its NAK answer what it saw.
  CommandFault raw;
  // These bytes come straight after the receipt, without the reader waiting for a go-ahead, so
  // they are read in one go.
  raw.raw_reply = Bytes{0x02, 0x01, 0x00};
  sim_.queue_fault(raw);
  ASSERT_EQ(send_command(get_port), Bytes{0x10});
  EXPECT_EQ(read_bytes(3), (Bytes{0x02, 0x01, 0x00}));
  write_bytes({0x10});
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  write_bytes({0x15});
  // A reply longer than any the host can take: it gives up without a word.
  CommandFault oversized;
  // 170 bytes is above the 155 that a reply can carry. The value 30 needs no doubling on the line.
  oversized.reply_data = Bytes(170, 0x30);
  sim_.queue_fault(oversized);
  ASSERT_EQ(send_command(get_port), Bytes{0x10});
  ASSERT_EQ(read_bytes(1), Bytes{0x02});
  write_bytes({0x10});
  // The loop ends on an empty read, so the short limit saves a two-second wait after the last
  // byte.
  port_->set_timeouts(kSilence);
  size_t got = 0;
  for (Bytes piece = read_bytes(64); !piece.empty(); piece = read_bytes(64)) got += piece.size();
  port_->set_timeouts(kWaitForBytes);
  EXPECT_GT(got, 170u);
  // A go-ahead the line lost: the host never sends the body.
  sim_.set_line_faults({1000, 0, false, 1});
  write_bytes({0x02});
  EXPECT_TRUE(silent());
  sim_.set_line_faults({});
  // Checked before the deliberate error below, so the one violation expected at the end can come
  // only from that error.
  EXPECT_EQ(sim_.violations(), 0);
  // The next exchange starts clean and is held to the protocol again: a
  // second receipt is one too many.
  EXPECT_EQ(exchange(0x55, {}).status, kStatusOk);
  // exchange() has already sent the receipt for this reply.
  write_bytes({0x10});
  EXPECT_TRUE(silent());
  expected_violations_ = 1;
}

// Pins the limit from both sides: 155 data bytes pass, and 156 give a bad-parameter status with no
// data instead of a shortened reply.
TEST_F(HostEnd, RepliesAFrameCannotCarryAreRefused) {
  struct Case {
    uint8_t count;  // bytes asked of the memory
    uint8_t status;
    size_t data;
  };
  const Case cases[] = {
      {155, kStatusOk, 155}, {156, kStatusBadParameter, 0}, {255, kStatusBadParameter, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.count));
    const Reply reply = exchange(0x37, {0x00, 0x00, c.count});
    EXPECT_EQ(reply.status, c.status);
    EXPECT_EQ(reply.data.size(), c.data);
  }
}

// Answers command 46 with eight copies of its first data byte and declines the others, which the
// reader must report as an unknown command.
class EchoCard : public CardModel {
 public:
  std::optional<ReaderReply> handle(uint8_t command, const std::vector<uint8_t>& data) override {
    if (command != 0x46) return std::nullopt;
    // The parentheses ask for eight equal bytes; braces would make a vector of two. Empty data is
    // answered with zeros, so data[0] is not touched.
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
  // The case without a card comes first because a card model, once set, stays for the later cases.
  const Case cases[] = {{false, {0x01, 0x46, 0x01, 0x04, 0x42}, kStatusNoCard, 0},
                        {true, {0x02, 0x46, 0x01, 0x04, 0x41}, kStatusOk, 8},
                        {true, {0x03, 0x45, 0x00, 0x46}, kStatusUnknownCommand, 0}};
  for (const auto& c : cases) {
    if (c.with_card) sim_.set_card_model(std::make_shared<EchoCard>());
    ASSERT_EQ(send_command(c.command), Bytes{0x10});
    ASSERT_EQ(read_bytes(1), Bytes{0x02});
    write_bytes({0x10});
    // These reads take the line as it is and do not undo doubling. A case whose header or data
    // held a byte 10 would have to go through exchange() instead.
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

namespace {

constexpr uint8_t kRequest = 0x41, kAnticoll = 0x42, kSelect = 0x43, kAuth = 0x44, kHalt = 0x45,
                  kRead = 0x46, kWrite = 0x47, kIncrement = 0x48, kTransfer = 0x4B, kLoadKey = 0x4C,
                  kRfReset = 0x4E;

// Data of command 0x4C: mode, sector, the reader's code, two reserved
// bytes, the key, two reserved bytes.
Bytes load_key_data(uint8_t mode, uint8_t sector, const KeyLoadCode& code, const Key& key) {
  // Always 2 + 6 + 2 + 6 + 2 = 18 bytes (12 hex), the length that the log test expects to see.
  Bytes data{mode, sector};
  data.insert(data.end(), code.begin(), code.end());
  data.insert(data.end(), {0, 0});
  data.insert(data.end(), key.begin(), key.end());
  data.insert(data.end(), {0, 0});
  return data;
}

// Adds a 1K card already in the field. The fixture keeps its own pointer to the card, so tests can
// read its state and blocks directly and insert the same card again after a removal.
class CardOnTheLink : public HostEnd {
 protected:
  // This override replaces the base version, so the port must be opened by calling that one
  // explicitly.
  void SetUp() override {
    HostEnd::SetUp();
    sim_.insert_card(card_);
  }
  // Request, anticollision, select; true when all three succeed.
  bool select_card(uint8_t mode = 0) {
    // The chain stops at the first failure, so a card that does not answer the request is sent no
    // further commands.
    return exchange(kRequest, {mode}).status == kStatusOk &&
           exchange(kAnticoll, {0, 0, 0, 0, 0}).status == kStatusOk &&
           exchange(kSelect, {0x1A, 0x2B, 0x3C, 0x4D}).status == kStatusOk;
  }
  // The serial number is sent lowest byte first: 4D3C2B1A appears on the link as 1A 2B 3C 4D, the
  // bytes select_card() names.
  std::shared_ptr<MifareClassicCard> card_ =
      std::make_shared<MifareClassicCard>(ClassicSize::k1k, 0x4D3C2B1A);
  const KeyLoadTable codes_ = default_key_load_codes();
};

// Follows one card through its states. A refused command or a failed authentication drops it to
// idle, so each new stage starts with select_card() again.
TEST_F(CardOnTheLink, ATransactionThroughTheReader) {
  const Key key_a = {1, 2, 3, 4, 5, 6};
  card_->set_trailer(1, key_a, {0, 0, 0, 1}, kTransportKey);
  EXPECT_EQ(exchange(kRequest, {0}).data, (Bytes{0x04, 0x00})) << "ATQA of a 1K card";
  EXPECT_EQ(exchange(kAnticoll, {0, 0, 0, 0, 0}).data, (Bytes{0x1A, 0x2B, 0x3C, 0x4D}));
  EXPECT_EQ(exchange(kSelect, {0x1A, 0x2B, 0x3C, 0x4D}).data, Bytes{0x08});
  EXPECT_EQ(exchange(kAuth, {0, 1}).status, kStatusAuthFailed) << "no key loaded";
  EXPECT_EQ(card_->state(), CardState::idle);

  // A key with another sector's code is refused and not stored.
  EXPECT_EQ(exchange(kLoadKey, load_key_data(0, 1, codes_[2], key_a)).status,
            kStatusKeyCodeRefused);
  // The code is checked before the key is stored, so a refused load leaves the slot empty.
  EXPECT_FALSE(sim_.loaded_key(0, 1));
  EXPECT_EQ(exchange(kLoadKey, load_key_data(0, 1, codes_[1], key_a)).status, kStatusOk);
  EXPECT_EQ(sim_.loaded_key(0, 1), key_a);

  ASSERT_TRUE(select_card());
  EXPECT_EQ(exchange(kAuth, {0, 1}).status, kStatusOk);
  Bytes data(17, 0x5C);
  // The first byte is the block number and the other 16 are its content. Block 5 lies in sector 1,
  // which holds blocks 4 to 7.
  data[0] = 5;
  EXPECT_EQ(exchange(kWrite, data).status, kStatusOk);
  EXPECT_EQ(exchange(kRead, {5}).data, Bytes(16, 0x5C));
  // Block 8 is the first of sector 2 (8 / 4 = 2), outside the authenticated sector.
  EXPECT_EQ(exchange(kRead, {8}).status, kStatusCardRefused) << "sector 2 not authenticated";
  EXPECT_EQ(exchange(kRead, {5}).status, kStatusNoCard) << "the card fell back to idle";

  ASSERT_TRUE(select_card());
  EXPECT_EQ(exchange(kAuth, {0, 1}).status, kStatusOk);
  EXPECT_EQ(exchange(kHalt, {}).status, kStatusOk);
  EXPECT_EQ(card_->state(), CardState::halted);
  // A halted card ignores request mode 0 and answers mode 81, which is why the next line succeeds
  // without the card being moved.
  EXPECT_EQ(exchange(kRequest, {0}).status, kStatusNoCard) << "request idle";
  EXPECT_EQ(exchange(kRequest, {0x81}).status, kStatusOk) << "request all";

  // An RF reset drops the authentication.
  ASSERT_TRUE(select_card());
  ASSERT_EQ(exchange(kAuth, {0, 1}).status, kStatusOk);
  EXPECT_EQ(exchange(kRfReset, {10, 0}).status, kStatusOk);
  EXPECT_EQ(card_->state(), CardState::idle);
  EXPECT_EQ(exchange(kRead, {5}).status, kStatusNoCard);
  EXPECT_EQ(sim_.rf_resets(), 1);
}

TEST_F(CardOnTheLink, KeyLoadCodesAreTheReadersData) {
  // Three entries: nines for sectors 0 and 1, zeros for sector 2. The last differs so that a
  // sector beyond the table shows which entry it took.
  KeyLoadTable table(3, KeyLoadCode{9, 9, 9, 9, 9, 9});
  table[2] = KeyLoadCode{};
  sim_.set_key_load_codes(table);
  const Key key = kTransportKey;
  // The default code for sector 1 is no longer valid once the table is replaced.
  EXPECT_EQ(exchange(kLoadKey, load_key_data(4, 1, codes_[1], key)).status, kStatusKeyCodeRefused);
  EXPECT_EQ(exchange(kLoadKey, load_key_data(4, 1, table[1], key)).status, kStatusOk);
  // Sectors past the table take its last entry.
  EXPECT_EQ(exchange(kLoadKey, load_key_data(4, 39, KeyLoadCode{}, key)).status, kStatusOk);
  EXPECT_EQ(sim_.loaded_key(4, 39), key);
  // Default table: sector 16 and above come with six zero bytes.
  sim_.set_key_load_codes(default_key_load_codes());
  EXPECT_EQ(exchange(kLoadKey, load_key_data(0, 20, KeyLoadCode{}, key)).status, kStatusOk);
  EXPECT_EQ(exchange(kLoadKey, load_key_data(0, 15, KeyLoadCode{}, key)).status,
            kStatusKeyCodeRefused);
}

TEST_F(CardOnTheLink, FaultsByCommandCodeAndCount) {
  ASSERT_EQ(exchange(kLoadKey, load_key_data(0, 1, codes_[1], kTransportKey)).status, kStatusOk);
  card_->set_value(5, 100);
  // The fault waits for its own command code: request, select, authentication and increment all
  // pass before the transfer meets it.
  sim_.fail_next(kTransfer, 0x33);
  ASSERT_TRUE(select_card());
  ASSERT_EQ(exchange(kAuth, {0, 1}).status, kStatusOk);
  ASSERT_EQ(exchange(kIncrement, {5, 1, 0, 0, 0}).status, kStatusOk) << "passes the fault by";
  EXPECT_EQ(exchange(kTransfer, {5}).status, 0x33);
  EXPECT_EQ(value_in_block(card_->block(5)), 100u) << "a failed command is not carried out";
  // The increment starts again from the 100 stored in block 5, since the failed transfer wrote
  // nothing. The result is therefore 101 and not 102.
  ASSERT_EQ(exchange(kIncrement, {5, 1, 0, 0, 0}).status, kStatusOk);
  EXPECT_EQ(exchange(kTransfer, {5}).status, kStatusOk) << "the fault is used up";
  EXPECT_EQ(value_in_block(card_->block(5)), 101u);

  sim_.silence_next(2);
  sim_.set_byte_wait_ms(100);
  port_->set_timeouts(kSilence);
  // FF is the default of Reply, meaning that the exchange broke off. The third read succeeds
  // without a new select, so the silence did not cost the card its authentication.
  EXPECT_EQ(exchange(kRead, {5}).status, 0xFF);
  EXPECT_EQ(exchange(kRead, {5}).status, 0xFF);
  port_->set_timeouts(kWaitForBytes);
  EXPECT_EQ(exchange(kRead, {5}).status, kStatusOk);
}

TEST_F(CardOnTheLink, CardLeavesAfterTheGivenNumberOfCommands) {
  sim_.remove_card_after(2);
  // The request and the anticollision use up the count of two, so the select finds the field
  // empty.
  EXPECT_EQ(exchange(kRequest, {0}).status, kStatusOk);
  EXPECT_EQ(exchange(kAnticoll, {0, 0, 0, 0, 0}).status, kStatusOk);
  EXPECT_FALSE(sim_.card()) << "gone as soon as the second command was served";
  EXPECT_EQ(exchange(kSelect, {0x1A, 0x2B, 0x3C, 0x4D}).status, kStatusNoCard);
  sim_.insert_card(card_);
  EXPECT_EQ(card_->state(), CardState::idle) << "placed in the field anew";
  EXPECT_TRUE(select_card());
  sim_.remove_card();
  EXPECT_EQ(exchange(kRequest, {1}).status, kStatusNoCard);
}

TEST_F(CardOnTheLink, TheLogNeverShowsKeyBytes) {
  const Key key = {0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6};
  const Key key_b = {0xD1, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6};
  ASSERT_EQ(exchange(kLoadKey, load_key_data(0, 1, codes_[1], key)).status, kStatusOk);
  // Block 7 is the trailer of sector 1, so this write carries both keys.
  Bytes write{7};
  const Block t = trailer(key, {0, 0, 0, 1}, key_b);
  write.insert(write.end(), t.begin(), t.end());
  // The status does not matter: the frame is recorded and described whether or not the card
  // accepts the write.
  exchange(kWrite, write);
  // The same byte value as in the key, but written to data block 6, where it must stay readable.
  // Masking therefore has to go by the command and block, not by the value.
  Bytes data_write(17, 0xC1);
  data_write[0] = 6;
  exchange(kWrite, data_write);
  const auto frames = sim_.frames();
  ASSERT_EQ(frames.size(), 3u);
  for (size_t i = 0; i < 2; ++i) {
    const std::string line = describe_frame(frames[i]);
    SCOPED_TRACE(line);
    for (const char* secret : {"C1", "C2", "C3", "C4", "C5", "C6", "D1", "D2", "D6"}) {
      EXPECT_EQ(line.find(secret), std::string::npos);
    }
    EXPECT_NE(line.find("**"), std::string::npos);
  }
  // The sector's key-load code goes with the key and is as secret: the
  // whole key-load data after mode and sector, and the check, are masked.
  std::string masked;
  // 18 data bytes less mode and sector leave 16 masked ones, and the check makes 17.
  for (int i = 0; i < 17; ++i) masked += " **";
  EXPECT_EQ(describe_frame(frames[0]), "command 4C: 00 4C 12 00 01" + masked)
      << "only sequence, command, length, mode and sector in clear";
  EXPECT_NE(describe_frame(frames[2]).find("C1 C1"), std::string::npos) << "data blocks are shown";
}

// Commands 5B and 5E carry their count in different places, the fourth and the third data byte;
// the command bytes for the card follow it. The SAM's 3D is laid out like 5E.
TEST_F(HostEnd, ProcessorCardAndSamExchangeScriptedApdus) {
  auto cpu = std::make_shared<ProcessorCard>();
  // One scripted response serves one command, so the second command already meets an empty script.
  cpu->script({{0x6F, 0x00, 0x90, 0x00}});
  sim_.insert_card(cpu);
  EXPECT_EQ(exchange(0x5B, {0, 0, 0, 0}).status, kStatusNotPowered) << "before a reset";
  EXPECT_EQ(exchange(0x5A, {}).data, cpu->answer_to_reset());
  const Reply first = exchange(0x5B, {0x0A, 0x00, 0x00, 0x02, 0x00, 0xA4});
  EXPECT_EQ(first.data, (Bytes{0x6F, 0x00, 0x90, 0x00}));
  EXPECT_EQ(exchange(0x5E, {0x00, 0x00, 0x01, 0x84}).data, (Bytes{0x90, 0x00}))
      << "an empty script answers 90 00";
  // The card sees the bare command bytes without the leading fields. The attempt before the reset
  // is absent because it never reached the card.
  EXPECT_EQ(cpu->received_commands(), (std::vector<Apdu>{{0x00, 0xA4}, {0x84}}));
  EXPECT_EQ(exchange(0x5E, {0x00, 0x00, 0x05, 0x84}).status, kStatusBadParameter)
      << "count byte beyond the data";
  EXPECT_EQ(exchange(0x5C, {}).status, kStatusOk);
  EXPECT_EQ(exchange(0x5B, {0, 0, 0, 0}).status, kStatusNotPowered) << "after the halt";

  EXPECT_EQ(exchange(0x3C, {3}).status, kStatusNoCard) << "empty SAM slot";
  auto sam = std::make_shared<ApduDevice>(Bytes{0x3B, 0x02, 0x14, 0x50});
  // Reversing the command shows that its bytes reached the device and that the answer is its own:
  // 01 02 comes back as 02 01 90 00.
  sam->set_responder([](const Apdu& apdu) {
    Apdu response(apdu.rbegin(), apdu.rend());
    response.insert(response.end(), {0x90, 0x00});
    return response;
  });
  sim_.set_sam(sam);
  EXPECT_EQ(exchange(0x3C, {3}).data, (Bytes{0x3B, 0x02, 0x14, 0x50}));
  EXPECT_EQ(sam->last_baud_code(), 3);
  EXPECT_EQ(exchange(0x3D, {0, 0, 2, 1, 2}).data, (Bytes{2, 1, 0x90, 0x00}));
  EXPECT_EQ(exchange(0x3E, {}).status, kStatusOk);
  EXPECT_FALSE(sam->powered());
  EXPECT_EQ(exchange(0x3D, {0, 0, 0}).status, kStatusNotPowered);

  EXPECT_EQ(exchange(0x58, {0x34, 0x12, 2, 0xAA, 0xBB}).status, kStatusOk);
  // The data of command 58 is recorded whole, leading bytes and count included.
  EXPECT_EQ(sim_.pass_through_commands(), (std::vector<Bytes>{{0x34, 0x12, 2, 0xAA, 0xBB}}));
}

}  // namespace
