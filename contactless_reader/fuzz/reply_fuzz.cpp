// Fuzz target for everything Ferrund does with bytes a reader sends back:
// reply framing (STX, DLE stuffing, the closing DLE and the byte after it),
// the three check modes, the length byte, NAK and re-reading, the stray-byte
// results, and the exports that copy reply data into caller buffers.
//
// The reader is an in-process serial port registered under a handle the
// same way rf_init registers a real one, so the calls go through the
// exported functions. Its reads play the fuzz input and end as a time-out
// does when the input is used up; nothing waits in real time.
//
// Input layout:
//   byte 0  bits 0-1: the check mode of library and reader (XOR, CRC-16,
//           CRC-8, CRC-8); bit 2: raw line, where the go-ahead and the
//           receipt of each command come from the input too (otherwise the
//           port answers them itself, so the input is all reply bytes)
//   byte 1  the exported call (or, for the last value, all of them in turn)
//   bytes 2-3  the call's argument (memory offset and length, a mode, ...)
//   the rest   the bytes the reader sends
//
// Every caller buffer has exactly the size ferrund.h documents, with guard
// bytes on both sides, checked after each call; a write past the documented
// size shows even where AddressSanitizer cannot see it. A call that reports
// success must have answered its last reply with the receipt; a failed call
// leaves its buffer as it was (rf_get_status: past the 11 bytes it clears).
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "ferrund.h"
#include "frame_codec.h"
#include "link_state.h"
#include "platform/clock.h"
#include "platform/serial_port.h"
#include "player_port.h"
#include "reader_ports.h"

namespace {

using namespace ferrund;
using ferrund_fuzz::Guarded;
using ferrund_fuzz::PlayerPort;

constexpr uint8_t kModes[4] = {kCheckXor, kCheckCrc16, kCheckCrc8, kCheckCrc8};

struct Call {
  ReaderHandle handle;
  PlayerPort* port;
  uint16_t arg;
};

void expect_result(const Call& call, StatusCode result) {
  const bool known = result == FERRUND_OK || result == FERRUND_E_NO_LINK ||
                     result == FERRUND_E_SHORT_REPLY || result == FERRUND_E_ARGUMENT ||
                     (result >= 1 && result <= 255);
  if (!known) std::abort();
  // Success needs a reply whose check verified, answered with the receipt.
  if (result == FERRUND_OK && call.port->last_written() != kReceipt) std::abort();
}

// A call that reads one reply into `buffer`: untouched unless it succeeded.
void expect_read(const Call& call, StatusCode result, const Guarded& buffer) {
  expect_result(call, result);
  buffer.check();
  if (result != FERRUND_OK) buffer.check_untouched();
}

void get_status(const Call& call) {
  Guarded text(FERRUND_MAX_REPLY_DATA);
  const StatusCode result = rf_get_status(call.handle, text.area());
  expect_result(call, result);
  text.check();
  if (result != FERRUND_OK) text.check_untouched(11);
}

void get_time(const Call& call) {
  Guarded clock(7);
  expect_read(call, rf_gettime(call.handle, clock.area()), clock);
}

void get_time_text(const Call& call) {
  Guarded text(14);
  const StatusCode result = rf_gettimehex(call.handle, text.text());
  expect_read(call, result, text);
  if (result == FERRUND_OK) {
    for (size_t i = 0; i < 14; ++i) {
      if (text.text()[i] < '0' || text.text()[i] > '9') std::abort();
    }
  }
}

void get_port(const Call& call) {
  Guarded value(1);
  expect_read(call, rf_getport(call.handle, value.area()), value);
}

void read_memory(const Call& call) {
  const uint16_t offset = call.arg & 0x1FF;
  const uint16_t length = static_cast<uint16_t>(1 + ((call.arg >> 9) * 37 + offset) % 512);
  Guarded out(length);
  expect_result(call, srd_alleeprom(call.handle, offset, length, out.area()));
  out.check();
}

void read_user_area(const Call& call) {
  const uint16_t offset = call.arg % FERRUND_USER_AREA_SIZE;
  const uint16_t room = static_cast<uint16_t>(FERRUND_USER_AREA_SIZE - offset);
  const uint16_t length = static_cast<uint16_t>(1 + (call.arg >> 7) % room);
  Guarded out(length);
  expect_result(call, rf_srd_eeprom(call.handle, offset, length, out.area()));
  out.check();
}

void read_serial_number(const Call& call) {
  Guarded out(FERRUND_SERIAL_NUMBER_SIZE);
  expect_result(call, rf_srd_snr(call.handle, FERRUND_SERIAL_NUMBER_SIZE, out.area()));
  out.check();
}

void switch_mode(const Call& call) {
  const uint8_t mode = kModes[call.arg & 3];
  const uint8_t before = link_state().check_mode;
  const StatusCode result = rf_comm_check(call.handle, mode);
  expect_result(call, result);
  // The library follows only a confirmed switch.
  if (link_state().check_mode != (result == FERRUND_OK ? mode : before)) std::abort();
}

void display(const Call& call) {
  // Two exchanges: the status text tells the display kind.
  expect_result(call, rf_disp(call.handle, call.arg % 5, call.arg % 10000));
}

void display_positions(const Call& call) {
  Guarded positions(8);
  for (size_t i = 0; i < 8; ++i) positions.area()[i] = static_cast<uint8_t>(call.arg >> i);
  expect_result(call, rf_disp8(call.handle, 8, positions.area()));
  positions.check();
}

void beep(const Call& call) {
  // No beep time: the wait between command and reply would be real.
  expect_result(call, rf_beep(call.handle, 0));
}

void write_memory(const Call& call) {
  const uint16_t offset = call.arg & 0x1FF;
  const uint16_t length = static_cast<uint16_t>(((call.arg >> 9) * 37 + offset) % 513);
  std::vector<uint8_t> data(length, 0x10);
  expect_result(call, swr_alleeprom(call.handle, offset, length, data.data()));
}

void set_clock(const Call& call) {
  expect_result(call, rf_settimehex(call.handle, "20261215064500"));
}

void memory_bytes(const Call& call) {
  const uint8_t value = static_cast<uint8_t>(call.arg);
  switch ((call.arg >> 8) % 5) {
    case 0:
      expect_result(call, rf_setport(call.handle, value));
      break;
    case 1:
      expect_result(call, rf_set_485(call.handle, value));
      break;
    case 2:
      expect_result(call, rf_disp_mode(call.handle, value));
      break;
    case 3:
      expect_result(call, rf_setbright(call.handle, value));
      break;
    default:
      expect_result(call, rf_ctl_mode(call.handle, value));
      break;
  }
}

using Scenario = void (*)(const Call&);
constexpr Scenario kScenarios[] = {
    get_status,     get_time,           get_time_text, get_port,    read_memory,
    read_user_area, read_serial_number, switch_mode,   display,     display_positions,
    beep,           write_memory,       set_clock,     memory_bytes};
constexpr size_t kScenarioCount = sizeof kScenarios / sizeof kScenarios[0];

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static platform::ScaledClock instant(1000000);
  platform::ScopedClock use(instant);
  if (size < 4) return 0;
  const uint8_t mode = kModes[data[0] & 3];
  const bool raw = (data[0] & 4) != 0;
  const uint8_t pick = data[1];
  const uint16_t arg = static_cast<uint16_t>(data[2] | data[3] << 8);

  link_state() = LinkState{};
  link_state().check_mode = mode;
  auto port = std::make_unique<PlayerPort>(data + 4, size - 4, raw);
  PlayerPort* player = port.get();
  const Call call{register_port(std::move(port)), player, arg};
  if (pick % (kScenarioCount + 1) == kScenarioCount) {
    for (Scenario scenario : kScenarios) scenario(call);
  } else {
    kScenarios[pick % (kScenarioCount + 1)](call);
  }
  close_port(call.handle);
  return 0;
}
