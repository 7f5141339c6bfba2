// One-call card transactions: find and select the card, authenticate the
// sector, act, verify by reading back, halt. Built from the card exports
// only; value changes keep each value twice (blocks 1 and 2 of the sector)
// and refuse to act when the two copies differ.
#include <cstring>

#include "card_blocks.h"
#include "ferrund.h"
#include "result_codes.h"

namespace ferrund {
namespace {

// The combined mode byte: bits 0, 1 and 7 the request mode, bits 2 to 4 the
// authentication mode.
constexpr uint8_t kRequestPart = 0x83;
constexpr uint8_t kAuthenticationShift = 2;
constexpr uint8_t kAuthenticationBits = 0x07;
// A request part of 2 or more selects the caller's serial directly.
constexpr uint8_t kSelectGivenSerial = 2;
constexpr uint8_t kCheckRequestMode = 1;
constexpr size_t kMainValueIndex = 1;
constexpr size_t kBackupValueIndex = 2;
constexpr size_t kReadOutSize = kBlockSize + 4;

// Combined byte 0x92 gives request part 0x82 and authentication mode 4: 0x92 >> 2 is 0x24, and its
// low three bits are 4.
uint8_t authentication_mode(uint8_t combined) {
  return (combined >> kAuthenticationShift) & kAuthenticationBits;
}

// Four blocks to a sector, so block 6 lies in sector 1.
uint8_t sector_of(uint8_t block) {
  return block >> 2;
}

// Request, anticollision unless the request part asks for the given serial,
// select, authentication. `serial` is the given serial and receives the one
// found.
StatusCode open_card(ReaderHandle handle, uint8_t request_mode, uint8_t auth_mode, uint8_t sector,
                     uint32_t& serial) {
  // Drops the authentication bits, so a combined byte can be passed in unchanged. Bit 7 survives
  // the mask, which makes 0x80 and above count as "given serial" in the comparison below.
  const uint8_t request_part = request_mode & kRequestPart;
  uint16_t card_type = 0;
  StatusCode result = rf_request(handle, request_part, &card_type);
  if (result != kOk) return result;
  if (request_part < kSelectGivenSerial) {
    // Overwrites the caller's serial with the one found, so the select below works on that card.
    // With a given serial this step is skipped and `serial` must already name the card.
    result = rf_anticoll(handle, 0, &serial);
    if (result != kOk) return result;
  }
  unsigned char size = 0;
  result = rf_select(handle, serial, &size);
  if (result != kOk) return result;
  return rf_authentication(handle, auth_mode, sector);
}

// For the calls that pack both modes into one byte; the same byte serves as request mode because
// the other overload masks it.
StatusCode open_card(ReaderHandle handle, uint8_t combined, uint8_t sector, uint32_t& serial) {
  return open_card(handle, combined, authentication_mode(combined), sector, serial);
}

// The value of both copies of a sector's pair, read after a change.
StatusCode read_pair(ReaderHandle handle, uint8_t main, uint8_t backup, uint32_t& value) {
  // `value` is assigned only when both reads succeed and agree, so on failure the caller's
  // variable keeps its old content.
  uint32_t main_value = 0, backup_value = 0;
  StatusCode result = rf_readval(handle, main, &main_value);
  if (result != kOk) return result;
  result = rf_readval(handle, backup, &backup_value);
  if (result != kOk) return result;
  if (main_value != backup_value) return kVerifyFailed;
  value = main_value;
  return kOk;
}

enum class Change { increment, decrement };

// Shared path of increment and decrement, which differ only in the limit check and the card
// command. Everything up to the backup comparison just reads, so a refusal there leaves both
// blocks as they were. After that the main block changes first and the backup is copied from it.
// An error from a later step does not mean the card is unchanged.
StatusCode change_value(ReaderHandle handle, Change change, uint8_t combined, uint8_t sector,
                        uint32_t amount, uint32_t serial, uint32_t* new_value,
                        uint32_t* out_serial) {
  const std::optional<uint8_t> main = sector_block(sector, kMainValueIndex);
  const std::optional<uint8_t> backup = sector_block(sector, kBackupValueIndex);
  // Sector numbers without a value pair are refused before the card is contacted.
  if (!main || !backup) return kBadArgument;
  StatusCode result = open_card(handle, combined, sector, serial);
  if (result != kOk) return result;

  uint32_t current = 0;
  result = rf_readval(handle, *main, &current);
  if (result != kOk) return result;
  if (change == Change::increment && static_cast<uint32_t>(current + amount) == kInvalidValue) {
    return kValueOverflow;
  }
  // Tested before the card command, since the subtraction would go below zero: a balance of 5 less
  // 7 returns kValueTooSmall, while 5 less 5 is allowed and leaves 0.
  if (change == Change::decrement && current < amount) return kValueTooSmall;
  uint32_t backup_value = 0;
  result = rf_readval(handle, *backup, &backup_value);
  if (result != kOk) return result;
  // Unequal copies, for instance from a change cut short between the main block and the backup,
  // stop here. Going on would overwrite the backup with a main value that nothing confirms.
  if (backup_value != current) return kVerifyFailed;

  result = change == Change::increment ? rf_increment(handle, *main, amount)
                                       : rf_decrement(handle, *main, amount);
  if (result != kOk) return result;
  // The new main value goes to the backup through the card's own transfer
  // buffer: restore loads it, transfer stores it.
  result = rf_restore(handle, *main);
  if (result != kOk) return result;
  result = rf_transfer(handle, *backup);
  if (result != kOk) return result;

  uint32_t value = 0;
  // Reads both blocks from the card instead of computing the result, so the value reported to the
  // caller is the one stored.
  result = read_pair(handle, *main, *backup, value);
  if (result != kOk) return result;
  // The outputs are set only after the halt succeeds. If it fails, the caller gets the error and
  // no new value although both blocks have been updated.
  result = rf_halt(handle);
  if (result != kOk) return result;
  *new_value = value;
  *out_serial = serial;
  return kOk;
}

}  // namespace
}  // namespace ferrund

using namespace ferrund;

extern "C" {

// Takes the two modes separately and sends no halt, leaving the card authenticated for the calls
// that follow. `serial` is passed by value, so a serial found by anticollision is not reported
// back.
StatusCode rf_HL_authentication(ReaderHandle handle, uint8_t request_mode, uint32_t serial,
                                uint8_t auth_mode, uint8_t sector) {
  return open_card(handle, request_mode, auth_mode, sector, serial);
}

// `out` must hold kReadOutSize bytes: the block, then the four serial bytes. Nothing is written to
// it unless both reads succeed and match.
StatusCode rf_HL_read(ReaderHandle handle, uint8_t mode, uint8_t block, uint32_t serial,
                      unsigned char* out, uint32_t* out_serial) {
  StatusCode result = open_card(handle, mode, sector_of(block), serial);
  if (result != kOk) return result;
  Block first{}, second{};
  result = rf_read(handle, block, first.data());
  if (result != kOk) return result;
  result = rf_read(handle, block, second.data());
  if (result != kOk) return result;
  if (first != second) return kVerifyFailed;
  // The data were read twice alike; a card that leaves the field before
  // the halt does not make them wrong.
  rf_halt(handle);
  std::memcpy(out, first.data(), kBlockSize);
  // The serial is copied as it lies in memory, so its byte order is that of the host.
  std::memcpy(out + kBlockSize, &serial, sizeof serial);
  *out_serial = serial;
  return kOk;
}

StatusCode rf_HL_readhex(ReaderHandle handle, uint8_t mode, uint8_t block, uint32_t serial,
                         char* text, uint32_t* out_serial) {
  // rf_HL_read appends the serial to the block, hence the larger local buffer; only the block's
  // bytes are then turned into text.
  uint8_t read[kReadOutSize];
  StatusCode result = rf_HL_read(handle, mode, block, serial, read, out_serial);
  if (result != kOk) return result;
  return hex_a(read, text, kBlockSize);
}

// `*serial` goes in as the given serial and is replaced when anticollision finds one. That happens
// before authentication, so it can change even when the write fails later.
StatusCode rf_HL_write(ReaderHandle handle, uint8_t mode, uint8_t block, uint32_t* serial,
                       const unsigned char* data) {
  StatusCode result = open_card(handle, mode, sector_of(block), *serial);
  if (result != kOk) return result;
  result = rf_write(handle, block, data);
  if (result != kOk) return result;
  Block written{};
  result = rf_read(handle, block, written.data());
  if (result != kOk) return result;
  // A successful write command alone is not taken as proof; the block is read back and compared.
  // Unlike in rf_HL_read, a failing halt is then reported, though the data are already stored.
  if (std::memcmp(written.data(), data, kBlockSize) != 0) return kVerifyFailed;
  return rf_halt(handle);
}

StatusCode rf_HL_writehex(ReaderHandle handle, uint8_t mode, uint8_t block, uint32_t* serial,
                          const char* text) {
  uint8_t data[kBlockSize + 1];
  // The text is converted before the card is contacted, so malformed hex leaves the card
  // untouched. The length is counted in digits, two per byte.
  if (a_hex(text, data, 2 * kBlockSize) != kOk) return kBadArgument;
  return rf_HL_write(handle, mode, block, serial, data);
}

// Does not read the blocks first, so unlike increment and decrement it can be used on a sector
// whose blocks do not yet hold matching values. Both copies are written directly, main first.
StatusCode rf_HL_initval(ReaderHandle handle, uint8_t mode, uint8_t sector, uint32_t value,
                         uint32_t* serial) {
  // change_value refuses an increment that would give this same number, so it is kept out here as
  // a starting value too.
  if (value == kInvalidValue) return kNotValueBlock;
  const std::optional<uint8_t> main = sector_block(sector, kMainValueIndex);
  const std::optional<uint8_t> backup = sector_block(sector, kBackupValueIndex);
  if (!main || !backup) return kBadArgument;
  StatusCode result = open_card(handle, mode, sector, *serial);
  if (result != kOk) return result;
  result = rf_initval(handle, *main, value);
  if (result != kOk) return result;
  result = rf_initval(handle, *backup, value);
  if (result != kOk) return result;
  uint32_t stored = 0;
  result = read_pair(handle, *main, *backup, stored);
  if (result != kOk) return result;
  return rf_halt(handle);
}

StatusCode rf_HL_increment(ReaderHandle handle, uint8_t mode, uint8_t sector, uint32_t amount,
                           uint32_t serial, uint32_t* value, uint32_t* out_serial) {
  return change_value(handle, Change::increment, mode, sector, amount, serial, value, out_serial);
}

StatusCode rf_HL_decrement(ReaderHandle handle, uint8_t mode, uint8_t sector, uint32_t amount,
                           uint32_t serial, uint32_t* value, uint32_t* out_serial) {
  return change_value(handle, Change::decrement, mode, sector, amount, serial, value, out_serial);
}

// Always selects the given serial, with no anticollision, so the card in question must be the one
// whose serial is passed. It changes nothing on the card and sends no halt. A mismatch gives
// kVerifyFailed; other errors come from the step that failed.
StatusCode rf_check_write(ReaderHandle handle, uint32_t serial, uint8_t auth_mode, uint8_t block,
                          const unsigned char* expected) {
  uint16_t card_type = 0;
  StatusCode result = rf_request(handle, kCheckRequestMode, &card_type);
  if (result != kOk) return result;
  unsigned char size = 0;
  result = rf_select(handle, serial, &size);
  if (result != kOk) return result;
  result = rf_authentication(handle, auth_mode, sector_of(block));
  if (result != kOk) return result;
  Block read{};
  result = rf_read(handle, block, read.data());
  if (result != kOk) return result;
  return std::memcmp(read.data(), expected, kBlockSize) == 0 ? kOk : kVerifyFailed;
}

StatusCode rf_check_writehex(ReaderHandle handle, uint32_t serial, uint8_t auth_mode, uint8_t block,
                             const char* text) {
  uint8_t expected[kBlockSize + 1];
  // Bad hex is reported as kBadArgument, keeping it apart from the kVerifyFailed of a real
  // mismatch.
  if (a_hex(text, expected, 2 * kBlockSize) != kOk) return kBadArgument;
  return rf_check_write(handle, serial, auth_mode, block, expected);
}

}  // extern "C"
