// What ferrund-dump knows of a Mifare Classic card and its image file: the
// card's layout, the key file, the trailer rules that keep a write from
// locking a sector by accident, and the plan of a write. No reader here
// (card_transfer.h talks to the card).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "card_format.h"

namespace ferrund_dump {

using Key = std::array<uint8_t, kKeySize>;

// 1K: 16 sectors of 4 blocks. 4K: 32 sectors of 4 blocks, then 8 of 16.
struct Layout {
  int sectors;
  static std::optional<Layout> for_image_size(size_t bytes);
  static Layout for_kilobytes(int kilobytes);
  // The layout a card's select answer (its size byte) names: 0x08 a 1K
  // card, 0x18 a 4K card; nullopt for any other card.
  static std::optional<Layout> for_select_answer(uint8_t size_byte);
  int kilobytes() const;
  size_t image_size() const;
  int first_block(int sector) const;
  int blocks_in(int sector) const;
  int trailer(int sector) const { return first_block(sector) + blocks_in(sector) - 1; }
};

enum class KeyType { a, b };
const char* name_of(KeyType type);

// One key per sector and key type: lines "<sector> <A|B> <12 hex digits>",
// '#' to the end of a line a comment, blank lines ignored.
struct KeyFile {
  std::vector<std::optional<Key>> a, b;  // indexed by sector
  std::optional<Key> key(int sector, KeyType type) const;
};
// nullopt and a message in `error` for a bad line, a sector named twice.
std::optional<KeyFile> parse_key_file(const std::string& text, std::string& error);

// Whether key A, authenticated under the trailer access condition
// `trailer_condition`, reads key B (conditions 0, 1 and 2); key A itself
// never reads.
bool key_b_readable(uint8_t trailer_condition);

// Why writing `trailer` would lock its sector for good, or "" when it would
// not: access bits that disagree (the sector becomes unusable), or a
// trailer condition under which no key may ever change the access bits
// again (conditions 0, 2, 4, 6 and 7).
std::string lock_reason(const uint8_t* trailer);

// A trailer of sixteen zero bytes: a read leaves it so in the image for a
// sector it could not read whole or whose keys it does not know, and a
// write leaves such a sector alone.
bool blank_trailer(const uint8_t* trailer);

// What a write of an image does, sector by sector: data blocks first, the
// trailer last; block 0 (the manufacturer block) is never written, nor any
// sector whose trailer is blank.
struct PlannedWrite {
  int sector;
  int block;
  bool trailer;
  Block data;
};
struct WritePlan {
  Layout layout{16};
  std::vector<PlannedWrite> writes;
  std::vector<int> blank_sectors;  // left alone
};
WritePlan plan_write(const Layout& layout, const std::vector<uint8_t>& image);

// Refusals of trailers that would lock a sector (empty when none, or when
// `allow_lock`).
std::vector<std::string> lock_refusals(const WritePlan& plan, bool allow_lock);

// One line per block to be written (keys masked) and per sector left alone.
void print_plan(const WritePlan& plan, std::ostream& out);

std::string hex(const uint8_t* bytes, size_t count);

}  // namespace ferrund_dump
