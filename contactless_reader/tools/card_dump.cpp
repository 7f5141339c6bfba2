/*
 * Copies a whole card into an image and writes an image back, one sector at a time through the
 * reader library. Layout turns sector numbers into block numbers and image offsets, and
 * parse_key_file supplies the keys, of which key A is tried before key B. For writing, plan_write
 * turns the image into an ordered list, lock_refusals and print_plan examine it without touching
 * the card, and write_card carries it out. write_card does not consult lock_refusals, so its
 * caller has to do that first. Both card routines stop at the first sector that no key completes
 * and halt the card only after full success.
 */
#include "card_dump.h"

#include <cstdio>
#include <cstring>
#include <sstream>

namespace ferrund_dump {
namespace {

// Sectors 0 to 31 have 4 blocks and later ones 16, so 16 sectors make 64 blocks and 40 make 32 * 4
// + 8 * 16 = 256.
constexpr int kSmallSectors = 32;
constexpr int kSmallSectorBlocks = 4;
constexpr int kLargeSectorBlocks = 16;
constexpr int kSectors1k = 16;
constexpr int kSectors4k = 40;
// The reader's authentication modes: 0 to 3 take key A, 4 to 7 key B. Keys
// are loaded under the mode they are used with.
constexpr uint8_t kModeKeyA = 0;
constexpr uint8_t kModeKeyB = 4;
// Request all: a card halted by an earlier step answers too.
constexpr uint8_t kRequestAll = 1;
// Offsets within a trailer: key A fills bytes 0 to 5, the access bytes start at 6 and key B at 10.
constexpr size_t kAccessBytesAt = 6;
constexpr size_t kKeyBAt = 10;

uint8_t mode_of(KeyType type) {
  return type == KeyType::a ? kModeKeyA : kModeKeyB;
}

const char* name_of(KeyType type) {
  return type == KeyType::a ? "A" : "B";
}

std::string hex(const uint8_t* bytes, size_t count) {
  std::string text;
  // Room for a space, two digits and the terminator; the first byte gets no space, so 0A FF has no
  // leading blank.
  char pair[4];
  for (size_t i = 0; i < count; ++i) {
    std::snprintf(pair, sizeof pair, i ? " %02X" : "%02X", bytes[i]);
    text += pair;
  }
  return text;
}

bool parse_key(const std::string& digits, Key& key) {
  // The length is checked first, so the cast to uint8_t below cannot cut it short.
  if (digits.size() != 2 * kKeySize) return false;
  // Converting into a local buffer leaves the caller's key unchanged when a digit is bad.
  uint8_t bytes[kKeySize + 1];
  if (a_hex(digits.c_str(), bytes, static_cast<uint8_t>(digits.size())) != 0) return false;
  std::memcpy(key.data(), bytes, kKeySize);
  return true;
}

// Loads the key, finds the card again (an earlier failure leaves it idle)
// and authenticates the sector. The reader's status on failure.
StatusCode open_sector(const Options& options, int sector, KeyType type, const Key& key) {
  const uint8_t mode = mode_of(type);
  const uint8_t number = static_cast<uint8_t>(sector);
  // The key is loaded under the same mode and sector number that the authentication below names.
  StatusCode result = rf_load_key(options.reader, mode, number, key.data());
  if (result != 0) return result;
  uint32_t serial = 0;
  result = rf_card(options.reader, kRequestAll, &serial);
  if (result != 0) return result;
  return rf_authentication(options.reader, mode, number);
}

}  // namespace

std::optional<Layout> Layout::for_image_size(size_t bytes) {
  for (Layout layout : {Layout{kSectors1k}, Layout{kSectors4k}}) {
    if (layout.image_size() == bytes) return layout;
  }
  return std::nullopt;
}

Layout Layout::for_kilobytes(int kilobytes) {
  // Any value other than 4 selects the 16-sector layout.
  return Layout{kilobytes == 4 ? kSectors4k : kSectors1k};
}

size_t Layout::image_size() const {
  // The first block of the sector after the last equals the number of blocks, so first_block must
  // accept the value of sectors itself.
  return static_cast<size_t>(first_block(sectors)) * kBlockSize;
}

int Layout::first_block(int sector) const {
  // Sector 32 may take either formula, since both give 128. Sector 35 starts at 128 + 3 * 16 =
  // 176.
  if (sector <= kSmallSectors) return sector * kSmallSectorBlocks;
  return kSmallSectors * kSmallSectorBlocks + (sector - kSmallSectors) * kLargeSectorBlocks;
}

int Layout::blocks_in(int sector) const {
  return sector < kSmallSectors ? kSmallSectorBlocks : kLargeSectorBlocks;
}

std::optional<Key> KeyFile::key(int sector, KeyType type) const {
  const auto& keys = type == KeyType::a ? a : b;
  // The lists are only as long as the highest sector given, so a missing entry and an empty one
  // both mean there is no key.
  if (sector < 0 || static_cast<size_t>(sector) >= keys.size()) return std::nullopt;
  return keys[static_cast<size_t>(sector)];
}

std::optional<KeyFile> parse_key_file(const std::string& text, std::string& error) {
  KeyFile file;
  std::istringstream lines(text);
  std::string line;
  for (int number = 1; std::getline(lines, line); ++number) {
    // Without a # find returns npos and substr keeps the whole line.
    line = line.substr(0, line.find('#'));
    std::istringstream fields(line);
    std::string sector_text, type_text, digits, extra;
    // Blank and comment-only lines are skipped but still counted, so the number in an error
    // matches the file.
    if (!(fields >> sector_text)) continue;
    const std::string where = "key file line " + std::to_string(number) + ": ";
    if (!(fields >> type_text >> digits) || (fields >> extra)) {
      error = where + "expected <sector> <A|B> <12 hex digits>";
      return std::nullopt;
    }
    // The tests run in this order so that stoi only sees one or two digits and cannot throw.
    if (sector_text.size() > 2 ||
        sector_text.find_first_not_of("0123456789") != std::string::npos ||
        std::stoi(sector_text) >= kSectors4k) {
      error = where + "sector must be 0 to 39";
      return std::nullopt;
    }
    const size_t sector = static_cast<size_t>(std::stoi(sector_text));
    if (type_text != "A" && type_text != "a" && type_text != "B" && type_text != "b") {
      error = where + "key type must be A or B";
      return std::nullopt;
    }
    auto& keys = (type_text == "A" || type_text == "a") ? file.a : file.b;
    // New entries are empty: a first key for sector 5 makes six entries, with 0 to 4 still meaning
    // no key.
    if (keys.size() <= sector) keys.resize(sector + 1);
    Key key{};
    if (!parse_key(digits, key)) {
      error = where + "a key is 12 hex digits";
      return std::nullopt;
    }
    // A repeated key is refused even when its digits are the same, so a later line never silently
    // replaces an earlier one.
    if (keys[sector]) {
      error = where + "sector " + sector_text + " key " + type_text + " given twice";
      return std::nullopt;
    }
    keys[sector] = key;
  }
  return file;
}

// Each of the three condition bits is stored per block group, once plain and once inverted. Access
// bytes FF 07 80 give c1 = 0, c2 = 0, c3 = 8 and n1 = F, n2 = F, n3 = 7; all pairs agree, and the
// result is 0, 0, 0, 1.
std::optional<std::array<uint8_t, 4>> access_conditions(const uint8_t* trailer) {
  const uint8_t* access = trailer + kAccessBytesAt;
  const uint8_t c1 = access[1] >> 4, c2 = access[2] & 0x0F, c3 = access[2] >> 4;
  const uint8_t n1 = access[0] & 0x0F, n2 = access[0] >> 4, n3 = access[1] & 0x0F;
  if ((c1 ^ n1) != 0x0F || (c2 ^ n2) != 0x0F || (c3 ^ n3) != 0x0F) return std::nullopt;
  std::array<uint8_t, 4> conditions{};
  for (int i = 0; i < 4; ++i) {
    // Bit i of c1, c2 and c3 forms the condition of group i, with c1 as the highest bit. Entry 3
    // is the trailer's own.
    conditions[i] =
        static_cast<uint8_t>(((c1 >> i) & 1) << 2 | ((c2 >> i) & 1) << 1 | ((c3 >> i) & 1));
  }
  return conditions;
}

// An empty string means that writing this trailer keeps the access bits changeable; otherwise the
// text says why not.
std::string lock_reason(const uint8_t* trailer) {
  const auto conditions = access_conditions(trailer);
  if (!conditions)
    return "its access bits disagree with their inverted copies: the sector would become unusable";
  const uint8_t own = (*conditions)[3];
  // Only conditions 1, 3 and 5 let a key write the access bits again.
  if (own != 1 && own != 3 && own != 5) {
    return "trailer condition " + std::to_string(own) + " lets no key change the access bits again";
  }
  return "";
}

bool read_card(const Options& options, std::vector<uint8_t>& image, std::ostream& log) {
  // The image is filled as sectors are read, so after a false return it holds the sectors read so
  // far and zeros elsewhere.
  image.assign(options.layout.image_size(), 0);
  for (int sector = 0; sector < options.layout.sectors; ++sector) {
    const int first = options.layout.first_block(sector);
    const int count = options.layout.blocks_in(sector);
    bool done = false;
    StatusCode last = 0;
    // Key B is tried only when key A is absent or failed, and then the sector is read again from
    // its first block.
    for (KeyType type : {KeyType::a, KeyType::b}) {
      const std::optional<Key> key = options.keys.key(sector, type);
      if (!key || done) continue;
      last = open_sector(options, sector, type, *key);
      // A failed open_sector leaves last non-zero, so no block is read.
      for (int i = 0; i < count && last == 0; ++i) {
        last = rf_read(options.reader, static_cast<uint8_t>(first + i),
                       image.data() + static_cast<size_t>(first + i) * kBlockSize);
      }
      done = last == 0;
    }
    if (!done) {
      log << "sector " << sector << ": cannot be read with the key file's keys (last result "
          << last << ")\n";
      return false;
    }
    // Key A never reads back, key B only under some conditions: the image
    // keeps the keys that open the sector.
    uint8_t* trailer =
        image.data() + static_cast<size_t>(options.layout.trailer(sector)) * kBlockSize;
    // Only keys present in the key file replace trailer bytes; for a missing key the bytes stay as
    // the card returned them.
    if (auto key_a = options.keys.key(sector, KeyType::a))
      std::memcpy(trailer, key_a->data(), kKeySize);
    if (auto key_b = options.keys.key(sector, KeyType::b)) {
      std::memcpy(trailer + kKeyBAt, key_b->data(), kKeySize);
    }
  }
  rf_halt(options.reader);
  return true;
}

// The image must hold at least layout.image_size() bytes, as the copies are not bounds-checked.
// Writes come out in ascending sector and block order, and write_card depends on each sector's
// writes being adjacent.
std::vector<PlannedWrite> plan_write(const Layout& layout, const std::vector<uint8_t>& image) {
  std::vector<PlannedWrite> plan;
  for (int sector = 0; sector < layout.sectors; ++sector) {
    const int first = layout.first_block(sector);
    for (int i = 0; i < layout.blocks_in(sector); ++i) {
      const int block = first + i;
      if (block == 0) continue;  // the manufacturer block cannot be written
      PlannedWrite write{sector, block, block == layout.trailer(sector), {}};
      std::memcpy(write.data.data(), image.data() + static_cast<size_t>(block) * kBlockSize,
                  kBlockSize);
      plan.push_back(write);
    }
  }
  return plan;
}

std::vector<std::string> lock_refusals(const std::vector<PlannedWrite>& plan, bool allow_lock) {
  std::vector<std::string> refusals;
  // With allow_lock set no trailer is examined, and the empty list lets everything through.
  if (allow_lock) return refusals;
  for (const PlannedWrite& write : plan) {
    if (!write.trailer) continue;
    const std::string reason = lock_reason(write.data.data());
    if (!reason.empty()) {
      refusals.push_back("sector " + std::to_string(write.sector) + " trailer (block " +
                         std::to_string(write.block) + "): " + reason);
    }
  }
  return refusals;
}

void print_plan(const std::vector<PlannedWrite>& plan, std::ostream& out) {
  for (const PlannedWrite& write : plan) {
    char head[40];
    std::snprintf(head, sizeof head, "sector %2d block %3d  ", write.sector, write.block);
    out << head;
    if (write.trailer) {
      // Keys are never shown.
      out << "trailer: key A ************, access " << hex(write.data.data() + kAccessBytesAt, 4)
          << ", key B ************";
      // The warning is printed whether or not locking was allowed, since the plan carries no such
      // flag.
      const std::string reason = lock_reason(write.data.data());
      if (!reason.empty()) out << "  LOCKS THE SECTOR: " << reason;
    } else {
      out << hex(write.data.data(), kBlockSize);
    }
    out << "\n";
  }
}

bool write_card(const Options& options, const std::vector<PlannedWrite>& plan, std::ostream& log) {
  size_t at = 0;
  while (at < plan.size()) {
    const int sector = plan[at].sector;
    // at and end bracket the writes of one sector, which share one authentication.
    size_t end = at;
    while (end < plan.size() && plan[end].sector == sector) ++end;
    bool done = false;
    // Stays as the message only when neither key exists; otherwise the latest attempt replaces it.
    std::string failure = "no key for it in the key file";
    for (KeyType type : {KeyType::a, KeyType::b}) {
      const std::optional<Key> key = options.keys.key(sector, type);
      if (!key || done) continue;
      StatusCode result = open_sector(options, sector, type, *key);
      failure = "authentication with key " + std::string(name_of(type)) + " gave " +
                std::to_string(result);
      // A second key starts again at the sector's first planned block, so blocks written under the
      // first key may be written twice.
      for (size_t i = at; i < end && result == 0; ++i) {
        const PlannedWrite& write = plan[i];
        const uint8_t block = static_cast<uint8_t>(write.block);
        result = rf_write(options.reader, block, write.data.data());
        if (result != 0) {
          failure = "write of block " + std::to_string(write.block) + " with key " + name_of(type) +
                    " gave " + std::to_string(result);
          break;
        }
        // The result is still 0 here, so a trailer counts as done once its write succeeds, without
        // a comparison.
        if (write.trailer) break;  // keys do not read back
        Block back{};
        result = rf_read(options.reader, block, back.data());
        if (result != 0 || back != write.data) {
          failure = "block " + std::to_string(write.block) + " does not read back as written";
          // A read that succeeds with different data has result 0, so a non-zero code is set to
          // end the loop and mark the key as failed.
          result = result != 0 ? result : -82;
        }
      }
      done = result == 0;
    }
    if (!done) {
      log << "sector " << sector << ": " << failure << "\n";
      // Sectors completed before this one stay written; nothing is rolled back.
      return false;
    }
    at = end;
  }
  rf_halt(options.reader);
  return true;
}

}  // namespace ferrund_dump
