/*
 * Lays out and checks 16-byte card blocks in memory; nothing here talks to the reader. Reading a
 * 16-bit value takes two steps: valid_short_copy picks an intact copy, then short_copy_value
 * decodes that copy without checking it again. trailer_block takes its middle bytes from
 * access_bytes, and sector_block gives the address such a block is written to. The block pointers
 * carry no length, so the caller must supply enough bytes.
 */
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

std::array<uint8_t, 3> access_bytes(uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3) {
  const uint8_t conditions[4] = {b0, b1, b2, b3};
  uint8_t c1 = 0, c2 = 0, c3 = 0;  // bit i: the block i's bit
  for (int i = 0; i < 4; ++i) {
    c1 |= static_cast<uint8_t>(((conditions[i] >> 2) & 1) << i);
    c2 |= static_cast<uint8_t>(((conditions[i] >> 1) & 1) << i);
    c3 |= static_cast<uint8_t>((conditions[i] & 1) << i);
  }
  // The mask keeps the inverted upper bits out of the neighbouring nibble. Conditions 0, 0, 0, 1
  // give c3 = 8 and the bytes FF 07 80.
  const uint8_t n1 = static_cast<uint8_t>(~c1 & 0x0F);
  const uint8_t n2 = static_cast<uint8_t>(~c2 & 0x0F);
  const uint8_t n3 = static_cast<uint8_t>(~c3 & 0x0F);
  return {static_cast<uint8_t>(n2 << 4 | n1), static_cast<uint8_t>(c1 << 4 | n3),
          static_cast<uint8_t>(c3 << 4 | c2)};
}

Block trailer_block(const uint8_t* key_a, uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3,
                    uint8_t extra, const uint8_t* key_b) {
  Block block{};
  std::memcpy(block.data(), key_a, kKeySize);
  const auto access = access_bytes(b0, b1, b2, b3);
  std::memcpy(block.data() + 6, access.data(), access.size());
  block[9] = extra;
  std::memcpy(block.data() + 10, key_b, kKeySize);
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
