// The link layer against the simulated reader over a pseudo-terminal.
#include "link.h"

#include <stdlib.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "frame_codec.h"
#include "platform/wire_log.h"
#include "reader_fixture.h"
#include "reader_ports.h"

namespace ferrund_test {
namespace {

using contactless_sim::kCheckCrc16;
using contactless_sim::kCheckCrc8;
using contactless_sim::kCheckXor;

constexpr uint8_t kStatusProbe = 0x4F;

// Standard error captured with the FERRUND_DEBUG trace switched on, and the
// trace switched off again at the end.
class TracedStderr {
 public:
  TracedStderr() {
    // The variable is set before the new WireLog is built from its name, so the replacement log
    // starts with tracing on. The destructor keeps the same order, clearing the variable first and
    // then replacing the log.
    setenv("FERRUND_DEBUG", "1", 1);
    ferrund::wire_log() = platform::WireLog("FERRUND_DEBUG");
  }
  ~TracedStderr() {
    unsetenv("FERRUND_DEBUG");
    ferrund::wire_log() = platform::WireLog("FERRUND_DEBUG");
  }
  // googletest allows one stderr capture at a time, so each start() needs its stop() before the
  // next one.
  void start() { ::testing::internal::CaptureStderr(); }
  std::string stop() { return ::testing::internal::GetCapturedStderr(); }
};

TEST_F(ReaderTest, ProbeLineBytesInEachCheckMode) {
  struct Case {
    uint8_t mode;
    Bytes line;
  };
  // The check covers the bytes between 0x02 and the closing 0x10 0x03. For XOR, 0x00 ^ 0x4F ^ 0x00
  // gives 0x4F. CRC-16 adds two check bytes, so its line is one byte longer than the others.
  const Case cases[] = {
      {kCheckXor, {0x02, 0x00, 0x4F, 0x00, 0x4F, 0x10, 0x03}},
      {kCheckCrc16, {0x02, 0x00, 0x4F, 0x00, 0xE0, 0x60, 0x10, 0x03}},
      {kCheckCrc8, {0x02, 0x00, 0x4F, 0x00, 0x63, 0x10, 0x03}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.mode));
    // A fresh link state restarts the sequence at 0x00, the second byte of each expected line. It
    // has to come before set_host_check, whose choice it would otherwise discard.
    ferrund::link_state() = ferrund::LinkState{};
    sim_->clear_frames();
    // Simulator and host must agree on the mode before rf_init, because opening the port already
    // sends the probe in that mode.
    sim_->set_check_mode(c.mode);
    ASSERT_EQ(set_host_check(c.mode), FERRUND_OK);
    ReaderHandle handle = rf_init(kTestPort, 9600);
    ASSERT_GT(handle, 0);
    auto received = frames();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].line, c.line);
    EXPECT_TRUE(received[0].check_ok);
    EXPECT_EQ(rf_exit(handle), FERRUND_OK);
  }
}

TEST_F(ReaderTest, DataAndCheckBytesEqualToDleAreDoubledOnTheLine) {
  open_reader();
  // Set after the open, since the probe uses up a sequence value. The check is then 0x05 ^ 0x46 ^
  // 0x01 ^ 0x10 = 0x52, so here only the data byte is doubled.
  ferrund::link_state().sequence_byte = 0x05;
  const uint8_t block = 0x10;
  ASSERT_EQ(ferrund::send_frame(handle_, 0x46, 1, &block), FERRUND_OK);
  // send_frame does not read the reply, so nothing else here guarantees that the simulator has
  // taken in the whole frame before it is inspected.
  ASSERT_TRUE(sim_->wait_for_frames(1, kFrameWaitMs));
  EXPECT_EQ(frames()[0].line, (Bytes{0x02, 0x05, 0x46, 0x01, 0x10, 0x10, 0x52, 0x10, 0x03}));
  uint8_t scratch[FERRUND_MAX_REPLY_DATA];
  // Reading the pending reply, whatever its result, puts the link back in step for the rf_setport
  // below.
  ferrund::receive_reply(handle_, scratch, sizeof scratch);  // the reader answers "no card"

  // Sequence 0x55 makes the XOR check of "set port 0x10" come out as 0x10.
  sim_->clear_frames();
  ferrund::link_state().sequence_byte = 0x55;
  ASSERT_EQ(rf_setport(handle_, 0x10), FERRUND_OK);
  EXPECT_EQ(frames()[0].line, (Bytes{0x02, 0x55, 0x54, 0x01, 0x10, 0x10, 0x10, 0x10, 0x10, 0x03}));
  EXPECT_EQ(sim_->port_byte(), 0x10);
}

TEST_F(ReaderTest, BackToBackCommandsLeaveEveryReceiptToTheReader) {
  // Each command's start byte follows the receipt of the reply before it at
  // once; on a pseudo-terminal the receipt is still queued then. A reader
  // that never gets it takes the start byte as the receipt, and the host
  // waits 2 s for a go-ahead.
  open_reader();
  // The loop ends at the first violation, so one lost receipt does not cause a string of slow
  // failures. Values 0 to 19 include 0x02, 0x03 and 0x10, the bytes that also frame a message.
  for (int i = 0; i < 20 && sim_->violations() == 0; ++i) {
    const auto start = std::chrono::steady_clock::now();
    uint8_t value = 0;
    ASSERT_EQ(rf_setport(handle_, static_cast<uint8_t>(i)), FERRUND_OK);
    ASSERT_EQ(rf_getport(handle_, &value), FERRUND_OK);
    EXPECT_EQ(value, i);
    // The limit is half the 2 s go-ahead wait, so a single missed receipt in either command breaks
    // it.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000))
        << "a start byte waited for its go-ahead";
  }
  EXPECT_EQ(sim_->violations(), 0);
}

TEST_F(ReaderTest, SequenceByteAdvancesPerFrameAndWraps) {
  open_reader();
  // Starting at 0xFE takes three frames across the wrap of the 8-bit counter: 0xFE, 0xFF, 0x00.
  ferrund::link_state().sequence_byte = 0xFE;
  for (int i = 0; i < 3; ++i) ASSERT_EQ(rf_setport(handle_, 1), FERRUND_OK);
  auto received = frames();
  ASSERT_EQ(received.size(), 3u);
  EXPECT_EQ(received[0].sequence(), 0xFE);
  EXPECT_EQ(received[1].sequence(), 0xFF);
  EXPECT_EQ(received[2].sequence(), 0x00);
}

TEST_F(ReaderTest, PortNumbersMapToWindowsPortNames) {
  struct Case {
    int port;
    const char* name;
  };
  const Case cases[] = {{0, "COM1"},          {1, "COM2"},  {8, "COM9"},  {9, "\\\\.\\COM10"},
                        {19, "\\\\.\\COM20"}, {20, "COM1"}, {-1, "COM1"}, {-32768, "COM1"}};
  for (const auto& c : cases) EXPECT_EQ(ferrund::port_name_for(c.port), c.name) << c.port;
}

TEST_F(ReaderTest, PortArgumentReachesTheDeviceNamedByItsVariable) {
  // Declared before the simulator that is given its descriptor, so it is destroyed after it.
  platform::PseudoTerminal other_pty;
  ReaderSimulator other_sim(other_pty.master_fd());
  for (int16_t port : {int16_t{9}, int16_t{20}, int16_t{-1}}) {
    SCOPED_TRACE(port);
    const char* variable = port == 9 ? "COM10" : "COM1";
    setenv(variable, other_pty.slave_path().c_str(), 1);
    other_sim.clear_frames();
    ReaderHandle handle = rf_init(port, 9600);
    ASSERT_GT(handle, 0);
    // The one frame is the status probe sent by the open, which shows that this device was
    // reached.
    EXPECT_EQ(other_sim.frames().size(), 1u);
    EXPECT_EQ(rf_exit(handle), FERRUND_OK);
    unsetenv(variable);
  }
  EXPECT_TRUE(frames().empty()) << "COM3's reader was addressed";
  expect_no_violations(other_sim);
}

TEST_F(ReaderTest, UnsupportedBaudRatesRunAt9600) {
  struct Case {
    int32_t baud;
    unsigned line_speed;
  };
  // 28800 and 115200 are passed through, while 4800 and -1 are replaced by 9600 and the open still
  // succeeds. The speed is read from the terminal itself, not from what the library reports.
  const Case cases[] = {{28800, 28800}, {4800, 9600}, {115200, 115200}, {-1, 9600}};
  for (const auto& c : cases) {
    ReaderHandle handle = rf_init(kTestPort, c.baud);
    ASSERT_GT(handle, 0);
    EXPECT_EQ(pty_.host_line_speed(), c.line_speed) << c.baud;
    rf_exit(handle);
  }
}

TEST_F(ReaderTest, OpenAndCloseFailures) {
  open_reader();
  EXPECT_EQ(rf_init(kTestPort, 9600), FERRUND_E_ACCESS_DENIED) << "port held by the first handle";
  EXPECT_EQ(rf_exit(handle_), FERRUND_OK);
  // Closing a handle a second time reports an error of its own and does not repeat the success.
  EXPECT_EQ(rf_exit(handle_), FERRUND_E_CLOSE);
  // The handle is closed, and zero is not a value a successful open returns.
  handle_ = 0;

  // The port was released above, so this open fails because of the missing path and not because
  // the port is held.
  setenv("COM3", "/nonexistent/ferrund-test-port", 1);
  EXPECT_EQ(rf_init(kTestPort, 9600), FERRUND_E_OPEN);
}

// A field engineer who sets FERRUND_DEBUG learns which device an open tried
// and why it failed, not only the code.
TEST_F(ReaderTest, TraceNamesTheDeviceAFailedOpenTriedAndWhy) {
  const std::string plain_file = ::testing::TempDir() + "ferrund-not-a-serial-port";
  // An empty regular file can be opened but is not a terminal, which produces the second failure
  // reason below.
  std::FILE* file = std::fopen(plain_file.c_str(), "w");
  ASSERT_NE(file, nullptr);
  std::fclose(file);
  open_reader();  // holds COM3
  struct Case {
    int16_t port;
    const char* name;
    std::string device;
    StatusCode result;
    const char* reason;
  };
  // The first two cases return the same code, so only the reason in the trace tells them apart.
  // The third points COM3 at the terminal that open_reader already holds.
  const Case cases[] = {
      {3, "COM4", "/nonexistent/ferrund-trace-port", FERRUND_E_OPEN, "No such file or directory"},
      {3, "COM4", plain_file, FERRUND_E_OPEN, "not a serial device"},
      {kTestPort, "COM3", pty_.slave_path(), FERRUND_E_ACCESS_DENIED, "held by another program"},
  };
  TracedStderr traced;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.device);
    setenv(c.name, c.device.c_str(), 1);
    traced.start();
    EXPECT_EQ(rf_init(c.port, 9600), c.result);
    const std::string trace = traced.stop();
    const std::string line =
        std::string("open ") + c.name + " (" + c.device + ") failed: " + c.reason;
    // The expected text is searched for within the capture, so other trace lines may surround it.
    EXPECT_NE(trace.find(line), std::string::npos) << trace;
  }
  unsetenv("COM4");
  std::remove(plain_file.c_str());
}

TEST_F(FastClockReaderTest, ReaderThatIgnoresTheProbeIsNotOpened) {
  CommandFault deaf;
  // Three matches the number of start bytes the host sends before giving up, so the probe body is
  // never sent.
  deaf.ignored_start_bytes = 3;
  sim_->queue_fault(deaf);
  TracedStderr traced;
  traced.start();
  EXPECT_EQ(rf_init(kTestPort, 9600), FERRUND_E_OPEN);
  const std::string trace = traced.stop();
  EXPECT_NE(trace.find("open COM3 (" + pty_.slave_path() +
                       ") failed: the reader does not answer the status probe"),
            std::string::npos)
      << trace;
  EXPECT_EQ(sim_->start_bytes_seen(), 3);
  // The port was closed again: a second open succeeds.
  open_reader();
}

TEST_F(FastClockReaderTest, StartByteRetriesThenNoGoAhead) {
  open_reader();
  CommandFault slow;
  slow.ignored_start_bytes = 2;
  sim_->queue_fault(slow);
  // The open has already used start bytes, so the test compares differences: two ignored and one
  // answered make 3.
  const int starts_before = sim_->start_bytes_seen();
  ASSERT_EQ(rf_setport(handle_, 7), FERRUND_OK);
  EXPECT_EQ(sim_->start_bytes_seen() - starts_before, 3);

  CommandFault deaf;
  deaf.ignored_start_bytes = 3;
  sim_->queue_fault(deaf);
  EXPECT_EQ(rf_setport(handle_, 8), FERRUND_E_NO_LINK);
  EXPECT_EQ(frames().size(), 1u) << "no body after three unanswered start bytes";
  EXPECT_EQ(sim_->port_byte(), 7);

  // Retries of the start byte used no sequence values; the failed frame used one.
  ASSERT_EQ(rf_setport(handle_, 9), FERRUND_OK);
  auto received = frames();
  ASSERT_EQ(received.size(), 2u);
  // If the first frame had sequence s, the failed one took s+1 and this one has s+2. The cast
  // keeps the wrap, as the sum is computed as int: 0xFF + 2 = 0x101 becomes 0x01.
  EXPECT_EQ(received[1].sequence(), static_cast<uint8_t>(received[0].sequence() + 2));
}

TEST_F(FastClockReaderTest, BadRepliesAreNakedAndReadAgain) {
  open_reader();
  sim_->set_port_byte(0x5C);
  CommandFault noisy;
  // Two bad copies cost two NAKs and the third read succeeds, so the caller sees only a good
  // result.
  noisy.corrupted_replies = 2;
  sim_->queue_fault(noisy);
  uint8_t value = 0;
  EXPECT_EQ(rf_getport(handle_, &value), FERRUND_OK);
  EXPECT_EQ(value, 0x5C);
  EXPECT_EQ(sim_->naks_seen(), 2);

  // Three bad replies: the byte after the closing DLE (ETX), not a negative code.
  CommandFault broken;
  broken.corrupted_replies = 3;
  sim_->queue_fault(broken);
  value = 0;
  EXPECT_EQ(rf_getport(handle_, &value), 3);
  EXPECT_EQ(value, 0) << "a failed reply wrote to the caller's buffer";

  // The link is in step again afterwards, and every NAK reached the reader.
  EXPECT_EQ(rf_getport(handle_, &value), FERRUND_OK);
  // Two NAKs from the first command and three from the second make 5; the last command adds none.
  EXPECT_EQ(sim_->naks_seen(), 5);
}

TEST_F(FastClockReaderTest, FailedRepliesReportTheLastReadOrNoLink) {
  open_reader();
  struct Case {
    const char* what;
    CommandFault fault;
    StatusCode result;
  };
  CommandFault silent;
  silent.silent = true;
  CommandFault stray;
  stray.raw_reply = Bytes{0x41, 0x42, 0x43};
  CommandFault zeros;  // a stray 0x00 must not read as success
  zeros.raw_reply = Bytes{0x00, 0x00, 0x00};
  CommandFault header_only;  // too short for header and check: NAKed like a bad check
  header_only.reply_body = Bytes{0x00};
  CommandFault status;
  status.status = 0x2A;
  // Without a valid frame the result is the last byte read, 0x43 for the stray bytes, or the ETX
  // value 3 for the short body. A well-formed reply passes its status byte, 0x2A, through
  // unchanged.
  const Case cases[] = {{"silent reader", silent, FERRUND_E_NO_LINK},
                        {"stray bytes", stray, 0x43},
                        {"stray zeros", zeros, FERRUND_E_NO_LINK},
                        {"body too short", header_only, 3},
                        {"status byte", status, 0x2A}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    sim_->queue_fault(c.fault);
    // The 0xEE fill makes a write to the buffer visible, even a write of zeros.
    uint8_t clock[8] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
    EXPECT_EQ(rf_gettime(handle_, clock), c.result);
    EXPECT_EQ(Bytes(clock, clock + 8), Bytes(8, 0xEE)) << "buffer touched";
    EXPECT_EQ(rf_setport(handle_, 1), FERRUND_OK) << "link out of step afterwards";
  }
}

TEST_F(FastClockReaderTest, UnknownHandleFailsWithoutWaiting) {
  uint8_t value = 0;
  // No reader is opened in this test, so neither handle came from rf_init. A read and a write
  // command both report the missing link.
  EXPECT_EQ(rf_getport(0x7FFFFFF0, &value), FERRUND_E_NO_LINK);
  EXPECT_EQ(rf_setport(-1, 1), FERRUND_E_NO_LINK);
}

TEST_F(ReaderTest, ReplyLengthByteIsNotTrustedBeyondReceivedBytesOrBuffer) {
  open_reader();
  // The length byte claims 200 bytes; 10 arrive.
  CommandFault lying;
  lying.reply_body = Bytes{0x00, 0x00, 200};
  lying.reply_body->insert(lying.reply_body->end(), 10, 'A');
  sim_->queue_fault(lying);
  uint8_t text[FERRUND_MAX_REPLY_DATA];
  std::memset(text, 0xEE, sizeof text);
  // The copy stops at the 10 bytes received, not the 200 claimed. The call succeeds because the
  // check is valid for the body as sent.
  ASSERT_EQ(rf_get_status(handle_, text), FERRUND_OK);
  EXPECT_EQ(Bytes(text, text + 10), Bytes(10, 'A'));
  EXPECT_EQ(text[10], 0) << "the first 11 bytes are cleared";
  EXPECT_EQ(Bytes(text + 11, text + sizeof text), Bytes(sizeof text - 11, 0xEE));

  // 40 bytes where the caller's buffer holds one.
  CommandFault too_long;
  too_long.reply_body = Bytes{0x00, 0x00, 40};
  too_long.reply_body->insert(too_long.reply_body->end(), 40, 0x77);
  sim_->queue_fault(too_long);
  // The second element is a guard: only the first of the 40 bytes may be stored.
  uint8_t port[2] = {0, 0xEE};
  ASSERT_EQ(rf_getport(handle_, port), FERRUND_OK);
  EXPECT_EQ(port[0], 0x77);
  EXPECT_EQ(port[1], 0xEE);
}

TEST_F(FastClockReaderTest, OversizedReplyBodyIsRefused) {
  open_reader();
  CommandFault oversized;
  oversized.reply_body = Bytes{0x00, 0x00, 200};
  oversized.reply_body->insert(oversized.reply_body->end(), 200, 0x30);
  sim_->queue_fault(oversized);
  // One byte more than the largest reply, with a guard in the last place. Unlike the reply with
  // the false length, this one really delivers its 200 bytes.
  uint8_t text[FERRUND_MAX_REPLY_DATA + 1];
  text[FERRUND_MAX_REPLY_DATA] = 0xEE;
  EXPECT_NE(rf_get_status(handle_, text), FERRUND_OK);
  EXPECT_EQ(text[FERRUND_MAX_REPLY_DATA], 0xEE);
  EXPECT_EQ(rf_setport(handle_, 1), FERRUND_OK) << "link out of step afterwards";
}

TEST_F(ReaderTest, LongestRepliesPerCheckModeAreAccepted) {
  open_reader();
  for (uint8_t mode : {kCheckXor, kCheckCrc16, kCheckCrc8}) {
    SCOPED_TRACE(int(mode));
    ASSERT_EQ(rf_comm_check(handle_, mode), FERRUND_OK);
    // Header, data and check share one limit of 159 bytes: 3 + 155 + 1, or 3 + 154 + 2 with the
    // two-byte CRC. It is counted before doubling, since 155 data bytes of 0x10 take 310 on the
    // line.
    const size_t longest = mode == kCheckCrc16 ? 154 : 155;
    sim_->set_status_text(std::string(longest, '\x10'));  // all stuffed
    uint8_t text[FERRUND_MAX_REPLY_DATA] = {};
    ASSERT_EQ(rf_get_status(handle_, text), FERRUND_OK);
    EXPECT_EQ(Bytes(text, text + longest), Bytes(longest, 0x10));
  }
}

TEST_F(ReaderTest, CheckModeChangesOnlyAfterTheReaderConfirms) {
  open_reader();
  EXPECT_EQ(set_host_check(2), FERRUND_E_ARGUMENT);
  EXPECT_EQ(rf_comm_check(handle_, 0x80), FERRUND_E_ARGUMENT);
  EXPECT_TRUE(frames().empty()) << "a bad mode was sent";

  CommandFault refused;
  refused.status = 0x05;
  sim_->queue_fault(refused);
  EXPECT_EQ(rf_comm_check(handle_, kCheckCrc16), 0x05);
  ASSERT_EQ(rf_setport(handle_, 1), FERRUND_OK);
  // Sequence, command, length, one data byte and a one-byte XOR check make 5.
  EXPECT_EQ(frames().back().body.size(), 5u) << "XOR framing should still be in force";

  ASSERT_EQ(rf_comm_check(handle_, kCheckCrc16), FERRUND_OK);
  ASSERT_EQ(rf_setport(handle_, 2), FERRUND_OK);
  EXPECT_EQ(sim_->check_mode(), kCheckCrc16);
  EXPECT_EQ(frames().back().body.size(), 6u) << "the next frame carries a two-byte CRC";
  EXPECT_TRUE(frames().back().check_ok);

  ASSERT_EQ(rf_comm_check(handle_, kCheckCrc8), FERRUND_OK);
  ASSERT_EQ(rf_setport(handle_, 3), FERRUND_OK);
  EXPECT_EQ(frames().back().check_mode, kCheckCrc8);
  EXPECT_TRUE(frames().back().check_ok);
  EXPECT_EQ(sim_->port_byte(), 3);
  EXPECT_EQ(rf_comm_check(handle_, kCheckXor), FERRUND_OK);
}

TEST_F(ReaderTest, ModeSurvivesCloseAndHostSideSwitchMatchesAReaderLeftInCrc) {
  open_reader();
  ASSERT_EQ(rf_comm_check(handle_, kCheckCrc8), FERRUND_OK);
  ASSERT_EQ(rf_exit(handle_), FERRUND_OK);
  handle_ = rf_init(kTestPort, 9600);  // probe framed in CRC-8
  ASSERT_GT(handle_, 0);

  // The check mode is part of this state and is lost here, while the reader stays in CRC-8. The
  // open handle survives the reset, so setting the host side alone is enough to talk again.
  ferrund::link_state() = ferrund::LinkState{};  // as after reloading the library
  ASSERT_EQ(set_host_check(kCheckCrc8), FERRUND_OK);
  EXPECT_EQ(rf_setport(handle_, 4), FERRUND_OK);
  EXPECT_EQ(sim_->port_byte(), 4);
}

TEST_F(ReaderTest, BusAddressGoesToReaderMemory) {
  open_reader();
  EXPECT_EQ(set_host_485(1), FERRUND_OK);
  ASSERT_EQ(rf_set_485(handle_, 0x3C), FERRUND_OK);
  // The address 0x18C travels low byte first as 0x8C 0x01, and the new bus address comes last.
  // Being frame 0, it also shows that set_host_485 sent nothing.
  EXPECT_EQ(frames()[0].data(), (Bytes{0x8C, 0x01, 0x01, 0x3C}));
  EXPECT_EQ(sim_->memory()[0x18C], 0x3C);
}

TEST(BusyWait, WaitsTheTimeWithoutSpinning) {
  rusage before{}, after{};
  // RUSAGE_THREAD limits the count to this thread, so work done by other threads does not distort
  // it.
  getrusage(RUSAGE_THREAD, &before);
  const auto start = std::chrono::steady_clock::now();
  ferrund::busy_wait(150);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  getrusage(RUSAGE_THREAD, &after);
  EXPECT_GE(elapsed, std::chrono::milliseconds(150));
  const auto cpu_us = [](const rusage& r) {
    return (r.ru_utime.tv_sec + r.ru_stime.tv_sec) * 1000000L + r.ru_utime.tv_usec +
           r.ru_stime.tv_usec;
  };
  // User and system time are added in microseconds. The 50 ms limit is a third of the wait,
  // whereas a spinning loop would use close to 150 ms.
  EXPECT_LT(cpu_us(after) - cpu_us(before), 50000) << "the wait burned CPU";

  const auto quick = std::chrono::steady_clock::now();
  // Zero and negative times must return at once; a negative value taken as unsigned would become a
  // very long wait.
  ferrund::busy_wait(-5);
  ferrund::busy_wait(0);
  EXPECT_LT(std::chrono::steady_clock::now() - quick, std::chrono::milliseconds(100));
}

}  // namespace
}  // namespace ferrund_test
