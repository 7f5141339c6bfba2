// Value blocks: the 32-bit value format with its checks before every change,
// and the 16-bit value copies kept in block 4.
#include "card_blocks.h"
#include "card_commands.h"
#include "command_codes.h"
#include "ferrund.h"
#include "link.h"
#include "result_codes.h"

namespace ferrund {
namespace {

constexpr uint8_t kShortValueBlock = 4;
// The selector of the short decrement names the copy's place: 4 for copy 0,
// 5 for copy 1.
constexpr uint8_t kShortCopySelector = 4;

// The value the block holds, with rf_readval's codes.
StatusCode read_value(ReaderHandle handle, uint8_t block, uint32_t& value) {
  Block data{};
  if (rf_read(handle, block, data.data()) != kOk) return kValueUnreadable;
  const std::optional<uint32_t> held = value_of_block(data.data());
  if (!held) return kNotValueBlock;
  value = *held;
  return kOk;
}

// A value command on the block, then the transfer that stores its result.
StatusCode change_and_transfer(ReaderHandle handle, uint8_t command, uint8_t block,
                               uint32_t amount) {
  StatusCode result = value_command(handle, command, block, amount);
  if (result != kOk) return result;
  return rf_transfer(handle, block);
}

}  // namespace
}  // namespace ferrund

using namespace ferrund;

extern "C" {

StatusCode rf_readval(ReaderHandle handle, uint8_t block, uint32_t* value) {
  uint32_t held = 0;
  StatusCode result = read_value(handle, block, held);
  if (result == kOk) *value = held;
  return result;
}

StatusCode rf_initval(ReaderHandle handle, uint8_t block, uint32_t value) {
  if (value == kInvalidValue) return kNotValueBlock;
  return rf_write(handle, block, value_block(value, block).data());
}

StatusCode rf_increment(ReaderHandle handle, uint8_t block, uint32_t amount) {
  uint32_t current = 0;
  if (read_value(handle, block, current) != kOk) return kValueUnreadable;
  // Only the one value that is not a valid value is refused; a sum that
  // wraps past zero is the reader's and the card's business.
  if (static_cast<uint32_t>(current + amount) == kInvalidValue) return kValueOverflow;
  return change_and_transfer(handle, command::kIncrement, block, amount);
}

StatusCode rf_decrement(ReaderHandle handle, uint8_t block, uint32_t amount) {
  uint32_t current = 0;
  if (read_value(handle, block, current) != kOk) return kValueUnreadable;
  if (current < amount) return kValueTooSmall;
  return change_and_transfer(handle, command::kDecrement, block, amount);
}

StatusCode rf_readval_ml(ReaderHandle handle, uint16_t* value) {
  Block data{};
  if (rf_read(handle, kShortValueBlock, data.data()) != kOk) return kValueUnreadable;
  const std::optional<int> copy = valid_short_copy(data.data());
  if (!copy) return kBadArgument;
  *value = short_copy_value(data.data(), *copy);
  return kOk;
}

StatusCode rf_initval_ml(ReaderHandle handle, uint16_t value) {
  return rf_write(handle, kShortValueBlock, short_value_block(value).data());
}

StatusCode rf_decrement_ml(ReaderHandle handle, uint16_t amount) {
  // A reader that answers the port query decrements and transfers in one
  // command; an older one is given the copy to decrement.
  unsigned char port = 0;
  if (rf_getport(handle, &port) == kOk) {
    return rf_decrement_transfer(handle, kShortValueBlock, amount);
  }
  Block data{};
  if (rf_read(handle, kShortValueBlock, data.data()) != kOk) return kValueUnreadable;
  const std::optional<int> copy = valid_short_copy(data.data());
  if (!copy) return kBadArgument;
  const uint8_t selector = static_cast<uint8_t>(kShortCopySelector + *copy);
  return value_command(handle, command::kDecrement, selector, amount);
}

}  // extern "C"
