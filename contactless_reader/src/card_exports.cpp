// Mifare Classic card commands, one reader command each: wake, select,
// authenticate, read and write blocks, value commands, key loading and the
// reader's RF controls.
#include <cstring>

#include "card_blocks.h"
#include "card_commands.h"
#include "command_codes.h"
#include "ferrund.h"
#include "key_load_codes.h"
#include "link.h"
#include "link_state.h"
#include "result_codes.h"

namespace ferrund {
namespace {

// Only these bits of a request mode reach the reader.
constexpr uint8_t kRequestModeBits = 0x81;
// rf_authentication refuses a higher mode before anything is sent.
constexpr uint8_t kHighestAuthenticationMode = 7;

// The data of the load-key command: mode, sector, the sector's key-load
// code, two reserved bytes, the key, two reserved bytes.
constexpr size_t kLoadKeyDataSize = 18;
constexpr size_t kLoadKeyCodeAt = 2;
// The six key bytes fill 10 to 15, which leaves 16 and 17 at the zero the array starts with.
constexpr size_t kLoadKeyKeyAt = 10;

}  // namespace

// The command data is the block number followed by 16 data bytes. Positions in `secret` count from
// the block number, so the first data byte is position 1.
StatusCode write_block(ReaderHandle handle, uint8_t block, const unsigned char* data,
                       const SecretBytes& secret) {
  uint8_t command_data[1 + kBlockSize] = {block};
  std::memcpy(command_data + 1, data, kBlockSize);
  StatusCode result = exchange(handle, command::kWrite, sizeof command_data, command_data, secret);
  std::memset(command_data, 0, sizeof command_data);
  return result;
}

StatusCode value_command(ReaderHandle handle, uint8_t command, uint8_t block, uint32_t amount) {
  // Shifts fix the byte order whatever the host: an amount of 300 (0x12C) goes out as 2C 01 00 00.
  const uint8_t data[5] = {block, static_cast<uint8_t>(amount), static_cast<uint8_t>(amount >> 8),
                           static_cast<uint8_t>(amount >> 16), static_cast<uint8_t>(amount >> 24)};
  return exchange(handle, command, sizeof data, data);
}

}  // namespace ferrund

using namespace ferrund;

extern "C" {

StatusCode rf_request(ReaderHandle handle, uint8_t mode, uint16_t* card_type) {
  const uint8_t data = mode & kRequestModeBits;
  uint8_t reply[2];
  StatusCode result = exchange_fixed(handle, command::kRequest, 1, &data, reply, sizeof reply);
  if (result == kOk) std::memcpy(card_type, reply, sizeof reply);
  return result;
}

StatusCode rf_anticoll(ReaderHandle handle, uint8_t bit_count, uint32_t* serial) {
  uint8_t data[5] = {bit_count};
  std::memcpy(data + 1, serial, 4);
  uint8_t reply[4];
  StatusCode result =
      exchange_fixed(handle, command::kAnticollision, sizeof data, data, reply, sizeof reply);
  if (result == kOk) std::memcpy(serial, reply, sizeof reply);
  return result;
}

StatusCode rf_select(ReaderHandle handle, uint32_t serial, unsigned char* size) {
  const uint8_t data[4] = {static_cast<uint8_t>(serial), static_cast<uint8_t>(serial >> 8),
                           static_cast<uint8_t>(serial >> 16), static_cast<uint8_t>(serial >> 24)};
  return exchange_fixed(handle, command::kSelect, sizeof data, data, size, 1);
}

StatusCode rf_authentication(ReaderHandle handle, uint8_t mode, uint8_t sector) {
  if (mode > kHighestAuthenticationMode) return kBadArgument;
  const uint8_t data[2] = {mode, sector};
  return exchange(handle, command::kAuthentication, sizeof data, data);
}

// Key number and block are given separately here, whereas rf_authentication sends a single sector
// number.
StatusCode rf_authentication_2(ReaderHandle handle, uint8_t mode, uint8_t key_number,
                               uint8_t block) {
  const uint8_t data[3] = {mode, key_number, block};
  return exchange(handle, command::kSecondAuthentication, sizeof data, data);
}

StatusCode rf_halt(ReaderHandle handle) {
  return exchange(handle, command::kHalt, 0, nullptr);
}

StatusCode rf_read(ReaderHandle handle, uint8_t block, unsigned char* data) {
  // A trailer shows key B when its conditions let it be read.
  return exchange_fixed(handle, command::kRead, 1, &block, data, kBlockSize,
                        trailer_key_bytes(block, 0));
}

StatusCode rf_write(ReaderHandle handle, uint8_t block, const unsigned char* data) {
  // The block number goes ahead of the data, so key positions shift by one compared with the reply
  // in rf_read.
  return write_block(handle, block, data, trailer_key_bytes(block, 1));
}

// The code sent with the key depends on the reader kind held in the link state, so Set_Reader_Mode
// has to be called before this function when it is needed, not after.
StatusCode rf_load_key(ReaderHandle handle, uint8_t mode, uint8_t sector,
                       const unsigned char* key) {
  const std::optional<KeyLoadCodes>& codes = key_load_codes();
  if (!codes) return kBadArgument;  // FERRUND_KEY_CODES names an invalid file
  uint8_t data[kLoadKeyDataSize] = {mode, sector};
  const KeyLoadCode code = key_load_code(*codes, link_state().reader_kind, sector);
  std::memcpy(data + kLoadKeyCodeAt, code.data(), code.size());
  std::memcpy(data + kLoadKeyKeyAt, key, kKeySize);
  // The code travels with the key and is as secret as the key.
  SecretBytes secret;
  // Starts at position 2, which leaves mode and sector visible in the trace and hides everything
  // after them, reserved bytes included.
  for (size_t i = kLoadKeyCodeAt; i < kLoadKeyDataSize; ++i) secret.set(i);
  StatusCode result = exchange(handle, command::kLoadKey, sizeof data, data, secret);
  std::memset(data, 0, sizeof data);
  return result;
}

// On a Mifare Classic card a restore only loads the block's value into an internal register. It
// takes an rf_transfer afterwards to store that value in a block.
StatusCode rf_restore(ReaderHandle handle, uint8_t block) {
  return exchange(handle, command::kRestore, 1, &block);
}

StatusCode rf_transfer(ReaderHandle handle, uint8_t block) {
  return exchange(handle, command::kTransfer, 1, &block);
}

StatusCode rf_decrement_transfer(ReaderHandle handle, uint8_t block, uint32_t amount) {
  return value_command(handle, command::kDecrementTransfer, block, amount);
}

StatusCode rf_reset(ReaderHandle handle, uint16_t milliseconds) {
  // Low byte first: 500 milliseconds (0x01F4) is sent as F4 01.
  const uint8_t data[2] = {static_cast<uint8_t>(milliseconds),
                           static_cast<uint8_t>(milliseconds >> 8)};
  return exchange(handle, command::kRfReset, sizeof data, data);
}

StatusCode rf_set_control_bit(ReaderHandle handle, uint8_t bit) {
  return exchange(handle, command::kSetControlBit, 1, &bit);
}

StatusCode rf_clr_control_bit(ReaderHandle handle, uint8_t bit) {
  return exchange(handle, command::kClearControlBit, 1, &bit);
}

StatusCode rf_config(ReaderHandle handle, uint8_t mode, uint8_t baud_code) {
  const uint8_t data[2] = {mode, baud_code};
  // Sending and receiving are separate calls so that a failed send can be reported as
  // kConfigNotSent, while a failure in the reply keeps its own code. Reply data lands in `scratch`
  // and is dropped.
  StatusCode sent = send_frame(handle, command::kConfiguration, sizeof data, data);
  if (sent != kOk) return kConfigNotSent;
  uint8_t scratch[kMaxReplyData];
  return receive_reply(handle, scratch, sizeof scratch);
}

// Sends nothing. Only the low eight bits are kept, so 0x1FF is stored and returned as 255. The
// link state is reached without the handle, so the setting is not tied to the handle passed in.
// rf_load_key reads it for the next key.
int16_t Set_Reader_Mode(ReaderHandle, int32_t mode) {
  link_state().reader_kind = static_cast<uint8_t>(mode & 0xFF);
  return link_state().reader_kind;
}

}  // extern "C"
