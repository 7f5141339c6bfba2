#include "card_blocks.h"

#include <cstring>

namespace ferrund {
namespace {

void put_le32(uint8_t* out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(value >> (8 * i));
}

// Starts at the highest byte so that each shift makes room for the next lower one: 78 56 34 12
// gives 0x12345678.
uint32_t get_le32(const uint8_t* in) {
  uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = (value << 8) | in[i];
  return value;
}

constexpr size_t kShortCopySize = 4;

uint8_t inverted(uint8_t nibble) {
  return static_cast<uint8_t>(~nibble & 0x0F);
}

}  // namespace

Block value_block(uint32_t value, uint8_t address) {
  Block block{};
  put_le32(block.data(), value);
  put_le32(block.data() + 4, ~value);
  put_le32(block.data() + 8, value);
  const uint8_t inverse = static_cast<uint8_t>(~address);
  block[12] = address;
  block[13] = inverse;
  block[14] = address;
  block[15] = inverse;
  return block;
}

std::optional<uint32_t> value_of_block(const uint8_t* block) {
  if (std::memcmp(block, block + 8, 4) != 0) return std::nullopt;
  if (block[12] != block[14] || block[13] != block[15]) return std::nullopt;
  return get_le32(block);
}

Block short_value_block(uint16_t value) {
  Block block;
  // 0xFF is not its own complement, so bytes 4 to 7 cannot pass as a valid second copy.
  block.fill(0xFF);
  block[0] = static_cast<uint8_t>(value);
  block[1] = static_cast<uint8_t>(value >> 8);
  block[2] = static_cast<uint8_t>(~block[0]);
  block[3] = static_cast<uint8_t>(~block[1]);
  return block;
}

std::optional<int> valid_short_copy(const uint8_t* block) {
  for (int copy = 0; copy < 2; ++copy) {
    const uint8_t* at = block + copy * kShortCopySize;
    // The casts matter: ~ works on int, and without them the negative result would never equal a
    // byte.
    if (at[2] == static_cast<uint8_t>(~at[0]) && at[3] == static_cast<uint8_t>(~at[1])) {
      return copy;
    }
  }
  return std::nullopt;
}

uint16_t short_copy_value(const uint8_t* block, int copy) {
  const uint8_t* at = block + copy * kShortCopySize;
  return static_cast<uint16_t>(at[0] | at[1] << 8);
}

std::array<uint8_t, kTrailerAccessSize> access_bytes(uint8_t b0, uint8_t b1, uint8_t b2,
                                                     uint8_t b3) {
  const AccessConditions conditions = {b0, b1, b2, b3};
  uint8_t c[3] = {};  // C1, C2, C3; bit i of each: block i's bit
  for (int i = 0; i < 4; ++i) {
    for (int n = 0; n < 3; ++n) c[n] |= static_cast<uint8_t>(((conditions[i] >> (2 - n)) & 1) << i);
  }
  return {static_cast<uint8_t>(inverted(c[1]) << 4 | inverted(c[0])),
          static_cast<uint8_t>(c[0] << 4 | inverted(c[2])), static_cast<uint8_t>(c[2] << 4 | c[1])};
}

std::optional<AccessConditions> access_conditions(const uint8_t* access) {
  const uint8_t c[3] = {static_cast<uint8_t>(access[1] >> 4),
                        static_cast<uint8_t>(access[2] & 0x0F),
                        static_cast<uint8_t>(access[2] >> 4)};
  const uint8_t copies[3] = {static_cast<uint8_t>(access[0] & 0x0F),
                             static_cast<uint8_t>(access[0] >> 4),
                             static_cast<uint8_t>(access[1] & 0x0F)};
  for (int n = 0; n < 3; ++n) {
    if (copies[n] != inverted(c[n])) return std::nullopt;
  }
  AccessConditions conditions{};
  for (int i = 0; i < 4; ++i) {
    for (int n = 0; n < 3; ++n) {
      conditions[i] = static_cast<uint8_t>(conditions[i] | ((c[n] >> i) & 1) << (2 - n));
    }
  }
  return conditions;
}

Block trailer_block(const uint8_t* key_a, uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3,
                    uint8_t extra, const uint8_t* key_b) {
  Block block{};
  std::memcpy(block.data(), key_a, kKeySize);
  const auto access = access_bytes(b0, b1, b2, b3);
  std::memcpy(block.data() + kTrailerAccessAt, access.data(), access.size());
  block[kTrailerExtraAt] = extra;
  std::memcpy(block.data() + kTrailerKeyBAt, key_b, kKeySize);
  return block;
}

std::optional<uint8_t> sector_block(uint8_t sector, size_t index) {
  // Computed in size_t, so sector 64 with index 0 gives 256 and is refused, while sector 63 with
  // index 3 gives 255 and passes.
  const size_t address = sector * kBlocksPerSector + index;
  if (address > 0xFF) return std::nullopt;
  return static_cast<uint8_t>(address);
}

}  // namespace ferrund
