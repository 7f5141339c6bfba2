// Reader services against the simulated reader: buzzer, power, status,
// EEPROM piecing and bounds, read-back writes, the stored value and the
// speed configuration.
#include <gtest/gtest.h>

#include <cstring>
#include <chrono>
#include <thread>

#include "simulated_reader.h"

namespace corvil_test {
namespace {

using ReaderServices = SimulatedReader;

// Each case pairs the asked duration with the count the reader must receive: -1 arrives as 2, 0
// stays 0, 30 passes unchanged and 1000 is cut to 255, the largest value one byte holds.
TEST_F(ReaderServices, BeepDurationIsClampedAndWaitedFor) {
  struct Case {
    int16_t asked;
    int sent;
  } cases[] = {{-1, 2}, {0, 0}, {30, 30}, {1000, 255}};
  for (const auto& c : cases) {
    uint32_t start = platform::tick_ms();
    EXPECT_EQ(dv_beep(handle_, c.asked), 0);
    // The call has to block while the buzzer sounds, 10 ms per unit on the platform clock. For 255
    // units that is 2550 ms there, or about 510 ms of real time at kSpeedup 5. Only a lower bound
    // is checked, so a slow machine cannot fail it.
    EXPECT_GE(platform::ticks_since(start), static_cast<uint32_t>(c.sent * 10));
  }
  EXPECT_EQ(reader_.beeps(), (std::vector<int>{2, 0, 30, 255}));
}

TEST_F(ReaderServices, CardPowerAndAutoPull) {
  EXPECT_EQ(turn_on(handle_), 0);
  EXPECT_TRUE(reader_.card_powered());
  EXPECT_EQ(turn_off(handle_), 0);
  EXPECT_FALSE(reader_.card_powered());
  EXPECT_EQ(auto_pull(handle_), 0);
  auto frames = reader_.received_frames();
  // One frame per call; the count holds because SetUp clears the frames that ic_init sent.
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_EQ(frames[2], command_frame(0xB8, {0x80, 0, 0, 0, 0}));
}

TEST_F(ReaderServices, StatusByteBecomesCardState) {
  struct Case {
    uint8_t status_byte;
    int16_t state;
  } cases[] = {{0, 0}, {2, 2}, {3, 3}, {4, 1}, {0xFF, 1}};
  // Status bytes 0, 2 and 3 pass through as they are, while 4 and 0xFF both come out as 1.
  // Presetting state to -1 shows that each call really stores a result.
  for (const auto& c : cases) {
    reader_.set_card_state(c.status_byte);
    int16_t state = -1;
    EXPECT_EQ(get_status0(handle_, &state), 0);
    EXPECT_EQ(state, c.state) << int(c.status_byte);
    state = -1;
    EXPECT_EQ(get_status(handle_, &state), 0);
    EXPECT_EQ(state, c.state) << int(c.status_byte);
  }
  // These two reply statuses count as an answer, not a failure: the call returns 0 and reports
  // state 0. The card state is set to 3 first, so the 0 cannot have come from an ordinary status
  // byte.
  for (uint8_t no_card : {0x86, 0x89}) {
    reader_.set_card_state(3);
    reader_.inject({.forced_status_replies = 1, .forced_status = no_card});
    int16_t state = -1;
    EXPECT_EQ(get_status0(handle_, &state), 0);
    EXPECT_EQ(state, 0);
  }
}

TEST_F(ReaderServices, GetStatusRetriesUpToThreeTimes) {
  reader_.set_card_state(2);
  int16_t state = -1;
  // Two refusals leave the third and last attempt to succeed.
  reader_.inject({.forced_status_replies = 2, .forced_status = 0x40});
  EXPECT_EQ(get_status(handle_, &state), 0);
  EXPECT_EQ(state, 2);

  // Three refusals use up all attempts, so the status comes back negated: 0x40 gives -64. They
  // also use up the injected faults, which lets the next step start with a single new one.
  reader_.inject({.forced_status_replies = 3, .forced_status = 0x40});
  EXPECT_EQ(get_status(handle_, &state), -64);
  reader_.inject({.forced_status_replies = 1, .forced_status = 0x40});
  EXPECT_EQ(get_status0(handle_, &state), -64);  // no retry

  reader_.clear_received_frames();
  reader_.inject({.bad_bcc_replies = 3});
  EXPECT_EQ(get_status_DPEx(handle_, 0, &state), -138);  // the last failure's code
  EXPECT_EQ(reader_.received_frames().size(), 3u);
}

TEST_F(ReaderServices, SlotFlagsFollowTheStatusBits) {
  reader_.set_card_state(0x0A);  // slots 1 and 3
  const int16_t expected[] = {0, 1, 0, 1, 0, 0};
  // Slot n reads bit n of the status byte: 0x0A is binary 1010, so slots 1 and 3 give 1 and the
  // others 0.
  for (int16_t slot = 0; slot < 6; ++slot) {
    int16_t flag = -1;
    EXPECT_EQ(get_status_DPEx(handle_, slot, &flag), 0);
    EXPECT_EQ(flag, expected[slot]) << slot;
  }
  int16_t flag = -1;
  EXPECT_EQ(get_status_DPEx(handle_, 0x0101, &flag), 0);  // only the low byte counts
  EXPECT_EQ(flag, 1);
}

TEST_F(ReaderServices, UserAreaMovesInPiecesOf144) {
  std::vector<uint8_t> pattern(384);
  // Byte values repeat only every 256 positions, so bytes 144 apart differ and a piece stored at
  // the wrong address would show up in the comparison.
  for (size_t i = 0; i < pattern.size(); ++i) pattern[i] = static_cast<uint8_t>(i * 7 + 3);
  ASSERT_EQ(swr_eeprom(handle_, 0, 384, pattern.data()), 0);
  EXPECT_EQ(reader_.eeprom(0, 384), pattern);
  auto writes = reader_.received_frames();
  ASSERT_EQ(writes.size(), 3u);
  const size_t lengths[] = {144, 144, 96};
  const uint16_t addresses[] = {0x0000, 0x0090, 0x0120};
  for (size_t k = 0; k < 3; ++k) {
    // The 10 extra bytes are the four-byte header, five addressing bytes and the BCC. The length
    // byte counts addressing and data, so 144 gives 149. The address travels high byte first: the
    // third piece starts at 288, sent as 0x01 0x20.
    EXPECT_EQ(writes[k].size(), lengths[k] + 10);
    EXPECT_EQ(writes[k][3], lengths[k] + 5);
    EXPECT_EQ(writes[k][7] << 8 | writes[k][8], addresses[k]);
  }

  reader_.clear_received_frames();
  std::vector<uint8_t> back(384, 0);
  ASSERT_EQ(srd_eeprom(handle_, 0, 384, back.data()), 0);
  EXPECT_EQ(back, pattern);
  auto reads = reader_.received_frames();
  ASSERT_EQ(reads.size(), 3u);
  EXPECT_EQ(reads[2], command_frame(0xB7, {0x80, 0, 0, 0x01, 0x20, 0x00, 96}));

  reader_.clear_received_frames();
  uint8_t tail[84];
  // 300 + 84 is exactly 384, so this read ends on the last byte of the area and fits in one piece.
  ASSERT_EQ(srd_eeprom(handle_, 300, 84, tail), 0);
  EXPECT_EQ(0, memcmp(tail, pattern.data() + 300, 84));
  EXPECT_EQ(reader_.received_frames(),
            std::vector<Bytes>{command_frame(0xB7, {0x80, 0, 0, 0x01, 0x2C, 0x00, 84})});
}

TEST_F(ReaderServices, UserAreaBoundsAreCheckedBeforeAnyTraffic) {
  struct Case {
    // An offset outside 0 to 383 gives -144; a count below 1, or one that runs past byte 384,
    // gives -143. So 383 + 1 just fits, and 383 + 2 does not.
    int16_t offset, count, result;
  } cases[] = {{383, 1, 0},     {383, 2, -143}, {384, 1, -144}, {-1, 1, -144},
               {0, 0, -143},    {0, -5, -143},  {0, 385, -143}, {200, 200, -143},
               {0, 32767, -143}};
  uint8_t buffer[400] = {};
  for (const auto& c : cases) {
    reader_.clear_received_frames();
    EXPECT_EQ(swr_eeprom(handle_, c.offset, c.count, buffer), c.result) << c.offset << "+" << c.count;
    EXPECT_EQ(srd_eeprom(handle_, c.offset, c.count, buffer), c.result) << c.offset << "+" << c.count;
    if (c.result != 0) {
      EXPECT_TRUE(reader_.received_frames().empty());
    }
  }
}

// Waits (in the test's thread) until the reader has received `n` frames.
void wait_for_frames(const corvil_sim::Reader& reader, size_t n) {
  // The loop ends only on the frame count, so use it where n frames are sure to arrive. Frames
  // from before the last clear do not count.
  while (reader.received_frames().size() < n) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

TEST_F(ReaderServices, FailingPieceEndsTheTransferKeepingEarlierPieces) {
  std::vector<uint8_t> data(384, 0xA5);
  // The second piece is refused: the fault lands while the first piece's
  // reply is held back (the library sends the second only after that reply).
  reader_.inject({.slow_replies = 1, .first_byte_delay_ms = 100});
  std::thread failer([&] {
    // The 100 ms delay is real time, 500 ms on the platform clock, so the first reply still beats
    // the 2000 ms limit while this thread swaps the fault.
    wait_for_frames(reader_, 1);
    reader_.inject({.forced_status_replies = 1, .forced_status = 0x91});
  });
  EXPECT_EQ(swr_eeprom(handle_, 0, 384, data.data()), -0x91);
  failer.join();
  EXPECT_EQ(reader_.received_frames().size(), 2u);  // no third piece
  EXPECT_EQ(reader_.eeprom(0, 144), std::vector<uint8_t>(144, 0xA5));
  // The other 240 bytes, 384 less the first 144, keep their initial zeros: the refused piece
  // stored nothing.
  EXPECT_EQ(reader_.eeprom(144, 240), std::vector<uint8_t>(240, 0x00));
}

TEST_F(ReaderServices, SerialNumberAndSecurityCodeAreWrittenAndReadBack) {
  const uint8_t serial[16] = {'S', 'N', '-', '0', '1', '2', '3', '4',
                              '5', '6', '7', '8', '9', 'A', 'B', 'C'};
  ASSERT_EQ(swr_snr(handle_, 16, serial), 0);
  uint8_t back[16] = {};
  ASSERT_EQ(srd_snr(handle_, 16, back), 0);
  EXPECT_EQ(0, memcmp(back, serial, 16));

  const uint8_t code[3] = {0x12, 0x34, 0x56};
  ASSERT_EQ(swr_dvsc(handle_, 3, code), 0);
  EXPECT_EQ(reader_.eeprom(0x182, 3), (Bytes{0x12, 0x34, 0x56}));
  EXPECT_EQ(cmp_dvsc(handle_, 3, code), 0);
  // Only the last byte differs, so a comparison that stopped early would wrongly pass.
  const uint8_t wrong[3] = {0x12, 0x34, 0x57};
  EXPECT_LT(cmp_dvsc(handle_, 3, wrong), 0);  // the reader's verdict, as -status

  // Lengths must match exactly, 16 for the serial number and 3 for the code; shorter and longer
  // ones are both refused.
  EXPECT_EQ(srd_snr(handle_, 15, back), -143);
  EXPECT_EQ(swr_snr(handle_, 17, back), -143);
  EXPECT_EQ(srd_dvsc(handle_, 4, back), -143);
  EXPECT_EQ(swr_dvsc(handle_, 2, back), -143);
  EXPECT_EQ(cmp_dvsc(handle_, 0, back), -143);
}

TEST_F(ReaderServices, ReadBackThatDiffersIsReported) {
  // The memory changes behind the library's back between its write and its
  // read-back: the write reply is held back while the test alters it.
  reader_.inject({.slow_replies = 1, .first_byte_delay_ms = 150});
  std::thread meddler([&] {
    wait_for_frames(reader_, 1);
    reader_.set_eeprom(0x181, {0x00});
  });
  // Mode 7 is stored as 0xFF, but the other thread has put 0x00 there before the read-back, and
  // the mismatch gives -129. The same call succeeds below once nothing interferes.
  EXPECT_EQ(setsc_md(handle_, 7), -129);
  meddler.join();
  EXPECT_EQ(setsc_md(handle_, 7), 0);
  EXPECT_EQ(reader_.eeprom(0x181, 1)[0], 0xFF);
  EXPECT_EQ(setsc_md(handle_, 0), 0);
  EXPECT_EQ(reader_.eeprom(0x181, 1)[0], 0x00);
}

TEST_F(ReaderServices, StoredValueArithmetic) {
  int32_t v = 0;
  ASSERT_EQ(val_set(handle_, 5), 0);
  EXPECT_EQ(reader_.eeprom(0x185, 4), (Bytes{5, 0, 0, 0}));
  // Taking 10 from 5 is refused with -135 and the stored 5 stays as it was, which the next read
  // confirms.
  EXPECT_EQ(val_dec(handle_, 10), -135);
  ASSERT_EQ(val_read(handle_, &v), 0);
  EXPECT_EQ(v, 5);
  // 5 + 300 is 305, or 0x0131, so the sum has to carry into the second stored byte.
  ASSERT_EQ(val_inc(handle_, 300), 0);
  ASSERT_EQ(val_read(handle_, &v), 0);
  EXPECT_EQ(v, 305);
  ASSERT_EQ(val_dec(handle_, 305), 0);
  ASSERT_EQ(val_read(handle_, &v), 0);
  EXPECT_EQ(v, 0);

  ASSERT_EQ(val_set(handle_, INT32_MAX), 0);
  ASSERT_EQ(val_inc(handle_, 1), 0);
  ASSERT_EQ(val_read(handle_, &v), 0);
  EXPECT_EQ(v, INT32_MIN);  // wraps around

  reader_.clear_received_frames();
  ASSERT_EQ(val_set(handle_, 0x01020304), 0);
  auto frames = reader_.received_frames();
  // Setting the value takes a write and then a four-byte read-back. The value goes low byte first,
  // although the address 0x0185 goes high byte first.
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0], command_frame(0xB6, {0x80, 0, 0, 0x01, 0x85, 0x04, 0x03, 0x02, 0x01}));
  EXPECT_EQ(frames[1], command_frame(0xB7, {0x80, 0, 0, 0x01, 0x85, 0x00, 0x04}));
}

TEST_F(ReaderServices, SetBaudWritesTheSpeedCodeOrParallelMode) {
  // A speed replaces the low four bits and keeps the high four: 0xF4 with 1200 becomes 0xF1. The
  // unlisted 14400 falls back to code 4, the one for 9600. Values 0 and 1 are not speeds: they
  // clear or set the high four bits and keep the speed code, so 0xF4 becomes 0x04 and 0x04 becomes
  // 0xF4.
  struct Case {
    uint8_t old_byte;
    uint32_t baud;
    uint8_t sent;
  } cases[] = {
      {0xF4, 1200, 0xF1},  {0x04, 115200, 0x09}, {0x04, 14400, 0x04},
      {0xF4, 0, 0x04},     {0x04, 1, 0xF4},      {0x04, 28800, 0x06},
  };
  for (const auto& c : cases) {
    reader_.set_eeprom(0x180, {c.old_byte});
    reader_.clear_received_frames();
    ASSERT_EQ(set_baud(handle_, c.baud), 0) << c.baud;
    auto frames = reader_.received_frames();
    // The old byte at 0x180 is read first, because the bits to be kept come from it; the new byte
    // then goes out in a 0xB1 command, not an EEPROM write.
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0], command_frame(0xB7, {0x80, 0, 0, 0x01, 0x80, 0x00, 0x01}));
    EXPECT_EQ(frames[1], command_frame(0xB1, {0x80, 0, 0, 0, 0, c.sent})) << c.baud;
    reader_.set_eeprom(0x180, {0x04});  // back to 9600 for the next case
  }
}

}  // namespace
}  // namespace corvil_test
