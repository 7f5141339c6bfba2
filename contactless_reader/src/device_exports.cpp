// The reader's own services: beeper, display, clock, configuration memory,
// I/O port, and the library version.
#include <algorithm>
#include <array>
#include <cstring>

#include "command_codes.h"
#include "display.h"
#include "ferrund.h"
#include "link.h"
#include "reader_memory.h"
#include "result_codes.h"

namespace ferrund {
namespace {

constexpr uint16_t kHighestMemoryOffset = FERRUND_MEMORY_SIZE - 1;
constexpr uint16_t kUserAreaEnd = FERRUND_USER_AREA_SIZE;
// Largest number of memory bytes carried by one command; longer transfers are split into pieces of
// this size.
constexpr size_t kMemoryChunk = 40;

constexpr size_t kClockBytes = 7;
// Each clock byte holds two decimal digits, the high nibble first.
constexpr size_t kClockDigits = 2 * kClockBytes;
constexpr int kBeepUnitMs = 10;

constexpr char kVersionText[] = "RF###DUVIRA-V4.01";

// The status text tells the display kinds apart; a reader that does not
// answer is treated as one with the eight-position display (the display
// command itself then reports the failure).
bool reader_has_four_digit_display(ReaderHandle handle) {
  std::array<unsigned char, kMaxReplyData> status{};
  // The result code is not looked at: a buffer left at zeros cannot match the model letters, which
  // selects the eight-position display.
  rf_get_status(handle, status.data());
  return has_four_digit_display(status.data());
}

StatusCode send_four_digit(ReaderHandle handle, uint8_t point, uint16_t value) {
  auto data = four_digit_data(point, value);
  if (!data) return kBadArgument;
  return exchange(handle, command::kDisplay, static_cast<uint8_t>(data->size()), data->data());
}

// `shortest` is the one difference between the callers: a read must ask for at least one byte, a
// write may have none.
bool memory_range_ok(uint16_t offset, uint16_t length, uint16_t shortest) {
  return offset <= kHighestMemoryOffset && length >= shortest && length <= FERRUND_MEMORY_SIZE;
}

bool user_area_range_ok(uint16_t offset, uint16_t length) {
  // The sum is taken in int, so it cannot wrap at 16 bits: offset 1 with length 65535 gives 65536
  // and is refused.
  return offset < kUserAreaEnd && length >= 1 && offset + length <= kUserAreaEnd;
}

}  // namespace
}  // namespace ferrund

using namespace ferrund;

extern "C" {

StatusCode rf_beep(ReaderHandle handle, uint16_t duration) {
  // The wait is kept in 16 signed bits; a longer beep would never end.
  if (duration > FERRUND_MAX_BEEP) return kBadArgument;
  const uint8_t data[2] = {static_cast<uint8_t>(duration & 0xFF),
                           static_cast<uint8_t>(duration >> 8)};
  // The send is separate from the receive so that the beep's duration can pass in between. If the
  // send fails, the function returns without waiting.
  StatusCode sent = send_frame(handle, command::kBeep, sizeof data, data);
  if (sent != kOk) return sent;
  // A duration of 50 waits 500 ms. The product has to fit in 16 signed bits: 3276 units give
  // 32760, but 3277 would turn negative.
  busy_wait(static_cast<int16_t>(duration * kBeepUnitMs));
  uint8_t scratch[kMaxReplyData];
  return receive_reply(handle, scratch, sizeof scratch);
}

// Each call first asks the reader for its status, so showing a number costs two commands. Values
// the chosen layout cannot hold are refused before the display command is sent.
StatusCode rf_disp(ReaderHandle handle, uint8_t point, uint16_t value) {
  if (reader_has_four_digit_display(handle)) return send_four_digit(handle, point, value);
  auto positions = eight_position_data(point, value);
  if (!positions) return kBadArgument;
  return exchange(handle, command::kDisplay, static_cast<uint8_t>(positions->size()),
                  positions->data());
}

StatusCode rf_disp8(ReaderHandle handle, uint16_t length, unsigned char* positions) {
  if (reader_has_four_digit_display(handle)) {
    // Takes the first four positions and strips their upper bits in the caller's buffer, so
    // `positions` must be writable and is changed after the call.
    PointAndValue shown = four_digit_from_positions(positions);
    return send_four_digit(handle, shown.point, shown.value);
  }
  if (length != kEightPositions) return kBadArgument;
  // The eight position bytes go to the reader as given, blanks and point flags included.
  return exchange(handle, command::kDisplay, kEightPositions, positions);
}

// The mode is a byte in the reader's configuration memory, not a command of its own. rf_setbright
// and rf_ctl_mode work the same way at other offsets.
StatusCode rf_disp_mode(ReaderHandle handle, uint8_t mode) {
  return write_memory_byte(handle, kDisplayModeOffset, mode);
}

StatusCode rf_setbright(ReaderHandle handle, uint8_t brightness) {
  return write_memory_byte(handle, kBrightnessOffset, brightness);
}

StatusCode rf_ctl_mode(ReaderHandle handle, uint8_t mode) {
  return write_memory_byte(handle, kControlModeOffset, mode);
}

StatusCode rf_settime(ReaderHandle handle, const unsigned char* clock) {
  return exchange(handle, command::kSetClock, kClockBytes, clock);
}

StatusCode rf_gettime(ReaderHandle handle, unsigned char* clock) {
  return exchange_fixed(handle, command::kReadClock, 0, nullptr, clock, kClockBytes);
}

StatusCode rf_settimehex(ReaderHandle handle, const char* text) {
  uint8_t clock[kClockBytes];
  for (size_t i = 0; i < kClockDigits; ++i) {
    // Stops at the first non-digit, so a short text's terminating zero ends
    // the scan before anything past it is read.
    if (text[i] < '0' || text[i] > '9') return kBadArgument;
    const uint8_t digit = static_cast<uint8_t>(text[i] - '0');
    // The even step assigns the whole byte, so the array needs no initial value, and the odd step
    // adds the low nibble: "25" gives 0x20, then 0x25. Characters after the fourteenth are
    // ignored.
    clock[i / 2] = (i % 2 == 0) ? static_cast<uint8_t>(digit << 4) : (clock[i / 2] | digit);
  }
  return rf_settime(handle, clock);
}

StatusCode rf_gettimehex(ReaderHandle handle, char* text) {
  uint8_t clock[kClockBytes] = {};
  StatusCode result = rf_gettime(handle, clock);
  if (result != kOk) return result;
  for (size_t i = 0; i < kClockBytes; ++i) {
    // The remainder keeps the output a digit even when a nibble is above 9: 0xB becomes '1'.
    // `text` is touched only after a successful read.
    text[2 * i] = static_cast<char>('0' + (clock[i] >> 4) % 10);
    text[2 * i + 1] = static_cast<char>('0' + (clock[i] & 0x0F) % 10);
  }
  return kOk;
}

StatusCode srd_alleeprom(ReaderHandle handle, uint16_t offset, uint16_t length,
                         unsigned char* out) {
  if (!memory_range_ok(offset, length, 1)) return kBadArgument;
  for (size_t done = 0; done < length; done += kMemoryChunk) {
    const size_t count = std::min(kMemoryChunk, length - done);
    const uint16_t at = static_cast<uint16_t>(offset + done);
    const uint8_t data[3] = {offset_low(at), offset_high(at), static_cast<uint8_t>(count)};
    StatusCode result =
        exchange_fixed(handle, command::kMemoryRead, sizeof data, data, out + done, count);
    if (result != kOk) return result;
  }
  return kOk;
}

StatusCode swr_alleeprom(ReaderHandle handle, uint16_t offset, uint16_t length,
                         const unsigned char* data) {
  if (!memory_range_ok(offset, length, 0)) return kBadArgument;
  size_t done = 0;
  // The test comes last so that a length of 0 still sends one write command, with a count of 0.
  do {
    const size_t count = std::min(kMemoryChunk, length - done);
    const uint16_t at = static_cast<uint16_t>(offset + done);
    uint8_t chunk[3 + kMemoryChunk] = {offset_low(at), offset_high(at),
                                       static_cast<uint8_t>(count)};
    // Skipped for an empty write, which lets `data` be null in that case.
    if (count > 0) std::memcpy(chunk + 3, data + done, count);
    StatusCode result =
        exchange(handle, command::kMemoryWrite, static_cast<uint8_t>(3 + count), chunk);
    // Pieces written before a failure stay in the reader's memory; nothing is rolled back.
    if (result != kOk) return result;
    done += count;
  } while (done < length);
  return kOk;
}

StatusCode rf_srd_eeprom(ReaderHandle handle, uint16_t offset, uint16_t length,
                         unsigned char* out) {
  // The narrower user-area check comes first, then the full-memory function does the transfer in
  // pieces.
  if (!user_area_range_ok(offset, length)) return kBadArgument;
  return srd_alleeprom(handle, offset, length, out);
}

StatusCode rf_swr_eeprom(ReaderHandle handle, uint16_t offset, uint16_t length,
                         const unsigned char* data) {
  if (!user_area_range_ok(offset, length)) return kBadArgument;
  return swr_alleeprom(handle, offset, length, data);
}

// `length` must match the serial number's size exactly; it does not select a part. The call goes
// straight to srd_alleeprom, so the user-area limit does not apply.
StatusCode rf_srd_snr(ReaderHandle handle, uint16_t length, unsigned char* out) {
  if (length != FERRUND_SERIAL_NUMBER_SIZE) return kBadArgument;
  return srd_alleeprom(handle, kSerialNumberOffset, FERRUND_SERIAL_NUMBER_SIZE, out);
}

StatusCode rf_swr_snr(ReaderHandle handle, uint16_t length, const unsigned char* data) {
  if (length != FERRUND_SERIAL_NUMBER_SIZE) return kBadArgument;
  return swr_alleeprom(handle, kSerialNumberOffset, FERRUND_SERIAL_NUMBER_SIZE, data);
}

StatusCode rf_setport(ReaderHandle handle, uint8_t value) {
  return exchange(handle, command::kSetPort, 1, &value);
}

StatusCode rf_getport(ReaderHandle handle, unsigned char* value) {
  return exchange_fixed(handle, command::kGetPort, 0, nullptr, value, 1);
}

StatusCode ferrund_lib_ver(ReaderHandle, char* out) {
  std::memcpy(out, kVersionText, sizeof kVersionText);  // text and its terminating zero
  out[sizeof kVersionText] = '\0';
  return kOk;
}

// The plain name is shared with the contact library; a host holding both
// reaches this one through ferrund_lib_ver.
StatusCode lib_ver(ReaderHandle handle, char* out) {
  return ferrund_lib_ver(handle, out);
}

}  // extern "C"
