// The reader's device services against the simulated reader.
#include <chrono>
#include <cstring>
#include <random>
#include <string>

#include "reader_fixture.h"

namespace ferrund_test {
namespace {

constexpr uint8_t kCommandDisplay = 0x35;
constexpr uint8_t kCommandMemoryRead = 0x37;
constexpr uint8_t kCommandMemoryWrite = 0x38;

// Same tests' base as ReaderTest, but the simulated reader has the four-digit display, for which
// the library sends a different data layout.
class FourDigitReaderTest : public ReaderTest {
 protected:
  FourDigitReaderTest() : ReaderTest(DisplayModel::four_digit) {}
};

// The display command's data, the status query before it skipped.
std::vector<Bytes> display_commands(const std::vector<contactless_sim::ReceivedFrame>& frames) {
  std::vector<Bytes> sent;
  for (const auto& f : frames) {
    if (f.command() == kCommandDisplay) sent.push_back(f.data());
  }
  return sent;
}

// One rf_disp call with the status it must return and the data bytes the reader must receive.
struct DisplayCase {
  uint8_t point;
  uint16_t value;
  StatusCode result;
  Bytes sent;  // empty: nothing sent
};

void expect_display_cases(ReaderSimulator& sim, ReaderHandle handle,
                          const std::vector<DisplayCase>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE("point " + std::to_string(c.point) + " value " + std::to_string(c.value));
    // Frames pile up in the simulator, so they are cleared for each case; otherwise a refused call
    // would appear to have sent the previous case's command.
    sim.clear_frames();
    EXPECT_EQ(rf_disp(handle, c.point, c.value), c.result);
    auto sent = display_commands(sim.frames());
    if (c.sent.empty()) {
      EXPECT_TRUE(sent.empty());
    } else {
      // A failed assertion here leaves only this helper, so the remaining cases are skipped but
      // the calling test goes on.
      ASSERT_EQ(sent.size(), 1u);
      EXPECT_EQ(sent[0], c.sent);
    }
  }
}

// Each position takes one byte: 0x0F is blank and 0x80 adds the point. With point 2, the digit 3
// of 1234 is second from the right and becomes 0x83.
TEST_F(ReaderTest, DisplayOnAnEightPositionReader) {
  open_reader();
  expect_display_cases(*sim_, handle_,
                       {{2, 1234, FERRUND_OK, {0x0F, 0x0F, 0x0F, 0x0F, 0x01, 0x02, 0x83, 0x04}},
                        {0, 5, FERRUND_OK, {0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x05}},
                        {5, 1, FERRUND_E_ARGUMENT, {}},
                        {0, 10000, FERRUND_E_ARGUMENT, {}}});
  // The last two cases were refused, so the display still shows the 5 from the second one.
  EXPECT_EQ(sim_->display_text(), "       5");

  Bytes positions{0x0F, 0x0F, 0x0F, 0x01, 0x02, 0x83, 0x04, 0x05};
  ASSERT_EQ(rf_disp8(handle_, 8, positions.data()), FERRUND_OK);
  EXPECT_EQ(sim_->display_data(), positions) << "sent unchanged";
  EXPECT_EQ(rf_disp8(handle_, 7, positions.data()), FERRUND_E_ARGUMENT);
}

// Here the data is a point mask followed by two bytes of packed digits: point 2 gives 1 << 1 =
// 0x02, and 1234 becomes 0x12 0x34.
TEST_F(FourDigitReaderTest, DisplayOnAFourDigitReader) {
  open_reader();
  expect_display_cases(*sim_, handle_,
                       {{2, 1234, FERRUND_OK, {0x02, 0x12, 0x34}},
                        {0, 10000, FERRUND_E_ARGUMENT, {}},
                        {5, 1, FERRUND_E_ARGUMENT, {}}});
  EXPECT_EQ(sim_->display_text(), "123.4") << "point 2 lights the tens digit's point";

  // The flag 0x80 sits on the second position from the left, which is point 3 counted from the
  // right, so the mask sent is 1 << 2 = 0x04. The array is not const for the library: it clears
  // the flag in place, and a caller reusing the array would lose the point.
  Bytes positions{0x01, 0x82, 0x03, 0x04};
  sim_->clear_frames();
  ASSERT_EQ(rf_disp8(handle_, 3, positions.data()), FERRUND_OK) << "length is not examined";
  EXPECT_EQ(display_commands(frames()), std::vector<Bytes>{(Bytes{0x04, 0x12, 0x34})});
  EXPECT_EQ(positions, (Bytes{0x01, 0x02, 0x03, 0x04})) << "masked in the caller's array";
}

TEST_F(ReaderTest, MemoryReadsAndWritesGoInChunksOfForty) {
  open_reader();
  Bytes pattern(512);
  std::mt19937 random(3);
  // About a third of the bytes are 0x10, so that value also turns up several times in a row within
  // a chunk.
  for (auto& b : pattern) b = static_cast<uint8_t>(random() % 3 == 0 ? 0x10 : random());
  ASSERT_EQ(swr_alleeprom(handle_, 0, 512, pattern.data()), FERRUND_OK);
  EXPECT_EQ(frames().size(), 13u);  // 12 x 40 + 32
  auto memory = sim_->memory();
  EXPECT_EQ(Bytes(memory.begin(), memory.end()), pattern);

  sim_->clear_frames();
  // The extra byte at the end shows whether the last, shorter chunk writes beyond the 100 bytes
  // asked for.
  Bytes out(100 + 1, 0xEE);
  ASSERT_EQ(srd_alleeprom(handle_, 0x10, 100, out.data()), FERRUND_OK);
  std::vector<Bytes> requests;
  for (const auto& f : frames()) {
    EXPECT_EQ(f.command(), kCommandMemoryRead);
    requests.push_back(f.data());
  }
  // Each request holds the address, low byte first, then the count. From 0x10 the chunks start at
  // 0x10, 0x38 and 0x60, and the last takes the remaining 100 - 80 = 20 bytes.
  EXPECT_EQ(requests, (std::vector<Bytes>{{0x10, 0x00, 40}, {0x38, 0x00, 40}, {0x60, 0x00, 20}}));
  EXPECT_EQ(Bytes(out.begin(), out.begin() + 100),
            Bytes(pattern.begin() + 0x10, pattern.begin() + 0x10 + 100));
  EXPECT_EQ(out[100], 0xEE);

  // A write of length zero is accepted and still sends one frame with count 0, and the data
  // pointer may then be null. Reads of length zero are refused instead.
  sim_->clear_frames();
  ASSERT_EQ(swr_alleeprom(handle_, 0x1F0, 0, nullptr), FERRUND_OK);
  ASSERT_EQ(frames().size(), 1u);
  EXPECT_EQ(frames()[0].command(), kCommandMemoryWrite);
  EXPECT_EQ(frames()[0].data(), (Bytes{0xF0, 0x01, 0x00}));
}

TEST_F(ReaderTest, FailingChunkStopsTheTransferAndKeepsEarlierChunks) {
  open_reader();
  sim_->set_memory(0, Bytes(120, 0x42));
  // Faults are used up one per command. The default one lets the first chunk through, so the
  // refusal meets the second.
  sim_->queue_fault(CommandFault{});
  CommandFault refused;
  refused.status = 0x33;
  sim_->queue_fault(refused);
  Bytes out(120, 0xEE);
  // The caller gets the reader's own status, not a library error code. The third chunk is never
  // requested, and the buffer keeps 40 bytes read and 80 untouched.
  EXPECT_EQ(srd_alleeprom(handle_, 0, 120, out.data()), 0x33);
  EXPECT_EQ(frames().size(), 2u);
  EXPECT_EQ(Bytes(out.begin(), out.begin() + 40), Bytes(40, 0x42));
  EXPECT_EQ(Bytes(out.begin() + 40, out.end()), Bytes(80, 0xEE));
}

TEST_F(ReaderTest, MemoryArgumentsOutOfRangeSendNothing) {
  open_reader();
  Bytes buffer(600, 0);
  struct Case {
    const char* call;
    StatusCode result;
  };
  // The calls run while this array is being filled, so by the time the loop starts all of them
  // have been made and a single look at the frames covers them.
  const Case cases[] = {
      {"srd_alleeprom 0x200", srd_alleeprom(handle_, 0x200, 1, buffer.data())},
      {"srd_alleeprom length 0", srd_alleeprom(handle_, 0, 0, buffer.data())},
      {"srd_alleeprom length 513", srd_alleeprom(handle_, 0, 513, buffer.data())},
      {"swr_alleeprom 0x200", swr_alleeprom(handle_, 0x200, 0, buffer.data())},
      {"swr_alleeprom length 513", swr_alleeprom(handle_, 0, 513, buffer.data())},
      {"rf_swr_eeprom past the user area", rf_swr_eeprom(handle_, 0x170, 0x20, buffer.data())},
      {"rf_srd_eeprom 0x180", rf_srd_eeprom(handle_, 0x180, 1, buffer.data())},
      {"rf_srd_eeprom length 0", rf_srd_eeprom(handle_, 0, 0, buffer.data())},
      {"rf_swr_eeprom length 0", rf_swr_eeprom(handle_, 0, 0, buffer.data())},
      {"rf_srd_snr 15", rf_srd_snr(handle_, 15, buffer.data())},
      {"rf_swr_snr 17", rf_swr_snr(handle_, 17, buffer.data())},
  };
  for (const auto& c : cases) EXPECT_EQ(c.result, FERRUND_E_ARGUMENT) << c.call;
  EXPECT_TRUE(frames().empty());

  // These are the last ranges that fit: 0x17F + 1 and 0x100 + 0x80 both end exactly at 0x180. The
  // refused write above would have ended at 0x190.
  EXPECT_EQ(rf_srd_eeprom(handle_, 0x17F, 1, buffer.data()), FERRUND_OK);
  EXPECT_EQ(rf_swr_eeprom(handle_, 0x100, 0x80, buffer.data()), FERRUND_OK);
}

TEST_F(ReaderTest, ConfigurationBytesAndSerialNumber) {
  open_reader();
  ASSERT_EQ(rf_disp_mode(handle_, 0x11), FERRUND_OK);
  ASSERT_EQ(rf_setbright(handle_, 0x22), FERRUND_OK);
  ASSERT_EQ(rf_ctl_mode(handle_, 0x33), FERRUND_OK);
  auto memory = sim_->memory();
  // The three settings are single bytes at 0x188, 0x189 and 0x18A, beyond the 0x180 limit of
  // rf_swr_eeprom but within reach of swr_alleeprom.
  EXPECT_EQ(Bytes(memory.begin() + 0x188, memory.begin() + 0x18B), (Bytes{0x11, 0x22, 0x33}));

  // The serial number is 16 raw bytes without a terminator, so the text comparison passes the
  // length explicitly.
  uint8_t serial[17];
  serial[16] = 0xEE;
  ASSERT_EQ(rf_srd_snr(handle_, 16, serial), FERRUND_OK);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(serial), 16), "SIM-RF-000000001");
  EXPECT_EQ(serial[16], 0xEE);
  const Bytes fresh{'N', 'E', 'W', 0x10, 0x10, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
  ASSERT_EQ(rf_swr_snr(handle_, 16, fresh.data()), FERRUND_OK);
  ASSERT_EQ(rf_srd_snr(handle_, 16, serial), FERRUND_OK);
  EXPECT_EQ(Bytes(serial, serial + 16), fresh);
}

// The clock is seven bytes with two decimal digits in each, high nibble first, so the text form is
// exactly 14 digits.
TEST_F(ReaderTest, ClockAsBytesAndAsDigitText) {
  open_reader();
  ASSERT_EQ(rf_settimehex(handle_, "20261215063059"), FERRUND_OK);
  auto clock = sim_->clock();
  EXPECT_EQ(Bytes(clock.begin(), clock.end()), (Bytes{0x20, 0x26, 0x12, 0x15, 0x06, 0x30, 0x59}));

  char text[15];
  text[14] = '#';
  ASSERT_EQ(rf_gettimehex(handle_, text), FERRUND_OK);
  EXPECT_EQ(std::string(text, 14), "20261215063059");
  EXPECT_EQ(text[14], '#') << "no terminating zero is written";

  // Nibbles above 9 come out modulo 10.
  sim_->set_clock({0xAB, 0xFF, 0x00, 0x10, 0x99, 0xC0, 0x0D});
  // For example 0xAB gives 10 % 10 and 11 % 10, so "01", and 0xFF gives "55". A clock holding
  // invalid digits therefore still reads as plausible text, with status OK.
  ASSERT_EQ(rf_gettimehex(handle_, text), FERRUND_OK);
  EXPECT_EQ(std::string(text, 14), "01550010992003");

  sim_->clear_frames();
  // Both a non-digit in the last place and a text that is too short are caught before anything is
  // sent, so the clock can't be left half set.
  EXPECT_EQ(rf_settimehex(handle_, "2026121506305X"), FERRUND_E_ARGUMENT);
  EXPECT_EQ(rf_settimehex(handle_, "2026"), FERRUND_E_ARGUMENT);
  EXPECT_TRUE(frames().empty());

  uint8_t raw[8];
  raw[7] = 0xEE;
  // The raw calls pass the seven bytes through without checking or converting digits.
  const uint8_t set[7] = {1, 2, 3, 4, 5, 6, 7};
  ASSERT_EQ(rf_settime(handle_, set), FERRUND_OK);
  ASSERT_EQ(rf_gettime(handle_, raw), FERRUND_OK);
  EXPECT_EQ(Bytes(raw, raw + 8), (Bytes{1, 2, 3, 4, 5, 6, 7, 0xEE}));
}

TEST_F(ReaderTest, PortByte) {
  open_reader();
  ASSERT_EQ(rf_setport(handle_, 0xA5), FERRUND_OK);
  EXPECT_EQ(sim_->port_byte(), 0xA5);
  // The byte is changed behind the library's back, so rf_getport has to ask the reader and can't
  // return the value last set.
  sim_->set_port_byte(0x3C);
  uint8_t value = 0;
  ASSERT_EQ(rf_getport(handle_, &value), FERRUND_OK);
  EXPECT_EQ(value, 0x3C);
}

TEST_F(FastClockReaderTest, BeepHoldsTheCallerForItsDuration) {
  open_reader();
  // A beep of 10 must keep the caller for at least 100 ticks. Only the lower bound is checked,
  // since scheduling can make the wait longer.
  const uint32_t start = platform::tick_ms();
  ASSERT_EQ(rf_beep(handle_, 10), FERRUND_OK);
  EXPECT_GE(platform::ticks_since(start), 100u);
  EXPECT_EQ(sim_->beeps(), std::vector<uint16_t>{10});

  sim_->clear_frames();
  EXPECT_EQ(rf_beep(handle_, FERRUND_MAX_BEEP + 1), FERRUND_E_ARGUMENT);
  EXPECT_EQ(rf_beep(handle_, 0xFFFF), FERRUND_E_ARGUMENT);
  EXPECT_TRUE(frames().empty());
}

// The handle is not looked up: zero, negative and very large values give the same text and status
// as a plausible one.
TEST(LibraryVersion, TextAndTwoZerosWhateverTheHandle) {
  for (ReaderHandle handle : {0x40, 0, -1, INT32_MAX}) {
    SCOPED_TRACE(handle);
    char out[21];
    std::memset(out, '#', sizeof out);
    EXPECT_EQ(lib_ver(handle, out), FERRUND_OK);
    EXPECT_EQ(std::string(out), "RF###DUVIRA-V4.01");
    // The text has 17 characters, so its terminator is at index 17 and the second zero at 18. The
    // caller's buffer needs 19 bytes.
    EXPECT_EQ(out[18], '\0');
    EXPECT_EQ(out[19], '#');
  }
}

}  // namespace
}  // namespace ferrund_test
