// The reader's non-volatile memory: its map, single exchanges at any
// address, the stored value and the configuration byte.
#pragma once

#include <cstddef>
#include <cstdint>

#include "memory_card.h"
#include "reader_commands.h"
#include "status_codes.h"

namespace corvil {

// The user area follows the memory-card pattern on the reader's own channel.
constexpr CardArea kReaderUserArea{.channel = kReaderChannel,
                                   .read = {383, 384},
                                   .write = {383, 384},
                                   .piece_size = 144,
                                   .read_command = kReadEeprom,
                                   .write_command = kWriteEeprom};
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

// Reads/writes `count` bytes at `address` in one exchange (0xB7 / 0xB6);
// more than one exchange of the user area carries gives
// -143 without traffic.
Status read_reader_eeprom(int32_t handle, uint16_t address, uint8_t* out, size_t count);
Status write_reader_eeprom(int32_t handle, uint16_t address, const uint8_t* data, size_t count);
// Writes, reads the bytes back and compares them (-129 on a difference).
// More than kMaxVerifiedBytes gives -143 without traffic.
Status write_and_verify(int32_t handle, uint16_t address, const uint8_t* data, size_t count);

// The stored 32-bit signed value (least significant byte first).
Status read_stored_value(int32_t handle, int32_t& value);
// Writes the value and reads it back (-129 on a difference).
Status write_stored_value(int32_t handle, int32_t value);

// The configuration byte that selects `baud` (or the parallel mode: 0
// nibble, 1 byte), keeping the other half of `old_byte`.
uint8_t config_byte_for(uint8_t old_byte, uint32_t baud);

}  // namespace corvil
