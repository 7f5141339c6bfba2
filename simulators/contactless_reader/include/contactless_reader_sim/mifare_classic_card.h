// A Mifare Classic card, 1K (16 sectors of 4 blocks) or 4K (32 sectors of 4
// blocks, then 8 of 16), as a card enforces its rules:
// - block 0 holds the serial, its check byte (XOR of the four serial bytes),
//   SAK and ATQA, and can never be written;
// - authentication per sector with key A or key B, compared with the
//   trailer's keys; a wrong key leaves the card idle;
// - the access conditions of each sector trailer, decoded from C1/C2/C3 and
//   their inverted copies, enforced separately for key A and key B; a
//   trailer whose bits disagree makes the sector unusable; key A always
//   reads as zeros, key B reads as zeros unless the conditions allow it; a
//   trailer write changes only the parts the key may write;
// - value blocks checked as the card checks them (value, inverted value,
//   value; address, inverted address, address, inverted address), a
//   transfer buffer filled by increment, decrement and restore and written
//   by transfer;
// - any refused command (NAK) leaves the card idle, needing a new request.
#pragma once

#include <array>
#include <memory>
#include <vector>

#include "contactless_reader_sim/contactless_card.h"
#include "contactless_reader_sim/mifare_access.h"

namespace contactless_sim {

constexpr size_t kBlockSize = 16;
constexpr size_t kKeySize = 6;
using Block = std::array<uint8_t, kBlockSize>;
using Key = std::array<uint8_t, kKeySize>;

enum class ClassicSize { k1k, k4k };

// Where blocks lie on a card of each size.
struct ClassicLayout {
  ClassicSize size;
  int sector_count() const;
  int block_count() const;
  int first_block(int sector) const;
  int blocks_in_sector(int sector) const;
  int sector_of(int block) const;
  int trailer_of(int sector) const;
  bool is_trailer(int block) const;
  // The access condition group (0 to 3) that governs `block`: in a sector
  // of 16 blocks, blocks 0-4, 5-9, 10-14 and the trailer.
  int group_of(int block) const;
};

constexpr uint32_t kDefaultSerial = 0x4D3C2B1A;  // bytes 1A 2B 3C 4D
constexpr Key kTransportKey = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
constexpr AccessConditions kTransportConditions = {0, 0, 0, 1};
constexpr uint8_t kTransportExtraByte = 0x69;

// Key A, access bytes, the extra byte, key B.
Block trailer(const Key& key_a, const AccessConditions& conditions, const Key& key_b,
              uint8_t extra = kTransportExtraByte);
// The value block of `value` with address byte `address`.
Block value_block(uint32_t value, uint8_t address);
// The value of a block in the card's value format, or nullopt.
std::optional<uint32_t> value_in_block(const Block& block);

// Value operations of the card.
enum class ValueOperation { increment, decrement, restore };

// The card's answer to a memory command.
enum class CardAnswer { ok, silent, refused, authentication_failed };

class MifareClassicCard : public ContactlessCard {
 public:
  // A card as it leaves the factory: block 0 from the serial, data blocks
  // zero, every trailer with transport keys and conditions.
  explicit MifareClassicCard(ClassicSize size = ClassicSize::k1k, uint32_t serial = kDefaultSerial);
  // A card from an image of 1024 or 4096 bytes (blocks in order); the serial
  // is block 0's first four bytes. nullptr for any other size.
  static std::shared_ptr<MifareClassicCard> from_image(const std::vector<uint8_t>& image);

  ClassicLayout layout() const { return layout_; }
  std::vector<uint8_t> image() const;
  Block block(int block) const;
  // Sets a block as it is, outside any rule (block 0 and trailers too).
  void set_block(int block, const Block& data);
  void set_trailer(int sector, const Key& key_a, const AccessConditions& conditions,
                   const Key& key_b, uint8_t extra = kTransportExtraByte);
  // A value block of `value` carrying `block`'s own address.
  void set_value(int block, uint32_t value);
  // The sector the card is authenticated for, and with which key.
  std::optional<int> authenticated_sector() const;
  std::optional<KeyType> authenticated_key() const;
  // The next `count` writes and transfers are acknowledged but not stored,
  // as by a card taken away in the middle of programming.
  void drop_next_writes(int count);

  // --- what the reader does to the card ---
  // `key` nullopt: the reader holds no key for it, which cannot succeed.
  CardAnswer authenticate(int sector, KeyType key_type, const std::optional<Key>& key);
  CardAnswer read(int block, Block& out);
  CardAnswer write(int block, const Block& data);
  CardAnswer value_operation(ValueOperation op, int block, uint32_t amount);
  CardAnswer transfer(int block);
  // Decrement and transfer in one: a value block, or the two 16-bit copies
  // of a light value layout (decremented in place, first valid copy).
  CardAnswer decrement_transfer(int block, uint32_t amount);

 protected:
  void on_power_up() override;
  void on_deselect() override;

 private:
  // mutex_ held. The card's checks before a block command; false after
  // refusing.
  bool may_access(int block, const char* command);
  std::optional<AccessConditions> conditions_of(int sector) const;
  bool allowed(int block, DataOperation op);
  bool store(int block, const Block& data);

  ClassicLayout layout_;
  std::vector<Block> blocks_;
  std::optional<int> auth_sector_;
  KeyType auth_key_ = KeyType::a;
  std::optional<Block> transfer_buffer_;
  int dropped_writes_ = 0;
};

}  // namespace contactless_sim
