// The reader link over a serial port: frames on the wire, reply checks and
// the codes each damaged or missing reply gives.
#include <gtest/gtest.h>

#include <cstring>

#include "frame.h"
#include "link.h"
#include "simulated_reader.h"

namespace corvil_test {
namespace {

using LinkOverSerial = SimulatedReader;

TEST_F(LinkOverSerial, CommandFramesCarryLengthPayloadAndBcc) {
  unsigned char text[18] = {};
  ASSERT_EQ(srd_ver(handle_, 18, text), 0);
  unsigned char block[3] = {0x11, 0x22, 0x33};
  ASSERT_EQ(swr_eeprom(handle_, 0x12C, 3, block), 0);
  auto frames = reader_.received_frames();
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0], command_frame(0xB0, {0x80, 0, 0, 0, 0, 0, 18}));
  EXPECT_EQ(frames[1], command_frame(0xB6, {0x80, 0, 0, 0x01, 0x2C, 0x11, 0x22, 0x33}));
}

TEST_F(LinkOverSerial, VersionTextIsCopiedWithoutTerminator) {
  reader_.set_version("ABCDEFGHIJKLMNOPQR");
  unsigned char text[20];
  memset(text, 'x', sizeof text);
  ASSERT_EQ(srd_ver(handle_, 10, text), 0);
  EXPECT_EQ(0, memcmp(text, "ABCDEFGHIJx", 11));
  EXPECT_EQ(srd_ver(handle_, 12, text), -143);
  EXPECT_TRUE(reader_.received_frames().size() == 1u);  // no traffic for a bad length
}

TEST_F(LinkOverSerial, DamagedOrMissingRepliesGiveTheirCodes) {
  struct Case {
    const char* what;
    corvil_sim::Faults fault;
    int16_t expected;
  } cases[] = {
      {"reader status 0x84", {.forced_status_replies = 1, .forced_status = 0x84}, -0x84},
      {"reader status 0x83", {.forced_status_replies = 1, .forced_status = 0x83}, -131},
      {"wrong start byte", {.wrong_start_replies = 1}, -142},
      {"bad BCC", {.bad_bcc_replies = 1}, -138},
      {"no answer", {.silent_replies = 1}, -132},
      {"reply stops after its header", {.truncated_replies = 1}, -132},
      {"reply longer than the reply area", {.oversized_replies = 1, .oversized_length = 300}, -139},
  };
  for (const auto& c : cases) {
    reader_.inject(c.fault);
    unsigned char code[3];
    EXPECT_EQ(srd_dvsc(handle_, 3, code), c.expected) << c.what;
    // The handle stays usable after every failed transfer.
    EXPECT_EQ(srd_dvsc(handle_, 3, code), 0) << "after " << c.what;
  }
}

TEST_F(LinkOverSerial, OversizedReplyNeverWritesPastTheCallersBuffer) {
  // A reply far longer than asked for: only the bytes asked for reach the caller.
  reader_.inject({.oversized_replies = 1, .oversized_length = 150});
  unsigned char guard[32];
  memset(guard, 0xEE, sizeof guard);
  EXPECT_EQ(srd_dvsc(handle_, 3, guard), 0);
  for (size_t i = 3; i < sizeof guard; ++i) ASSERT_EQ(guard[i], 0xEE) << i;
}

TEST_F(LinkOverSerial, FirstByteLimitIsTwoSeconds) {
  int16_t state = 0;
  reader_.inject({.slow_replies = 1, .first_byte_delay_ms = 1500 / kSpeedup});
  EXPECT_EQ(get_status0(handle_, &state), 0);  // 1500 ms: in time

  reader_.inject({.silent_replies = 1});
  uint32_t start = platform::tick_ms();
  EXPECT_EQ(get_status0(handle_, &state), -132);
  uint32_t spent = platform::ticks_since(start);
  EXPECT_GE(spent, 2000u);
  EXPECT_LT(spent, 4000u);
}

TEST_F(LinkOverSerial, ClosedHandleFailsCleanly) {
  ASSERT_EQ(ic_exit(handle_), 0);
  int16_t state = 0;
  EXPECT_EQ(get_status0(handle_, &state), -129);  // the write to a closed port fails
  EXPECT_EQ(ic_exit(handle_), -136);
  handle_ = 0;
}

}  // namespace
}  // namespace corvil_test

namespace corvil_test {
namespace {

// The receive variants other Parts use: the slow one waits 8000 ms for the
// first byte, the bulk one reads the header and the rest as two block reads.
TEST_F(LinkOverSerial, SlowAndBulkReceives) {
  const corvil::CommandFrame read_all(0xB7, {0x80, 0, 0, 0, 0, 0, 144});
  corvil::OwnedReplyArea<160> reply;

  reader_.inject({.slow_replies = 1, .first_byte_delay_ms = 3000 / kSpeedup});
  ASSERT_EQ(corvil::send_cmd(handle_, read_all.data(), read_all.size()), 0);
  EXPECT_EQ(corvil::recv_reply_slow(handle_, reply), 0);
  EXPECT_EQ(reply.data_length(), 144u);

  ASSERT_EQ(corvil::send_cmd(handle_, read_all.data(), read_all.size()), 0);
  EXPECT_EQ(corvil::recv_reply_bulk(handle_, reply), 0);
  EXPECT_EQ(reply.data_length(), 144u);

  {
    // The block read of the missing 145 bytes waits out the port's total
    // time-out (300 ms per byte at 9600 baud): run the clock much faster.
    platform::ScaledClock much_faster(500);
    platform::ScopedClock use(much_faster);
    reader_.inject({.truncated_replies = 1});
    ASSERT_EQ(corvil::send_cmd(handle_, read_all.data(), read_all.size()), 0);
    EXPECT_EQ(corvil::recv_reply_bulk(handle_, reply), -132);  // a short block read
  }

  reader_.inject({.oversized_replies = 1, .oversized_length = 200});
  ASSERT_EQ(corvil::send_cmd(handle_, read_all.data(), read_all.size()), 0);
  EXPECT_EQ(corvil::recv_reply_bulk(handle_, reply), -139);

  reader_.inject({.wrong_start_replies = 1});
  ASSERT_EQ(corvil::send_cmd(handle_, read_all.data(), read_all.size()), 0);
  EXPECT_EQ(corvil::recv_reply_bulk(handle_, reply), -142);
}

}  // namespace
}  // namespace corvil_test
