// The layout of the reader's 512-byte configuration memory and the one-byte
// write that the configuration exports share.
#pragma once

#include <cstdint>

#include "ferrund.h"

namespace ferrund {

constexpr uint16_t kDisplayModeOffset = 0x188;
constexpr uint16_t kBrightnessOffset = 0x189;
constexpr uint16_t kControlModeOffset = 0x18A;
constexpr uint16_t kBusAddressOffset = 0x18C;
constexpr uint16_t kSerialNumberOffset = 0x190;

// Memory command data start with the offset, low byte first, and a count.
constexpr uint8_t offset_low(uint16_t offset) {
  return static_cast<uint8_t>(offset & 0xFF);
}
constexpr uint8_t offset_high(uint16_t offset) {
  return static_cast<uint8_t>(offset >> 8);
}

// Writes one byte of reader memory (command 0x38 with offset, count 1,
// value). Returns 0, -17 or the reader's status byte.
StatusCode write_memory_byte(ReaderHandle handle, uint16_t offset, uint8_t value);

}  // namespace ferrund
