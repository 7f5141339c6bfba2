// Building command frames and taking reply frames apart, for the tests.
#pragma once

#include <cstdint>
#include <vector>

namespace corvil_sim::testing {

// Exclusive-or of every byte.
inline uint8_t xor_of(const std::vector<uint8_t>& bytes) {
  uint8_t x = 0;
  for (uint8_t b : bytes) x ^= b;
  return x;
}

// 0xAA code lenH lenL payload BCC with the ordinary 16-bit length.
inline std::vector<uint8_t> command_frame(uint8_t code, const std::vector<uint8_t>& payload) {
  std::vector<uint8_t> frame = {0xAA, code, static_cast<uint8_t>(payload.size() >> 8),
                                static_cast<uint8_t>(payload.size() & 0xFF)};
  frame.insert(frame.end(), payload.begin(), payload.end());
  uint8_t x = 0;
  for (uint8_t b : frame) x ^= b;
  frame.push_back(x);
  return frame;
}

// Reader-channel commands with their fixed payload layouts.
inline std::vector<uint8_t> read_version(uint8_t count) {
  return command_frame(0xB0, {0x80, 0, 0, 0, 0, 0, count});
}
inline std::vector<uint8_t> write_config(uint8_t value) {
  return command_frame(0xB1, {0x80, 0, 0, 0, 0, value});
}
inline std::vector<uint8_t> read_eeprom(uint16_t address, uint16_t count) {
  return command_frame(
      0xB7, {0x80, 0, 0, static_cast<uint8_t>(address >> 8), static_cast<uint8_t>(address & 0xFF),
             static_cast<uint8_t>(count >> 8), static_cast<uint8_t>(count & 0xFF)});
}
inline std::vector<uint8_t> write_eeprom(uint16_t address, const std::vector<uint8_t>& data) {
  std::vector<uint8_t> payload = {0x80, 0, 0, static_cast<uint8_t>(address >> 8),
                                  static_cast<uint8_t>(address & 0xFF)};
  payload.insert(payload.end(), data.begin(), data.end());
  return command_frame(0xB6, payload);
}
inline std::vector<uint8_t> read_status() {
  return command_frame(0xB9, {0x80, 0, 0, 0, 0});
}

// Card requests with the addressing block: channel, two selector bytes (a
// page on the paged cards), the address, then a 16-bit count or the data.
inline std::vector<uint8_t> card_read(uint8_t code, uint8_t channel, uint16_t selector,
                                      uint16_t address, uint16_t count) {
  return command_frame(
      code, {channel, static_cast<uint8_t>(selector >> 8), static_cast<uint8_t>(selector),
             static_cast<uint8_t>(address >> 8), static_cast<uint8_t>(address),
             static_cast<uint8_t>(count >> 8), static_cast<uint8_t>(count)});
}
inline std::vector<uint8_t> card_write(uint8_t code, uint8_t channel, uint16_t selector,
                                       uint16_t address, const std::vector<uint8_t>& data) {
  std::vector<uint8_t> payload = {
      channel, static_cast<uint8_t>(selector >> 8), static_cast<uint8_t>(selector),
      static_cast<uint8_t>(address >> 8), static_cast<uint8_t>(address)};
  payload.insert(payload.end(), data.begin(), data.end());
  return command_frame(code, payload);
}

// The expected reply frame 0x55 status lenH lenL data BCC.
inline std::vector<uint8_t> reply_frame(uint8_t status, const std::vector<uint8_t>& data = {}) {
  std::vector<uint8_t> frame = {0x55, status, static_cast<uint8_t>(data.size() >> 8),
                                static_cast<uint8_t>(data.size() & 0xFF)};
  frame.insert(frame.end(), data.begin(), data.end());
  uint8_t x = 0;
  for (uint8_t b : frame) x ^= b;
  frame.push_back(x);
  return frame;
}

}  // namespace corvil_sim::testing
