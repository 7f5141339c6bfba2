// What ferrund-dump does with a Mifare Classic card through the library:
// the card's layout, the key file, reading a whole card into an image and
// writing an image back, and the trailer check that keeps a write from
// locking a sector by accident.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "ferrund.h"

namespace ferrund_dump {

constexpr size_t kBlockSize = 16;
constexpr size_t kKeySize = 6;
using Key = std::array<uint8_t, kKeySize>;
using Block = std::array<uint8_t, kBlockSize>;

// 1K: 16 sectors of 4 blocks. 4K: 32 sectors of 4 blocks, then 8 of 16.
struct Layout {
  int sectors;
  static std::optional<Layout> for_image_size(size_t bytes);
  static Layout for_kilobytes(int kilobytes);
  size_t image_size() const;
  int first_block(int sector) const;
  int blocks_in(int sector) const;
  int trailer(int sector) const { return first_block(sector) + blocks_in(sector) - 1; }
};

enum class KeyType { a, b };

// One key per sector and key type: lines "<sector> <A|B> <12 hex digits>",
// '#' to the end of a line a comment, blank lines ignored.
struct KeyFile {
  std::vector<std::optional<Key>> a, b;  // indexed by sector
  std::optional<Key> key(int sector, KeyType type) const;
};
// nullopt and a message in `error` for a bad line, a sector named twice.
std::optional<KeyFile> parse_key_file(const std::string& text, std::string& error);

// The access conditions a trailer's bytes 6-8 encode (blocks 0-2 and the
// trailer), or nullopt when the bits disagree with their inverted copies.
std::optional<std::array<uint8_t, 4>> access_conditions(const uint8_t* trailer);

// Why writing `trailer` would lock its sector for good, or "" when it would
// not: access bits that disagree (the sector becomes unusable), or a
// trailer condition under which no key may ever change the access bits
// again (conditions 0, 2, 4, 6 and 7).
std::string lock_reason(const uint8_t* trailer);

struct Options {
  ReaderHandle reader = 0;
  Layout layout{16};
  KeyFile keys;
  bool allow_lock = false;
};

// Reads every block into `image` (the layout's size). Key A of the key file
// is tried first, then key B; trailers get the key file's keys in place of
// what the card shows (key A always reads as zeros). False, with messages on
// `log`, when a sector cannot be read.
bool read_card(const Options& options, std::vector<uint8_t>& image, std::ostream& log);

// What a write of `image` would do, sector by sector: data blocks first,
// the trailer last; block 0 (the manufacturer block) is never written.
struct PlannedWrite {
  int sector;
  int block;
  bool trailer;
  Block data;
};
std::vector<PlannedWrite> plan_write(const Layout& layout, const std::vector<uint8_t>& image);

// Refusals of trailers that would lock a sector (empty when none, or when
// `allow_lock`).
std::vector<std::string> lock_refusals(const std::vector<PlannedWrite>& plan, bool allow_lock);

void print_plan(const std::vector<PlannedWrite>& plan, std::ostream& out);

// Writes the plan to the card, each sector authenticated with key A, else
// key B, and each block read back. False, with messages, at the first
// failure.
bool write_card(const Options& options, const std::vector<PlannedWrite>& plan, std::ostream& log);

}  // namespace ferrund_dump
