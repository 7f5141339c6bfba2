// The reader's non-volatile memory: its map, the piecing of user-area
// transfers, the stored value and the configuration byte.
#pragma once

#include <cstddef>
#include <cstdint>

#include "status_codes.h"

namespace corvil {

constexpr int16_t kUserAreaSize = 384;
constexpr size_t kEepromPieceSize = 144;
constexpr uint16_t kConfigByteAddress = 0x0180;
constexpr uint16_t kModeByteAddress = 0x0181;
constexpr uint16_t kStoredValueAddress = 0x0185;
constexpr size_t kMaxVerifiedBytes = 16;

// Fixed-size fields of the system area.
struct ReaderField {
  uint16_t address;
  int16_t size;
};
constexpr ReaderField kSecurityCode{0x0182, 3};
constexpr ReaderField kSerialNumber{0x0190, 16};

// Reads/writes `count` bytes at `address` in one exchange (0xB7 / 0xB6).
Status read_reader_eeprom(int32_t handle, uint16_t address, uint8_t* out, size_t count);
Status write_reader_eeprom(int32_t handle, uint16_t address, const uint8_t* data, size_t count);
// Writes, reads the bytes back and compares them (-129 on a difference).
// count <= kMaxVerifiedBytes.
Status write_and_verify(int32_t handle, uint16_t address, const uint8_t* data, size_t count);

// -144 for an offset outside 0..383; -143 for a count <= 0 or past the end.
Status check_user_area(int16_t offset, int16_t count);

// Calls `transfer(address, buffer_offset, length)` for each 144-byte piece
// of [offset, offset + count) in order; stops at the first failure.
template <typename Transfer>
Status for_each_piece(int16_t offset, int16_t count, Transfer transfer) {
  const size_t total = static_cast<size_t>(count);
  for (size_t at = 0; at < total; at += kEepromPieceSize) {
    const size_t n = total - at < kEepromPieceSize ? total - at : kEepromPieceSize;
    const auto address = static_cast<uint16_t>(offset + at);
    if (Status s = transfer(address, at, n); s != kOk) return s;
  }
  return kOk;
}

// The stored 32-bit signed value (least significant byte first).
Status read_stored_value(int32_t handle, int32_t& value);
// Writes the value and reads it back (-129 on a difference).
Status write_stored_value(int32_t handle, int32_t value);

// The configuration byte that selects `baud` (or the parallel mode: 0
// nibble, 1 byte), keeping the other half of `old_byte`.
uint8_t config_byte_for(uint8_t old_byte, uint32_t baud);

}  // namespace corvil
