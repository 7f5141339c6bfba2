#include "sector_access.h"

#include "tool_reader.h"

namespace ferrund_tool {
namespace {

using ferrund_dump::KeyType;

// Request all: a card halted by an earlier step answers too.
constexpr uint8_t kRequestAll = 1;
// The reader's authentication modes: 0 to 3 take key A, 4 to 7 key B; keys
// are loaded under the mode they are used with (as ferrund-dump does).
constexpr uint8_t kModeKeyA = 0;
constexpr uint8_t kModeKeyB = 4;
constexpr uint8_t kSelect1k = 0x08;
constexpr uint8_t kSelect4k = 0x18;
// A 4K card: 32 sectors of 4 blocks, then 8 of 16.
constexpr int kSmallSectors = 32;
constexpr int kSmallBlocks = 4;
constexpr int kLargeBlocks = 16;

// Results after which another key cannot help: the reader or card is gone.
bool final_result(int result) {
  return result == FERRUND_E_NO_LINK || result == 1;
}

// Results another key may change: the card's refusals, and a value block
// that cannot be read (the library hides the reader's reason).
bool key_may_matter(int result) {
  return result > 0 || result == FERRUND_E_VALUE_UNREADABLE;
}

}  // namespace

int find_card(ReaderHandle reader, CardId& card) {
  CardId found;
  int result = rf_request(reader, kRequestAll, &found.type);
  if (result == 0) result = rf_anticoll(reader, 0, &found.serial);
  if (result == 0) result = rf_select(reader, found.serial, &found.size);
  if (result == 0) card = found;
  return result;
}

std::string card_kind(uint8_t size) {
  if (size == kSelect1k) return "Mifare Classic 1K";
  if (size == kSelect4k) return "Mifare Classic 4K";
  return "unknown";
}

int sector_of(int block) {
  if (block < kSmallSectors * kSmallBlocks) return block / kSmallBlocks;
  return kSmallSectors + (block - kSmallSectors * kSmallBlocks) / kLargeBlocks;
}

int first_block(int sector) {
  if (sector <= kSmallSectors) return sector * kSmallBlocks;
  return kSmallSectors * kSmallBlocks + (sector - kSmallSectors) * kLargeBlocks;
}

int blocks_in(int sector) {
  return sector < kSmallSectors ? kSmallBlocks : kLargeBlocks;
}

bool is_trailer(int block) {
  const int sector = sector_of(block);
  return block == first_block(sector) + blocks_in(sector) - 1;
}

int SectorAccess::open_with(KeyType type) {
  const uint8_t mode = type == KeyType::a ? kModeKeyA : kModeKeyB;
  const auto number = static_cast<uint8_t>(sector_);
  int result = rf_load_key(reader_, mode, number, keys_.key(sector_, type)->data());
  CardId card;
  if (result == 0) result = find_card(reader_, card);
  if (result == 0) result = rf_authentication(reader_, mode, number);
  open_ = result == 0;
  current_ = type;
  if (!open_) {
    failures_.push_back(std::string("authentication with key ") + ferrund_dump::name_of(type) +
                        " gave " + result_text(result));
  }
  return result;
}

int SectorAccess::run(const std::string& what, const std::function<int()>& operation) {
  std::vector<KeyType> order;
  if (open_) order.push_back(current_);
  for (KeyType type : {KeyType::a, KeyType::b}) {
    if (keys_.key(sector_, type) && !(open_ && type == current_)) order.push_back(type);
  }
  if (order.empty()) {
    failures_.push_back("no key for sector " + std::to_string(sector_) + " in the key file");
    return kNoKey;
  }
  int result = kNoKey;
  for (KeyType type : order) {
    if (!open_ || type != current_) {
      result = open_with(type);
      if (result != 0) {
        if (final_result(result)) return result;
        continue;
      }
    }
    result = operation();
    if (result == 0) return 0;
    failures_.push_back(what + " with key " + ferrund_dump::name_of(type) + " gave " +
                        result_text(result));
    open_ = false;  // a refused command leaves the card idle
    if (final_result(result) || !key_may_matter(result)) return result;
  }
  return result;
}

std::string SectorAccess::failure() const {
  std::string text;
  for (const std::string& part : failures_) text += (text.empty() ? "" : "; ") + part;
  return text;
}

}  // namespace ferrund_tool
