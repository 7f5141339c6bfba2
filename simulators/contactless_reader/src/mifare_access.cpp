/*
 * Answers what a key may do on a Mifare Classic block. Access bytes from a sector trailer are
 * decoded into four 3-bit conditions, one per block group, and each condition picks a row in a
 * table of permitted keys: one table for data blocks, one for trailers. Encoding is the reverse of
 * decoding.
 */
#include "contactless_reader_sim/mifare_access.h"

namespace contactless_sim {
namespace {

// Who may do something: nobody, key A, key B or both.
enum Who : uint8_t { never = 0, key_a = 1, key_b = 2, both = 3 };

// Who is a bit mask, so both (3) passes for either key and never (0) for neither.
bool allows(Who who, KeyType key) {
  return (who & (key == KeyType::a ? key_a : key_b)) != 0;
}

// Data blocks, indexed by condition: read, write, increment,
// decrement/transfer/restore.
constexpr Who kDataTable[8][4] = {
    {both, both, both, both},      // 000: transport
    {both, never, never, both},    // 001: value block, decrement only
    {both, never, never, never},   // 010: read only
    {key_b, key_b, never, never},  // 011
    {both, key_b, never, never},   // 100
    {key_b, never, never, never},  // 101
    {both, key_b, key_b, both},    // 110: value block
    {never, never, never, never},  // 111
};

// Trailers, indexed by condition: write key A, read access bits, write
// access bits, read key B, write key B.
constexpr Who kTrailerTable[8][5] = {
    {key_a, key_a, never, key_a, key_a},  // 000
    {key_a, key_a, key_a, key_a, key_a},  // 001: transport
    {never, key_a, never, key_a, never},  // 010
    {key_b, both, key_b, never, key_b},   // 011
    {key_b, both, never, never, key_b},   // 100
    {never, both, key_b, never, never},   // 101
    {never, both, never, never, never},   // 110
    {never, both, never, never, never},   // 111
};

uint8_t bit(uint8_t value, int n) {
  return (value >> n) & 1;
}

}  // namespace

// Each condition's three bits are spread over c1, c2 and c3, at the position of its group.
// Conditions 0, 0, 0, 1 give c1 = 0, c2 = 0, c3 = 8 and so the bytes FF 07 80.
std::array<uint8_t, 3> encode_access_bytes(const AccessConditions& conditions) {
  uint8_t c1 = 0, c2 = 0, c3 = 0;  // bit i: group i
  for (int group = 0; group < 4; ++group) {
    c1 |= static_cast<uint8_t>(bit(conditions[group], 2) << group);
    c2 |= static_cast<uint8_t>(bit(conditions[group], 1) << group);
    c3 |= static_cast<uint8_t>(bit(conditions[group], 0) << group);
  }
  const auto inverted = [](uint8_t nibble) { return static_cast<uint8_t>(~nibble & 0x0F); };
  return {static_cast<uint8_t>(inverted(c2) << 4 | inverted(c1)),
          static_cast<uint8_t>(c1 << 4 | inverted(c3)), static_cast<uint8_t>(c3 << 4 | c2)};
}

std::optional<AccessConditions> decode_access_bytes(uint8_t byte6, uint8_t byte7, uint8_t byte8) {
  const uint8_t c1 = byte7 >> 4, c2 = byte8 & 0x0F, c3 = byte8 >> 4;
  const uint8_t not_c1 = byte6 & 0x0F, not_c2 = byte6 >> 4, not_c3 = byte7 & 0x0F;
  // Every nibble is stored with its complement, and a single mismatch voids all four conditions.
  // An all-zero trio fails, since 0 ^ 0 is not 0F.
  if ((c1 ^ not_c1) != 0x0F || (c2 ^ not_c2) != 0x0F || (c3 ^ not_c3) != 0x0F) return std::nullopt;
  AccessConditions conditions{};
  for (int group = 0; group < 4; ++group) {
    conditions[group] =
        static_cast<uint8_t>(bit(c1, group) << 2 | bit(c2, group) << 1 | bit(c3, group));
  }
  return conditions;
}

bool data_block_allows(uint8_t condition, DataOperation op, KeyType key) {
  // The operation's numeric value is the column, so DataOperation must keep the column order of
  // kDataTable.
  return allows(kDataTable[condition & 7][static_cast<int>(op)], key);
}

TrailerRights trailer_rights(uint8_t trailer_condition, KeyType key) {
  const Who* row = kTrailerTable[trailer_condition & 7];
  return TrailerRights{allows(row[0], key), allows(row[1], key), allows(row[2], key),
                       allows(row[3], key), allows(row[4], key)};
}

// Key B can authenticate only where no key may read it. Under conditions 000, 001 and 010 it is
// readable, so those bytes serve as plain data.
bool key_b_serves(uint8_t trailer_condition) {
  return kTrailerTable[trailer_condition & 7][3] == never;
}

}  // namespace contactless_sim
