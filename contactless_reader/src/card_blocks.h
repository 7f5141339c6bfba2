// Layouts of Mifare Classic block contents that the card functions build and
// check: value blocks, the 16-bit value copies of block 4, sector trailers
// and their access bits. Pure functions. The command-line tools, which use
// the public header only, decode trailers with code of their own
// (tools/card_format.h), tested to agree with this one.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace ferrund {

constexpr size_t kBlockSize = 16;
constexpr size_t kKeySize = 6;
constexpr size_t kBlocksPerSector = 4;
constexpr uint32_t kInvalidValue = 0xFFFFFFFF;

using Block = std::array<uint8_t, kBlockSize>;

// A sector trailer: key A, the three access bytes, the extra byte, key B.
constexpr size_t kTrailerAccessAt = 6;
constexpr size_t kTrailerAccessSize = 3;
constexpr size_t kTrailerExtraAt = 9;
constexpr size_t kTrailerKeyBAt = 10;

// Value v at block address a: v, ~v, v (little-endian), then a, ~a, a, ~a.
Block value_block(uint32_t value, uint8_t address);

// The value of a block in value format: bytes 0-3 equal to bytes 8-11, byte
// 12 equal to byte 14 and byte 13 equal to byte 15. The complement bytes are
// not examined, as the reader's own value commands do not examine them.
std::optional<uint32_t> value_of_block(const uint8_t* block);

// Block 4 holding a 16-bit value as copy 0 (value low, value high, their
// complements) and 0xFF in bytes 4 to 15.
Block short_value_block(uint16_t value);

// The first valid 16-bit copy of block 4 (0 at bytes 0-3, 1 at bytes 4-7;
// valid when its complement bytes match), or nullopt.
std::optional<int> valid_short_copy(const uint8_t* block);
uint16_t short_copy_value(const uint8_t* block, int copy);

// The access conditions of blocks 0 to 3 (on a sector of 16 blocks: blocks
// 0-4, 5-9, 10-14 and the trailer), each C1*4 + C2*2 + C3.
using AccessConditions = std::array<uint8_t, 4>;

// The three access bytes (trailer bytes 6-8) for the access conditions of
// blocks 0 to 3 (low three bits used).
std::array<uint8_t, kTrailerAccessSize> access_bytes(uint8_t b0, uint8_t b1, uint8_t b2,
                                                     uint8_t b3);

// The conditions the three access bytes at `access` carry, or nullopt when
// a bit disagrees with its inverted copy (the card then refuses the whole
// sector).
std::optional<AccessConditions> access_conditions(const uint8_t* access);

// The sector trailer: key A, access bytes, the extra byte, key B.
Block trailer_block(const uint8_t* key_a, uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3,
                    uint8_t extra, const uint8_t* key_b);

// Block addresses of sector `sector`'s block `index` (four-block sectors);
// nullopt when it lies past block 255, where an 8-bit address would wrap to
// another sector's block.
std::optional<uint8_t> sector_block(uint8_t sector, size_t index);

}  // namespace ferrund
