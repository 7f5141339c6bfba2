// The Mifare Classic layouts the command-line tools need, from the public
// header alone: block and key sizes, where a sector trailer keeps its keys
// and access bits, the access bits decoded, and the line reader of key
// files. Both ferrund and ferrund-dump build on these, so neither depends
// on the library's internals. Pure functions.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ferrund.h"

namespace ferrund_dump {

constexpr size_t kBlockSize = FERRUND_BLOCK_SIZE;
constexpr size_t kKeySize = FERRUND_KEY_SIZE;
using Block = std::array<uint8_t, kBlockSize>;

// A sector trailer: key A (bytes 0-5), the three access bytes (6-8), the
// extra byte (9), key B (10-15).
constexpr size_t kTrailerAccessAt = 6;
constexpr size_t kTrailerAccessSize = 3;
constexpr size_t kTrailerExtraAt = 9;
constexpr size_t kTrailerKeyBAt = 10;

// Whether trailer byte `index` belongs to a key (never shown).
constexpr bool is_key_byte(size_t index) {
  return index < kTrailerAccessAt || index >= kTrailerKeyBAt;
}

// The access conditions of the sector's blocks 0 to 3 (on a sector of 16
// blocks: blocks 0-4, 5-9, 10-14 and the trailer), each C1*4 + C2*2 + C3.
using AccessConditions = std::array<uint8_t, 4>;

// The conditions the three access bytes at `access` carry, or nullopt when
// a bit disagrees with its inverted copy (the card then refuses the whole
// sector).
std::optional<AccessConditions> access_conditions(const uint8_t* access);

// A key file's lines: '#' to the end of a line is a comment, words are
// separated by blanks, lines without words are left out. The key-load code
// file of the library is read the same way.
struct KeyFileLine {
  int number;  // from 1
  std::vector<std::string> fields;
};
std::vector<KeyFileLine> key_file_lines(const std::string& text);

// A number of one or two decimal digits, below `limit`.
std::optional<size_t> parse_small_number(const std::string& text, size_t limit);

// Six bytes written as 12 hex digits (either case).
std::optional<std::array<uint8_t, 6>> parse_six_bytes(const std::string& digits);

}  // namespace ferrund_dump
