// Card functions built from several commands or from converted arguments:
// finding a card in one call, the seven-byte serial number, the hex text
// forms and the sector trailer.
#include <cstring>

#include "card_blocks.h"
#include "card_commands.h"
#include "ferrund.h"
#include "result_codes.h"

namespace ferrund {
namespace {

constexpr uint8_t kSerialRequestMode = 1;
constexpr size_t kBlockHexDigits = 2 * kBlockSize;
constexpr size_t kKeyHexDigits = 2 * kKeySize;
constexpr size_t kTrailerIndex = 3;

// Request, anticollision, select: the serial of the card that answered.
StatusCode find_card(ReaderHandle handle, uint8_t mode, uint32_t& serial) {
  uint16_t card_type = 0;
  StatusCode result = rf_request(handle, mode, &card_type);
  if (result != kOk) return result;
  // Bit count 0: the serial bytes sent with it carry nothing known.
  uint32_t found = 0;
  result = rf_anticoll(handle, 0, &found);
  if (result != kOk) return result;
  unsigned char size = 0;
  result = rf_select(handle, found, &size);
  if (result != kOk) return result;
  serial = found;
  return kOk;
}

}  // namespace
}  // namespace ferrund

using namespace ferrund;

extern "C" {

StatusCode rf_card(ReaderHandle handle, uint8_t mode, uint32_t* serial) {
  uint32_t found = 0;
  StatusCode result = find_card(handle, mode, found);
  if (result == kOk) *serial = found;
  return result;
}

StatusCode rf_get_snr(ReaderHandle handle, unsigned char* serial) {
  uint32_t found = 0;
  StatusCode result = find_card(handle, kSerialRequestMode, found);
  if (result != kOk) return result;
  Block block{};
  result = rf_read(handle, 0, block.data());
  if (result != kOk) return result;
  std::memcpy(serial, block.data(), 3);
  result = rf_read(handle, 1, block.data());
  if (result != kOk) return result;
  std::memcpy(serial + 3, block.data(), 4);
  return kOk;
}

StatusCode rf_read_hex(ReaderHandle handle, uint8_t block, char* text) {
  Block data{};
  StatusCode result = rf_read(handle, block, data.data());
  if (result != kOk) return result;
  return hex_a(data.data(), text, kBlockSize);
}

StatusCode rf_write_hex(ReaderHandle handle, uint8_t block, const char* text) {
  uint8_t data[kBlockSize + 1];  // a_hex writes a zero byte after the bytes
  if (a_hex(text, data, kBlockHexDigits) != kOk) return kBadArgument;
  return rf_write(handle, block, data);
}

StatusCode rf_load_key_hex(ReaderHandle handle, uint8_t mode, uint8_t sector,
                           const char* key_text) {
  uint8_t key[kKeySize + 1];
  const bool converted = a_hex(key_text, key, kKeyHexDigits) == kOk;
  StatusCode result = converted ? rf_load_key(handle, mode, sector, key) : kBadArgument;
  std::memset(key, 0, sizeof key);
  return result;
}

StatusCode rf_changeb3(ReaderHandle handle, uint8_t sector, const unsigned char* key_a, uint8_t b0,
                       uint8_t b1, uint8_t b2, uint8_t b3, uint8_t extra,
                       const unsigned char* key_b) {
  // Past sector 63 the trailer's address would wrap to a block of another
  // sector, which would then be overwritten with keys and access bytes.
  const std::optional<uint8_t> trailer = sector_block(sector, kTrailerIndex);
  if (!trailer) return kBadArgument;
  Block block = trailer_block(key_a, b0, b1, b2, b3, extra, key_b);
  // Whatever the card's layout, this block carries keys.
  StatusCode result = write_block(handle, *trailer, block.data(), trailer_key_bytes(3, 1));
  block.fill(0);
  return result;
}

}  // extern "C"
