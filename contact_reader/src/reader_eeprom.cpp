/*
 * Moves bytes to and from the reader's own memory in single exchanges, with the stored value built
 * on top, and computes the configuration byte. The user area's row supplies channel and size
 * limits only; its bounds are not checked here, which is how addresses from 0x0180 up are reached.
 */
#include "reader_eeprom.h"

#include <array>
#include <utility>

namespace corvil {

Status read_reader_eeprom(int32_t handle, uint16_t address, uint8_t* out, size_t count) {
  if (count > max_read_piece(kReaderUserArea)) return kBadLength;
  const auto n = static_cast<uint16_t>(count);
  CommandFrame frame = memory_card_frame(kReaderUserArea, kReadEeprom, address,
                                         {static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)});
  return memory_card_exchange(handle, kReaderUserArea, ReceiveKind::normal, frame, out, count);
}

Status write_reader_eeprom(int32_t handle, uint16_t address, const uint8_t* data, size_t count) {
  // A `count` that is too large yields a frame marked too long, which is refused before any
  // traffic.
  return memory_card_exchange(handle, kReaderUserArea, ReceiveKind::normal,
                              memory_card_frame(kReaderUserArea, kWriteEeprom, address,
                                                std::span<const uint8_t>(data, count)));
}

Status read_stored_value(int32_t handle, int32_t& value) {
  uint8_t b[4] = {};
  if (Status s = read_reader_eeprom(handle, kStoredValueAddress, b, 4); s != kOk) return s;
  // The casts keep the shift by 24 unsigned; bytes 0x10 0x27 0x00 0x00 give 10000.
  value =
      static_cast<int32_t>(static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
                           static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24);
  return kOk;
}

Status write_stored_value(int32_t handle, int32_t value) {
  const auto v = static_cast<uint32_t>(value);
  const uint8_t b[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8),
                        static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 24)};
  return write_and_verify(handle, kStoredValueAddress, b, 4);
}

// The high half holds the parallel mode, the low half the speed code. From 0xF4, 115200 gives 0xF9
// and 0 gives 0x04; an unlisted rate falls back to code 4.
uint8_t config_byte_for(uint8_t old_byte, uint32_t baud) {
  constexpr uint8_t kNibbleMode = 0x00;
  constexpr uint8_t kByteMode = 0xF0;
  constexpr uint8_t kDefaultSpeedCode = 4;  // 9600
  constexpr std::array<std::pair<uint32_t, uint8_t>, 9> kSpeedCodes = {{
      {1200, 1},
      {2400, 2},
      {4800, 3},
      {9600, 4},
      {19200, 5},
      {28800, 6},
      {38400, 7},
      {57600, 8},
      {115200, 9},
  }};
  const uint8_t speed = old_byte & 0x0F;
  const uint8_t mode = old_byte & 0xF0;
  if (baud == 0) return kNibbleMode | speed;
  if (baud == 1) return kByteMode | speed;
  for (auto [rate, code] : kSpeedCodes) {
    if (rate == baud) return mode | code;
  }
  return mode | kDefaultSpeedCode;
}

}  // namespace corvil
