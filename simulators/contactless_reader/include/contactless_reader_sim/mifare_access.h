// Mifare Classic access conditions as the card decodes and enforces them:
// the three access bytes of a sector trailer (bytes 6 to 8) carry, for each
// of the sector's four block groups, the bits C1, C2, C3 and their inverted
// copies. A trailer whose bits disagree with their copies leaves the sector
// unusable. Pure functions.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace contactless_sim {

enum class KeyType : uint8_t { a, b };

// One group's condition: C1 * 4 + C2 * 2 + C3.
using AccessConditions = std::array<uint8_t, 4>;  // groups 0, 1, 2 and the trailer (3)

// The access bytes for the four conditions (only their low three bits used).
std::array<uint8_t, 3> encode_access_bytes(const AccessConditions& conditions);
// The four conditions, or nullopt when a bit disagrees with its inverted copy.
std::optional<AccessConditions> decode_access_bytes(uint8_t byte6, uint8_t byte7, uint8_t byte8);

enum class DataOperation { read, write, increment, decrement_transfer_restore };

// Whether `key` may carry out `op` on a data block of group condition
// `condition`. This is the card's table alone; whether key B may serve at
// all depends on the trailer (key_b_serves).
bool data_block_allows(uint8_t condition, DataOperation op, KeyType key);

// What `key` may do to the sector trailer under the trailer's condition.
// Key A is never readable.
struct TrailerRights {
  bool write_key_a = false;
  bool read_access_bits = false;  // bytes 6 to 9
  bool write_access_bits = false;
  bool read_key_b = false;
  bool write_key_b = false;
};
TrailerRights trailer_rights(uint8_t trailer_condition, KeyType key);

// False when the trailer's condition lets key B be read: such a key B
// authenticates, but the card then refuses every access made with it.
bool key_b_serves(uint8_t trailer_condition);

}  // namespace contactless_sim
