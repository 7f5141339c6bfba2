#include "card_transfer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace ferrund_dump {
namespace {

// The reader's authentication modes: 0 to 3 take key A, 4 to 7 key B. Keys
// are loaded under the mode they are used with.
constexpr uint8_t kModeKeyA = 0;
constexpr uint8_t kModeKeyB = 4;
// Request all: a card halted by an earlier step answers too.
constexpr uint8_t kRequestAll = 1;
// The library's code for data that do not read back as written.
constexpr StatusCode kNotAsWritten = -82;
// The trailer bytes a key may read back: the access bytes and the extra byte.
constexpr size_t kAccessAreaSize = kTrailerAccessSize + 1;

enum class KeyUse { untried, opened, refused };

uint8_t mode_of(KeyType type) {
  return type == KeyType::a ? kModeKeyA : kModeKeyB;
}

std::string gave(const std::string& what, StatusCode result) {
  return what + " gave " + std::to_string(result);
}

std::string joined(const std::vector<std::string>& parts) {
  std::string text;
  for (const std::string& part : parts) text += (text.empty() ? "" : "; ") + part;
  return text;
}

uint8_t* block_at(std::vector<uint8_t>& image, int block) {
  return image.data() + static_cast<size_t>(block) * kBlockSize;
}

// Loads the key, finds the card again (an earlier failure leaves it idle)
// and authenticates the sector. The reader's status on failure.
StatusCode open_sector(const Options& options, int sector, KeyType type, const Key& key) {
  const uint8_t mode = mode_of(type);
  const uint8_t number = static_cast<uint8_t>(sector);
  StatusCode result = rf_load_key(options.reader, mode, number, key.data());
  if (result != 0) return result;
  uint32_t serial = 0;
  result = rf_card(options.reader, kRequestAll, &serial);
  if (result != 0) return result;
  return rf_authentication(options.reader, mode, number);
}

// What one sector's read has found out.
struct SectorRead {
  std::vector<bool> done;  // per block of the sector
  KeyUse use[2] = {KeyUse::untried, KeyUse::untried};
  std::optional<KeyType> trailer_read_with;
  std::vector<std::string> reasons;  // why blocks were not read
};

// Reads the blocks of the sector not read yet with one key. A refused read
// leaves the card idle, so the sector is opened again before the next.
void read_with(const Options& options, int sector, KeyType type, const Key& key,
               std::vector<uint8_t>& image, SectorRead& read) {
  const std::string with = std::string(" with key ") + name_of(type);
  StatusCode result = open_sector(options, sector, type, key);
  if (result != 0) {
    read.use[static_cast<int>(type)] = KeyUse::refused;
    read.reasons.push_back(gave("authentication" + with, result));
    return;
  }
  read.use[static_cast<int>(type)] = KeyUse::opened;
  const int first = options.layout.first_block(sector);
  const size_t count = read.done.size();
  for (size_t i = 0; i < count; ++i) {
    if (read.done[i]) continue;
    const int block = first + static_cast<int>(i);
    Block data{};
    result = rf_read(options.reader, static_cast<uint8_t>(block), data.data());
    if (result == 0) {
      std::memcpy(block_at(image, block), data.data(), kBlockSize);
      read.done[i] = true;
      if (i + 1 == count) read.trailer_read_with = type;
      continue;
    }
    read.reasons.push_back(gave("block " + std::to_string(block) + with, result));
    if (open_sector(options, sector, type, key) != 0) return;
  }
}

// Puts the keys the tool knows into the trailer as read; what it does not
// know, in words (empty when it knows both keys).
std::vector<std::string> fill_keys(const Options& options, int sector, const SectorRead& read,
                                   uint8_t* trailer) {
  std::vector<std::string> unknown;
  const std::optional<Key> key_a = options.keys.key(sector, KeyType::a);
  const std::optional<Key> key_b = options.keys.key(sector, KeyType::b);
  if (read.use[0] == KeyUse::opened) {
    std::memcpy(trailer, key_a->data(), kKeySize);
  } else {
    unknown.push_back(
        std::string("key A ") +
        (key_a ? "of the key file does not open the sector" : "is not in the key file") +
        ", and a card never shows key A");
  }
  const auto conditions = access_conditions(trailer + kTrailerAccessAt);
  const uint8_t own = conditions ? (*conditions)[3] : 0;
  if (read.trailer_read_with == KeyType::a && conditions && key_b_readable(own)) {
    return unknown;  // the card showed key B
  }
  KeyUse use_b = read.use[1];
  if (use_b == KeyUse::untried && key_b) {
    // Key A sufficed for the blocks: key B goes into the copy only once it
    // has opened the sector.
    use_b =
        open_sector(options, sector, KeyType::b, *key_b) == 0 ? KeyUse::opened : KeyUse::refused;
  }
  if (use_b == KeyUse::opened) {
    std::memcpy(trailer + kTrailerKeyBAt, key_b->data(), kKeySize);
  } else if (key_b) {
    unknown.push_back("key B of the key file does not open the sector");
  } else {
    unknown.push_back(
        "key B is not in the key file, and the card does not show it (trailer "
        "condition " +
        std::to_string(own) + ")");
  }
  return unknown;
}

std::string block_list(const Layout& layout, int sector, const std::vector<bool>& done) {
  std::string text;
  for (size_t i = 0; i < done.size(); ++i) {
    if (done[i]) continue;
    text += (text.empty() ? "" : ", ") + std::to_string(layout.first_block(sector) + int(i));
  }
  return text;
}

// After a trailer write: the sector opens with the new keys and reads back
// the access bytes (and key B, where key A reads it). 0, or a failure
// code with the reason in `failure`.
StatusCode verify_trailer(const Options& options, const PlannedWrite& write, std::string& failure) {
  const uint8_t* trailer = write.data.data();
  const auto conditions = access_conditions(trailer + kTrailerAccessAt);
  // Access bits that disagree (written only with --allow-lock) make the
  // sector unusable: nothing can be read back.
  if (!conditions) return 0;
  const std::string what = "trailer (block " + std::to_string(write.block) + ")";
  Key key_a{}, key_b{};
  std::memcpy(key_a.data(), trailer, kKeySize);
  std::memcpy(key_b.data(), trailer + kTrailerKeyBAt, kKeySize);
  StatusCode result = open_sector(options, write.sector, KeyType::a, key_a);
  if (result != 0) {
    failure = what + " does not read back as written: " + gave("its new key A", result);
    return result;
  }
  Block back{};
  result = rf_read(options.reader, static_cast<uint8_t>(write.block), back.data());
  if (result != 0) {
    failure = gave(what + ", read back with its new key A,", result);
    return result;
  }
  const size_t at = kTrailerAccessAt;
  if (std::memcmp(back.data() + at, trailer + at, kAccessAreaSize) != 0) {
    failure = what + " reads back with access bytes " + hex(back.data() + at, kAccessAreaSize) +
              ", not " + hex(trailer + at, kAccessAreaSize);
    return kNotAsWritten;
  }
  if (key_b_readable((*conditions)[3])) {
    if (std::memcmp(back.data() + kTrailerKeyBAt, key_b.data(), kKeySize) != 0) {
      failure = what + " does not read back as written: key B differs";
      return kNotAsWritten;
    }
    return 0;
  }
  result = open_sector(options, write.sector, KeyType::b, key_b);
  if (result != 0)
    failure = what + " does not read back as written: " + gave("its new key B", result);
  return result;
}

// Writes one sector's blocks with one key, each data block read back, the
// trailer verified.
StatusCode write_with(const Options& options, const PlannedWrite* begin, const PlannedWrite* end,
                      KeyType type, std::string& failure) {
  const std::string with = std::string(" with key ") + name_of(type);
  StatusCode result =
      open_sector(options, begin->sector, type, *options.keys.key(begin->sector, type));
  if (result != 0) {
    failure = gave("authentication" + with, result);
    return result;
  }
  for (const PlannedWrite* write = begin; write != end; ++write) {
    const uint8_t block = static_cast<uint8_t>(write->block);
    result = rf_write(options.reader, block, write->data.data());
    if (result != 0) {
      failure = gave("write of block " + std::to_string(write->block) + with, result);
      return result;
    }
    if (write->trailer) return verify_trailer(options, *write, failure);
    Block back{};
    result = rf_read(options.reader, block, back.data());
    if (result != 0 || back != write->data) {
      failure = "block " + std::to_string(write->block) + " does not read back as written";
      return result != 0 ? result : kNotAsWritten;
    }
  }
  return 0;
}

}  // namespace

std::optional<Layout> probe_card(ReaderHandle reader, std::string& error) {
  uint16_t type = 0;
  uint32_t serial = 0;
  uint8_t size = 0;
  StatusCode result = rf_request(reader, kRequestAll, &type);
  if (result == 0) result = rf_anticoll(reader, 0, &serial);
  if (result == 0) result = rf_select(reader, serial, &size);
  if (result != 0) {
    error = gave("no card found: request, anticollision and select", result);
    return std::nullopt;
  }
  const auto layout = Layout::for_select_answer(size);
  if (!layout) {
    char answer[8];
    std::snprintf(answer, sizeof answer, "%02X", size);
    error = std::string(
                "the card in the field is no Mifare Classic 1K or 4K card (its select "
                "answer is ") +
            answer + ")";
  }
  // Halted, the card answers the request of the first sector's opening
  // (request all) as a card fresh in the field does.
  rf_halt(reader);
  return layout;
}

std::vector<int> read_card(const Options& options, std::vector<uint8_t>& image, std::ostream& log) {
  image.assign(options.layout.image_size(), 0);
  std::vector<int> missing;
  for (int sector = 0; sector < options.layout.sectors; ++sector) {
    if (options.on_sector && !options.on_sector(sector, options.layout.sectors)) {
      for (; sector < options.layout.sectors; ++sector) missing.push_back(sector);
      break;
    }
    SectorRead read;
    read.done.assign(static_cast<size_t>(options.layout.blocks_in(sector)), false);
    for (KeyType type : {KeyType::a, KeyType::b}) {
      const std::optional<Key> key = options.keys.key(sector, type);
      const bool all = std::all_of(read.done.begin(), read.done.end(), [](bool d) { return d; });
      if (key && !all) read_with(options, sector, type, *key, image, read);
    }
    uint8_t* trailer = block_at(image, options.layout.trailer(sector));
    const std::string where = "sector " + std::to_string(sector) + ": ";
    const char* blank =
        ": its trailer is left blank in the image, and a write leaves the sector alone";
    if (std::find(read.done.begin(), read.done.end(), false) != read.done.end()) {
      missing.push_back(sector);
      if (read.reasons.empty()) read.reasons.push_back("no key for it in the key file");
      const bool none = std::find(read.done.begin(), read.done.end(), true) == read.done.end();
      log << where
          << (none ? "not read"
                   : "blocks " + block_list(options.layout, sector, read.done) + " not read")
          << ": " << joined(read.reasons)
          << (none ? ": its blocks are left zero in the image, and a write leaves the sector alone"
                   : blank)
          << "\n";
      std::memset(trailer, 0, kBlockSize);
      continue;
    }
    const std::vector<std::string> unknown = fill_keys(options, sector, read, trailer);
    if (!unknown.empty()) {
      missing.push_back(sector);
      log << where << joined(unknown) << blank << "\n";
      std::memset(trailer, 0, kBlockSize);
    }
  }
  rf_halt(options.reader);
  return missing;
}

bool write_card(const Options& options, const WritePlan& plan, std::ostream& log) {
  const PlannedWrite* at = plan.writes.data();
  const PlannedWrite* const last = at + plan.writes.size();
  while (at != last) {
    const int sector = at->sector;
    if (options.on_sector && !options.on_sector(sector, plan.layout.sectors)) {
      log << "stopped before sector " << sector << "\n";
      return false;
    }
    const PlannedWrite* end = at;
    while (end != last && end->sector == sector) ++end;
    StatusCode result = -1;
    std::string failure = "no key for it in the key file";
    for (KeyType type : {KeyType::a, KeyType::b}) {
      if (result == 0 || !options.keys.key(sector, type)) continue;
      result = write_with(options, at, end, type, failure);
    }
    if (result != 0) {
      log << "sector " << sector << ": " << failure << "\n";
      return false;
    }
    at = end;
  }
  rf_halt(options.reader);
  return true;
}

}  // namespace ferrund_dump
