// Services of the reader itself: version, buzzer, card power, status, its
// EEPROM (user area, configuration, mode byte, device security code, stored
// value, serial number) and its serial speed. Every command goes to the
// reader channel 0x80.
#include <algorithm>
#include <cstring>

#include "corvil.h"
#include "export_shapes.h"
#include "link.h"
#include "link_state.h"
#include "platform/clock.h"
#include "reader_commands.h"
#include "reader_eeprom.h"
#include "reader_open.h"

namespace corvil {
namespace {

// Reply statuses that mean "no card" to a status request.
constexpr uint8_t kStatusNoCard1 = 0x86;
constexpr uint8_t kStatusNoCard2 = 0x89;
constexpr int kStatusAttempts = 3;

// Sends a command that carries nothing but the addressing block, with selectors and address zero;
// a refusal by the reader comes back as the negated status.
Status simple_command(int32_t handle, uint8_t code) {
  if (!reader_open()) return kNoReader;
  CommandFrame frame(code, {kReaderChannel, 0, 0, 0, 0});
  ServiceReply reply;
  return transact(handle, frame, reply);
}

// One status exchange. On success `status_byte` holds the reader's card
// status byte; a "no card" reply reads as `no_card`.
struct StatusAnswer {
  Status result;
  bool no_card;
  uint8_t status_byte;
};
// Uses transact_raw because the status has to be looked at before it becomes an error: 0x86 and
// 0x89 are good answers here. A good reply without data counts as status byte 0.
StatusAnswer ask_status(int32_t handle) {
  CommandFrame frame(kReadStatus, {kReaderChannel, 0, 0, 0, 0});
  ServiceReply reply;
  Status s = transact_raw(handle, frame, reply);
  if (s != kOk) return {s, false, 0};
  uint8_t st = reply.status();
  if (st == kStatusNoCard1 || st == kStatusNoCard2) return {kOk, true, 0};
  if (st != 0) return {from_reader_status(st), false, 0};
  return {kOk, false, reply.data_length() > 0 ? reply.data()[0] : uint8_t{0}};
}

// Only failed exchanges are repeated; "no card" is kOk and ends the loop at once. After three
// failures the last error is returned.
StatusAnswer ask_status_with_retries(int32_t handle) {
  StatusAnswer a{};
  for (int attempt = 0; attempt < kStatusAttempts; ++attempt) {
    a = ask_status(handle);
    if (a.result == kOk) break;
  }
  return a;
}

// Status bytes 0 to 3 pass unchanged and larger ones become 1, so 0x02 gives 2 and 0x10 gives 1.
int16_t card_state_of(const StatusAnswer& a) {
  if (a.no_card) return 0;
  return a.status_byte <= 3 ? a.status_byte : 1;
}

// A fixed-size field of the reader's memory; `count` must be its size.
Status read_field(int32_t handle, const ReaderField& field, int16_t count, uint8_t* out) {
  if (!reader_open()) return kNoReader;
  // A different count is refused, not cut, because the field is moved whole and `out` must hold
  // all of it.
  if (count != field.size) return kBadLength;
  return read_reader_eeprom(handle, field.address, out, static_cast<size_t>(field.size));
}

Status write_field(int32_t handle, const ReaderField& field, int16_t count, const uint8_t* data) {
  if (!reader_open()) return kNoReader;
  if (count != field.size) return kBadLength;
  return write_and_verify(handle, field.address, data, static_cast<size_t>(field.size));
}

}  // namespace

// The size is checked before the write, so that `back` cannot overflow and a refused call changes
// nothing. An error after the write, or kReadBackDiffers, means the memory may already have
// changed.
Status write_and_verify(int32_t handle, uint16_t address, const uint8_t* data, size_t count) {
  if (count > kMaxVerifiedBytes) return kBadLength;
  if (Status s = write_reader_eeprom(handle, address, data, count); s != kOk) return s;
  uint8_t back[kMaxVerifiedBytes] = {};
  if (Status s = read_reader_eeprom(handle, address, back, count); s != kOk) return s;
  return std::memcmp(back, data, count) == 0 ? kOk : kReadBackDiffers;
}

}  // namespace corvil

using namespace corvil;

extern "C" {

// `text` must hold `length` bytes and gets no terminator; a shorter reply leaves its tail
// untouched, and a failure leaves all of it untouched.
CORVIL_API int16_t CORVIL_CALL srd_ver(int32_t handle, int16_t length, unsigned char* text) {
  if (!reader_open()) return kNoReader;
  if (length != 10 && length != 18) return kBadLength;
  CommandFrame frame(kReadVersion, {kReaderChannel, 0, 0, 0, 0, 0, static_cast<uint8_t>(length)});
  ServiceReply reply;
  if (Status s = transact(handle, frame, reply); s != kOk) return s;
  std::memcpy(text, reply.data(),
              std::min<size_t>(static_cast<size_t>(length), reply.data_length()));
  if (std::memcmp(text, "RDSPC", 5) == 0) link().ext_reader = true;
  return kOk;
}

CORVIL_API int16_t CORVIL_CALL corvil_lib_ver(char* text) {
  static constexpr char kVersion[] = "RDP###DUVIRA-V1.00A";
  std::memcpy(text, kVersion, sizeof kVersion);
  return kOk;
}

// The plain name is shared with the contactless library; a host holding both
// reaches this one through corvil_lib_ver.
CORVIL_API int16_t CORVIL_CALL lib_ver(char* text) {
  return corvil_lib_ver(text);
}

CORVIL_API int16_t CORVIL_CALL dv_beep(int32_t handle, int16_t time) {
  if (!reader_open()) return kNoReader;
  // The wait below makes the unit 10 ms: 5 stands for 50 ms and 255, the longest, for 2.55 s.
  const uint8_t t = time < 0 ? 2 : time > 255 ? 255 : static_cast<uint8_t>(time);
  CommandFrame frame(kBeep, {kReaderChannel, 0, 0, 0, 0, 0, t});
  // Sending and receiving are split so that the wait falls between them; otherwise the reply's own
  // time limit would have to cover the beep as well.
  if (Status s = send_cmd(handle, frame.data(), frame.size()); s != kOk) return s;
  // The reader answers once the beep is over.
  wait_ms(t * 10);
  ServiceReply reply;
  if (Status s = recv_reply(handle, reply); s != kOk) return s;
  return reply.status() == 0 ? kOk : from_reader_status(reply.status());
}

CORVIL_API int16_t CORVIL_CALL turn_on(int32_t handle) {
  return simple_command(handle, kPowerOn);
}
CORVIL_API int16_t CORVIL_CALL turn_off(int32_t handle) {
  return simple_command(handle, kPowerOff);
}
CORVIL_API int16_t CORVIL_CALL auto_pull(int32_t handle) {
  return simple_command(handle, kAutoPull);
}

// One attempt only, which keeps the openers' speed searches short; on failure `*state` is left
// alone.
CORVIL_API int16_t CORVIL_CALL get_status0(int32_t handle, int16_t* state) {
  if (!reader_open()) return kNoReader;
  StatusAnswer a = ask_status(handle);
  if (a.result != kOk) return a.result;
  *state = card_state_of(a);
  return kOk;
}

CORVIL_API int16_t CORVIL_CALL get_status(int32_t handle, int16_t* state) {
  if (!reader_open()) return kNoReader;
  StatusAnswer a = ask_status_with_retries(handle);
  if (a.result != kOk) return a.result;
  *state = card_state_of(a);
  return kOk;
}

CORVIL_API int16_t CORVIL_CALL get_status_DPEx(int32_t handle, int16_t slot, int16_t* flag) {
  if (!reader_open()) return kNoReader;
  StatusAnswer a = ask_status_with_retries(handle);
  if (a.result != kOk) return a.result;
  // The status byte is read as one bit per slot: 0x05 sets the flag for slots 0 and 2. Slot -1
  // turns into 255, and a number above 3 gives 0 and no error.
  const uint8_t slot_number = static_cast<uint8_t>(slot);
  *flag = (!a.no_card && slot_number <= 3 && (a.status_byte >> slot_number & 1)) ? 1 : 0;
  return kOk;
}

// The user area ends at 384 bytes, just below the configuration byte at 0x0180, so these two
// cannot reach the system fields: offset 380 takes a count of 4, but 5 gives kBadLength.
CORVIL_TRANSFER_EXPORT(srd_eeprom, unsigned char*, read_export, kReaderUserArea)
CORVIL_TRANSFER_EXPORT(swr_eeprom, const unsigned char*, write_export, kReaderUserArea)

CORVIL_API int16_t CORVIL_CALL srd_snr(int32_t handle, int16_t count, unsigned char* serial) {
  return read_field(handle, kSerialNumber, count, serial);
}

CORVIL_API int16_t CORVIL_CALL swr_snr(int32_t handle, int16_t count, const unsigned char* serial) {
  return write_field(handle, kSerialNumber, count, serial);
}

CORVIL_API int16_t CORVIL_CALL srd_dvsc(int32_t handle, int16_t count, unsigned char* code) {
  return read_field(handle, kSecurityCode, count, code);
}

CORVIL_API int16_t CORVIL_CALL swr_dvsc(int32_t handle, int16_t count, const unsigned char* code) {
  return write_field(handle, kSecurityCode, count, code);
}

// The reader does the comparing; its verdict comes back as the reply status, which transact turns
// into zero or a negative result.
CORVIL_API int16_t CORVIL_CALL cmp_dvsc(int32_t handle, int16_t count, const unsigned char* code) {
  if (!reader_open()) return kNoReader;
  if (count != kSecurityCode.size) return kBadLength;
  CommandFrame frame(kCompareSecurityCode,
                     {kReaderChannel, 0, 0, kSecurityCode.address >> 8,
                      kSecurityCode.address & 0xFF, code[0], code[1], code[2]});
  ServiceReply reply;
  return transact(handle, frame, reply);
}

CORVIL_API int16_t CORVIL_CALL setsc_md(int32_t handle, int16_t mode) {
  if (!reader_open()) return kNoReader;
  const uint8_t byte = mode != 0 ? 0xFF : 0x00;
  return write_and_verify(handle, kModeByteAddress, &byte, 1);
}

CORVIL_API int16_t CORVIL_CALL val_read(int32_t handle, int32_t* value) {
  if (!reader_open()) return kNoReader;
  // `*value` changes only when the read succeeds.
  return read_stored_value(handle, *value);
}

CORVIL_API int16_t CORVIL_CALL val_set(int32_t handle, int32_t value) {
  if (!reader_open()) return kNoReader;
  return write_stored_value(handle, value);
}

// The sum is formed on the host, so the reader sees a read, a write and a read-back, not one
// indivisible step. After an error in the last two the stored value may be the old or the new one.
CORVIL_API int16_t CORVIL_CALL val_inc(int32_t handle, int32_t amount) {
  if (!reader_open()) return kNoReader;
  int32_t stored = 0;
  if (Status s = read_stored_value(handle, stored); s != kOk) return s;
  // Wraps around like the reader's own 32-bit arithmetic; no overflow check.
  const auto sum = static_cast<uint32_t>(stored) + static_cast<uint32_t>(amount);
  return write_stored_value(handle, static_cast<int32_t>(sum));
}

CORVIL_API int16_t CORVIL_CALL val_dec(int32_t handle, int32_t amount) {
  if (!reader_open()) return kNoReader;
  int32_t stored = 0;
  if (Status s = read_stored_value(handle, stored); s != kOk) return s;
  // 100 - 30 stores 70, while 30 - 100 gives -70 and is refused with nothing written.
  const auto difference =
      static_cast<int32_t>(static_cast<uint32_t>(stored) - static_cast<uint32_t>(amount));
  if (difference < 0) return kNegativeValue;
  return write_stored_value(handle, difference);
}

// The current byte is read first because speed and parallel mode share it: 0x04 with 19200 becomes
// 0x05. A `baud` of 0 or 1 switches the mode instead. The host's port keeps its speed, so a serial
// caller has to follow with set_port_speed, as auto_init does.
CORVIL_API int16_t CORVIL_CALL set_baud(int32_t handle, uint32_t baud) {
  if (!reader_open()) return kNoReader;
  uint8_t config = 0;
  if (Status s = read_reader_eeprom(handle, kConfigByteAddress, &config, 1); s != kOk) return s;
  CommandFrame frame(kWriteConfig, {kReaderChannel, 0, 0, 0, 0, config_byte_for(config, baud)});
  ServiceReply reply;
  if (Status s = transact(handle, frame, reply); s != kOk) return s;
  // The reader restarts at its new speed.
  platform::sleep_ms(2000);
  return kOk;
}

}  // extern "C"
