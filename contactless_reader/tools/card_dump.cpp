#include "card_dump.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace ferrund_dump {
namespace {

constexpr int kSmallSectors = 32;
constexpr int kSmallSectorBlocks = 4;
constexpr int kLargeSectorBlocks = 16;
constexpr int kSectors1k = 16;
constexpr int kSectors4k = 40;
// The size byte of the select answer: bit 0x10 marks the 4K card among the
// Mifare Classic cards (0x08 and 0x18).
constexpr uint8_t kSelect1k = 0x08;
constexpr uint8_t kSelect4k = 0x18;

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

std::optional<Layout> Layout::for_select_answer(uint8_t size_byte) {
  if (size_byte == kSelect1k) return Layout{kSectors1k};
  if (size_byte == kSelect4k) return Layout{kSectors4k};
  return std::nullopt;
}

int Layout::kilobytes() const {
  return sectors == kSectors4k ? 4 : 1;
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

const char* name_of(KeyType type) {
  return type == KeyType::a ? "A" : "B";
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
  for (const KeyFileLine& line : key_file_lines(text)) {
    const std::string where = "key file line " + std::to_string(line.number) + ": ";
    if (line.fields.size() != 3) {
      error = where + "expected <sector> <A|B> <12 hex digits>";
      return std::nullopt;
    }
    const std::string& type_text = line.fields[1];
    const auto sector = parse_small_number(line.fields[0], kSectors4k);
    if (!sector) {
      error = where + "sector must be 0 to 39";
      return std::nullopt;
    }
    if (type_text != "A" && type_text != "a" && type_text != "B" && type_text != "b") {
      error = where + "key type must be A or B";
      return std::nullopt;
    }
    const auto key = parse_six_bytes(line.fields[2]);
    if (!key) {
      error = where + "a key is 12 hex digits";
      return std::nullopt;
    }
    auto& keys = (type_text == "A" || type_text == "a") ? file.a : file.b;
    if (keys.size() <= *sector) keys.resize(*sector + 1);
    if (keys[*sector]) {
      error = where + "sector " + line.fields[0] + " key " + type_text + " given twice";
      return std::nullopt;
    }
    keys[*sector] = *key;
  }
  return file;
}

bool key_b_readable(uint8_t trailer_condition) {
  return trailer_condition <= 2;
}

std::string lock_reason(const uint8_t* trailer) {
  const auto conditions = access_conditions(trailer + kTrailerAccessAt);
  if (!conditions)
    return "its access bits disagree with their inverted copies: the sector would become unusable";
  const uint8_t own = (*conditions)[3];
  // Only conditions 1, 3 and 5 let a key write the access bits again.
  if (own != 1 && own != 3 && own != 5) {
    return "trailer condition " + std::to_string(own) + " lets no key change the access bits again";
  }
  return "";
}

bool blank_trailer(const uint8_t* trailer) {
  return std::all_of(trailer, trailer + kBlockSize, [](uint8_t byte) { return byte == 0; });
}

WritePlan plan_write(const Layout& layout, const std::vector<uint8_t>& image) {
  WritePlan plan;
  plan.layout = layout;
  for (int sector = 0; sector < layout.sectors; ++sector) {
    if (blank_trailer(image.data() + static_cast<size_t>(layout.trailer(sector)) * kBlockSize)) {
      plan.blank_sectors.push_back(sector);
      continue;
    }
    const int first = layout.first_block(sector);
    for (int i = 0; i < layout.blocks_in(sector); ++i) {
      const int block = first + i;
      if (block == 0) continue;  // the manufacturer block cannot be written
      PlannedWrite write{sector, block, block == layout.trailer(sector), {}};
      std::memcpy(write.data.data(), image.data() + static_cast<size_t>(block) * kBlockSize,
                  kBlockSize);
      plan.writes.push_back(write);
    }
  }
  return plan;
}

std::vector<std::string> lock_refusals(const WritePlan& plan, bool allow_lock) {
  std::vector<std::string> refusals;
  if (allow_lock) return refusals;
  for (const PlannedWrite& write : plan.writes) {
    if (!write.trailer) continue;
    const std::string reason = lock_reason(write.data.data());
    if (!reason.empty()) {
      refusals.push_back("sector " + std::to_string(write.sector) + " trailer (block " +
                         std::to_string(write.block) + "): " + reason);
    }
  }
  return refusals;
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

void print_plan(const WritePlan& plan, std::ostream& out) {
  auto blank = plan.blank_sectors.begin();
  char head[40];
  const auto print_blank_before = [&](int sector) {
    for (; blank != plan.blank_sectors.end() && *blank < sector; ++blank) {
      std::snprintf(head, sizeof head, "sector %2d            ", *blank);
      out << head << "not written: the image's trailer is blank\n";
    }
  };
  for (const PlannedWrite& write : plan.writes) {
    print_blank_before(write.sector);
    std::snprintf(head, sizeof head, "sector %2d block %3d  ", write.sector, write.block);
    out << head;
    if (write.trailer) {
      // Keys are never shown.
      out << "trailer: key A ************, access " << hex(write.data.data() + kTrailerAccessAt, 4)
          << ", key B ************";
      const std::string reason = lock_reason(write.data.data());
      if (!reason.empty()) out << "  LOCKS THE SECTOR: " << reason;
    } else {
      out << hex(write.data.data(), kBlockSize);
    }
    out << "\n";
  }
  print_blank_before(plan.layout.sectors);
}

}  // namespace ferrund_dump
