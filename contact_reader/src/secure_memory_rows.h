// The 1608 secure memory card as rows: eight user zones of 256 bytes and a
// zone 8 of 128 bytes behind one command set, and the configuration zone
// with its access registers, code sets and fuse byte.
//
// Every command goes on channel 0x74. Payload byte 1 is 0x00 for user
// memory (byte 2 the zone) and 0x01 for the configuration zone (byte 2
// 0x00); commands without an address send 00 00 00 00 after the channel.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "memory_card.h"

namespace corvil::card1608 {

inline constexpr uint8_t kChannel = 0x74;

inline constexpr uint8_t kRead = 0x61;
inline constexpr uint8_t kWrite = 0x60;
inline constexpr uint8_t kReset = 0x63;
inline constexpr uint8_t kPresentCode = 0x64;
inline constexpr uint8_t kAuthenticate = 0x6D;
inline constexpr uint8_t kPersonalise = 0x71;

inline constexpr int16_t kUserZones = 8;  // zones 0-7 of 256 bytes
inline constexpr int16_t kLastZone = 8;   // zone 8: 128 bytes
inline constexpr int kZoneSize = 256;
// The user memory from zone 0 on: eight zones of 256 bytes and zone 8.
inline constexpr int kUserMemory = kUserZones * kZoneSize + 128;
inline constexpr int kLastZoneSize = 128;
// The most data one read or write frame carries.
inline constexpr size_t kFramePiece = 144;

// Configuration-zone addresses.
inline constexpr uint16_t kAccessRegisters = 0x10;  // + zone
inline constexpr uint16_t kCodeSets = 0x40;         // + 8 x set
inline constexpr uint16_t kFuse = 0x80;
inline constexpr int16_t kCodeSetCount = 8;
inline constexpr int16_t kCodeSize = 3;
inline constexpr int16_t kAuthenticationSize = 16;
inline constexpr int16_t kAnswerToResetSize = 4;
inline constexpr std::array<uint8_t, 4> kAnswerToReset = {0x2C, 0xAA, 0x55, 0xA0};

// The largest configuration transfer: the count travels in one byte.
inline constexpr int16_t kLargestConfigTransfer = 255;

// User zone z: selector bytes 00 z. Reads and writes go one frame at a
// time through these rows; the pieces are the engine's (secure_memory_engine.h).
constexpr CardArea user_zone(uint8_t zone) {
  return CardArea{.channel = kChannel,
                  .selector_high = 0x00,
                  .selector_low = zone,
                  .read = {},
                  .write = {},
                  .piece_size = kFramePiece,
                  .read_command = kRead,
                  .write_command = kWrite};
}
inline constexpr std::array<CardArea, 9> kUserZoneRows = {user_zone(0), user_zone(1), user_zone(2),
                                                          user_zone(3), user_zone(4), user_zone(5),
                                                          user_zone(6), user_zone(7), user_zone(8)};

// The configuration zone (selector 01 00), whose transfers are one frame of
// up to 255 bytes: its areas hold a whole frame of that size.
inline constexpr CardArea kConfig{
    .channel = kChannel,
    .selector_high = 0x01,
    .selector_low = 0x00,
    .read = {},
    .write = {},
    .piece_size = kLargestConfigTransfer,
    .read_command = kRead,
    .write_command = kWrite,
    .command_area = kFrameOverhead + kAddressingBlockSize + kLargestConfigTransfer,
    .reply_area = kFrameOverhead + kLargestConfigTransfer};

// Commands without an address: selector 00 00, address 0.
inline constexpr CardArea kCommands{.channel = kChannel,
                                    .read = {},
                                    .write = {},
                                    .piece_size = kAuthenticationSize,
                                    .read_command = kReset,
                                    .write_command = kAuthenticate};

static_assert(max_read_piece(kUserZoneRows[0]) >= kFramePiece);
static_assert(max_write_piece(kUserZoneRows[0]) >= kFramePiece);
static_assert(max_write_piece(kConfig) >= kLargestConfigTransfer);
static_assert(max_read_piece(kConfig) >= kLargestConfigTransfer);

// The counter of a code: 0x40 + 8i for the write code of set i, 0x44 + 8i
// for its read code; the code follows its counter.
constexpr uint16_t code_counter(int16_t set, bool read_code) {
  return static_cast<uint16_t>(kCodeSets + 8 * set + (read_code ? 4 : 0));
}

}  // namespace corvil::card1608
