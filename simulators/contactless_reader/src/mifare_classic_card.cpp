/*
 * Simulates a sectored memory card: blocks of data, with a trailer in each sector that holds two
 * keys and the access bits. A successful authenticate() opens one sector. Reads, writes and value
 * commands then pass may_access() for the sector, and a check of the block's own conditions,
 * before data moves. Increment, decrement and restore leave their result in a buffer that
 * transfer() stores. Commands change blocks through store(), which can drop writes on request. The
 * commands lock the mutex, while helpers such as may_access(), allowed() and store() take no lock
 * and rely on the caller's.
 */
#include "contactless_reader_sim/mifare_classic_card.h"

#include <algorithm>
#include <cstring>

namespace contactless_sim {
namespace {

constexpr int kSmallSectors4k = 32;
constexpr int kSmallSectorBlocks = 4;
constexpr int kLargeSectorBlocks = 16;
// The 15 data blocks of a large sector share three access conditions, five blocks to each.
constexpr int kLargeGroupBlocks = 5;
constexpr int kTrailerGroup = 3;
constexpr size_t kAccessOffset = 6;
constexpr size_t kKeyBOffset = 10;
constexpr size_t kAccessAreaSize = 4;  // access bytes and the extra byte

constexpr uint16_t kAtqa1k = 0x0004;
constexpr uint16_t kAtqa4k = 0x0002;
constexpr uint8_t kSak1k = 0x08;
constexpr uint8_t kSak4k = 0x18;

// Light value layout: two 16-bit copies (low, high, ~low, ~high) at bytes 0
// and 4.
std::optional<int> valid_light_copy(const Block& block) {
  // The first copy whose complements match wins, so copy 1 counts only when copy 0 is damaged.
  // Bytes 05 01 FA FE form a good copy: FA is ~05 and FE is ~01.
  for (int copy = 0; copy < 2; ++copy) {
    const size_t at = static_cast<size_t>(copy) * 4;
    if (block[at + 2] == static_cast<uint8_t>(~block[at]) &&
        block[at + 3] == static_cast<uint8_t>(~block[at + 1])) {
      return copy;
    }
  }
  return std::nullopt;
}

void put_le32(uint8_t* out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(value >> (8 * i));
}

uint32_t le32(const uint8_t* in) {
  return static_cast<uint32_t>(in[0]) | static_cast<uint32_t>(in[1]) << 8 |
         static_cast<uint32_t>(in[2]) << 16 | static_cast<uint32_t>(in[3]) << 24;
}

Block factory_block0(const Serial& serial, uint16_t atqa, uint8_t sak) {
  Block block{};
  std::copy(serial.begin(), serial.end(), block.begin());
  // Check byte over the serial: 01 02 04 08 gives 0F.
  block[4] = serial[0] ^ serial[1] ^ serial[2] ^ serial[3];
  block[5] = sak;
  // Low byte first, so 0x0004 is stored as 04 00.
  block[6] = static_cast<uint8_t>(atqa);
  block[7] = static_cast<uint8_t>(atqa >> 8);
  const char maker[] = "FSIM-MC1";  // manufacturer data
  // Copies the eight characters without the terminating zero, which fills bytes 8 to 15 exactly.
  std::memcpy(block.data() + 8, maker, 8);
  return block;
}

}  // namespace

int ClassicLayout::sector_count() const {
  return size == ClassicSize::k1k ? 16 : 40;
}

int ClassicLayout::block_count() const {
  return size == ClassicSize::k1k ? 64 : 256;
}

// Sectors 0 to 31 have 4 blocks and later ones 16, so sector 33 starts at 32 * 4 + 1 * 16 = 144.
// The same formula serves the 1K card, whose 16 sectors all fall in the small range. The sector is
// not range-checked here.
int ClassicLayout::first_block(int sector) const {
  if (sector < kSmallSectors4k) return sector * kSmallSectorBlocks;
  return kSmallSectors4k * kSmallSectorBlocks + (sector - kSmallSectors4k) * kLargeSectorBlocks;
}

int ClassicLayout::blocks_in_sector(int sector) const {
  return sector < kSmallSectors4k ? kSmallSectorBlocks : kLargeSectorBlocks;
}

// Inverse of first_block(): block 150 lies 22 blocks past the 128 small-sector blocks, and 22 / 16
// = 1 gives sector 33. Callers check the block number first, since an out-of-range one still
// yields a sector number.
int ClassicLayout::sector_of(int block) const {
  const int small_blocks = kSmallSectors4k * kSmallSectorBlocks;
  if (block < small_blocks) return block / kSmallSectorBlocks;
  return kSmallSectors4k + (block - small_blocks) / kLargeSectorBlocks;
}

int ClassicLayout::trailer_of(int sector) const {
  return first_block(sector) + blocks_in_sector(sector) - 1;
}

bool ClassicLayout::is_trailer(int block) const {
  return block == trailer_of(sector_of(block));
}

// Picks which of the sector's four access conditions governs a block. In a small sector the index
// is the group, and the trailer's index 3 equals kTrailerGroup. In a large one, block 139 has
// index 11 in sector 32, and 11 / 5 gives group 2.
int ClassicLayout::group_of(int block) const {
  const int sector = sector_of(block);
  const int index = block - first_block(sector);
  if (blocks_in_sector(sector) == kSmallSectorBlocks) return index;
  return is_trailer(block) ? kTrailerGroup : index / kLargeGroupBlocks;
}

// Lays out key A in bytes 0 to 5, the access bytes in 6 to 8, the extra byte in 9 and key B from
// 10. The access bytes come from encode_access_bytes(), so callers pass conditions, not raw bits.
Block trailer(const Key& key_a, const AccessConditions& conditions, const Key& key_b,
              uint8_t extra) {
  Block block{};
  std::copy(key_a.begin(), key_a.end(), block.begin());
  const auto access = encode_access_bytes(conditions);
  std::copy(access.begin(), access.end(), block.begin() + kAccessOffset);
  block[9] = extra;
  std::copy(key_b.begin(), key_b.end(), block.begin() + kKeyBOffset);
  return block;
}

// Stores the value three times, the middle one inverted, then the address byte and its complement
// twice. Value 5 at address 4 gives 05 00 00 00, FA FF FF FF, 05 00 00 00, 04 FB 04 FB.
Block value_block(uint32_t value, uint8_t address) {
  Block block{};
  put_le32(&block[0], value);
  put_le32(&block[4], ~value);
  put_le32(&block[8], value);
  block[12] = block[14] = address;
  block[13] = block[15] = static_cast<uint8_t>(~address);
  return block;
}

// Accepts a block only when all copies of value and address agree, and returns nothing otherwise.
// The address itself is not compared with the block's number, because a transferred value keeps
// the address of its source.
std::optional<uint32_t> value_in_block(const Block& block) {
  const uint32_t value = le32(&block[0]);
  if (le32(&block[4]) != ~value || le32(&block[8]) != value) return std::nullopt;
  if (block[12] != block[14] || block[13] != block[15] ||
      block[13] != static_cast<uint8_t>(~block[12])) {
    return std::nullopt;
  }
  return value;
}

// blocks_ is sized from layout_, so layout_ has to be declared before it in the class. A new card
// has zeroed data blocks, a factory block 0 and the transport key as both keys of every sector.
MifareClassicCard::MifareClassicCard(ClassicSize size, uint32_t serial)
    : ContactlessCard(serial_bytes(serial), size == ClassicSize::k1k ? kAtqa1k : kAtqa4k,
                      size == ClassicSize::k1k ? kSak1k : kSak4k),
      layout_{size},
      blocks_(static_cast<size_t>(layout_.block_count())) {
  blocks_[0] = factory_block0(this->serial(), atqa(), sak());
  for (int sector = 0; sector < layout_.sector_count(); ++sector) {
    blocks_[static_cast<size_t>(layout_.trailer_of(sector))] =
        trailer(kTransportKey, kTransportConditions, kTransportKey);
  }
}

// Builds a card from a dump of exactly 64 or 256 blocks and returns null for any other size. The
// size test also guarantees the four bytes from which the serial is read.
std::shared_ptr<MifareClassicCard> MifareClassicCard::from_image(
    const std::vector<uint8_t>& image) {
  ClassicSize size;
  if (image.size() == 64 * kBlockSize) {
    size = ClassicSize::k1k;
  } else if (image.size() == 256 * kBlockSize) {
    size = ClassicSize::k4k;
  } else {
    return nullptr;
  }
  auto card = std::make_shared<MifareClassicCard>(size, le32(image.data()));
  // Overwrites the factory contents, block 0 and the trailers included. The ATQA and SAK the card
  // was constructed with still follow from the image size, not from the bytes in its block 0.
  for (size_t i = 0; i < card->blocks_.size(); ++i) {
    std::copy_n(image.begin() + static_cast<long>(i * kBlockSize), kBlockSize,
                card->blocks_[i].begin());
  }
  return card;
}

std::vector<uint8_t> MifareClassicCard::image() const {
  std::lock_guard lock(mutex_);
  std::vector<uint8_t> out;
  out.reserve(blocks_.size() * kBlockSize);
  for (const Block& block : blocks_) out.insert(out.end(), block.begin(), block.end());
  return out;
}

// Direct access that bypasses authentication and access conditions. at() throws std::out_of_range
// for a bad number, a negative one included, as the cast makes it huge.
Block MifareClassicCard::block(int block) const {
  std::lock_guard lock(mutex_);
  return blocks_.at(static_cast<size_t>(block));
}

// Also bypasses store(), so a pending dropped write neither affects this call nor is used up by
// it.
void MifareClassicCard::set_block(int block, const Block& data) {
  std::lock_guard lock(mutex_);
  blocks_.at(static_cast<size_t>(block)) = data;
}

void MifareClassicCard::set_trailer(int sector, const Key& key_a,
                                    const AccessConditions& conditions, const Key& key_b,
                                    uint8_t extra) {
  set_block(layout_.trailer_of(sector), trailer(key_a, conditions, key_b, extra));
}

// The address byte is the block's own number, which fits in a byte because the largest card ends
// at block 255.
void MifareClassicCard::set_value(int block, uint32_t value) {
  set_block(block, value_block(value, static_cast<uint8_t>(block)));
}

std::optional<int> MifareClassicCard::authenticated_sector() const {
  std::lock_guard lock(mutex_);
  // auth_key_ and auth_sector_ mean something only in the authenticated state, so the state is
  // tested first.
  if (state_ != CardState::authenticated) return std::nullopt;
  return auth_sector_;
}

std::optional<KeyType> MifareClassicCard::authenticated_key() const {
  std::lock_guard lock(mutex_);
  if (state_ != CardState::authenticated) return std::nullopt;
  return auth_key_;
}

// Makes the next `count` card writes vanish while the commands still answer ok, as store()
// describes. The new count replaces what was left of an earlier one.
void MifareClassicCard::drop_next_writes(int count) {
  std::lock_guard lock(mutex_);
  dropped_writes_ = count;
}

void MifareClassicCard::on_power_up() {
  on_deselect();
}

// Forgets the open sector and any untransferred value, so neither survives into the next
// selection.
void MifareClassicCard::on_deselect() {
  auth_sector_.reset();
  transfer_buffer_.reset();
}

// Decodes the trailer afresh on each call, so rewritten access bits govern the very next command
// without a new authentication. The result is empty when the bits disagree with their inverted
// copies.
std::optional<AccessConditions> MifareClassicCard::conditions_of(int sector) const {
  const Block& t = blocks_[static_cast<size_t>(layout_.trailer_of(sector))];
  return decode_access_bytes(t[kAccessOffset], t[kAccessOffset + 1], t[kAccessOffset + 2]);
}

CardAnswer MifareClassicCard::authenticate(int sector, KeyType key_type,
                                           const std::optional<Key>& key) {
  std::lock_guard lock(mutex_);
  // An authenticated card may authenticate again, which is how a host moves to another sector.
  if (state_ != CardState::active && state_ != CardState::authenticated) return CardAnswer::silent;
  if (sector < 0 || sector >= layout_.sector_count()) {
    refuse("authentication of sector " + std::to_string(sector) + ", which the card lacks");
    return CardAnswer::refused;
  }
  const Block& t = blocks_[static_cast<size_t>(layout_.trailer_of(sector))];
  const size_t offset = key_type == KeyType::a ? 0 : kKeyBOffset;
  // A missing key is treated like a wrong one. The comparison uses the stored trailer, so a key
  // written earlier is already in force.
  if (!key || !std::equal(key->begin(), key->end(), t.begin() + static_cast<long>(offset))) {
    refuse(std::string("wrong key ") + (key_type == KeyType::a ? "A" : "B") + " for sector " +
           std::to_string(sector));
    return CardAnswer::authentication_failed;
  }
  // A value waiting from before must not be transferred under the new authentication.
  transfer_buffer_.reset();
  auth_sector_ = sector;
  auth_key_ = key_type;
  state_ = CardState::authenticated;
  return CardAnswer::ok;
}

// Gate that each data command passes first. Success guarantees an open sector, a block inside it
// and decodable access bits, and the code after it dereferences auth_sector_ and conditions_of()
// on that basis.
bool MifareClassicCard::may_access(int block, const char* command) {
  const std::string what = std::string(command) + " of block " + std::to_string(block);
  if (state_ != CardState::authenticated || !auth_sector_) {
    refuse(what + " without authentication");
    return false;
  }
  // The range is tested before sector_of(), which would otherwise map a nonexistent block to some
  // sector.
  if (block < 0 || block >= layout_.block_count() || layout_.sector_of(block) != *auth_sector_) {
    refuse(what + " outside the authenticated sector " + std::to_string(*auth_sector_));
    return false;
  }
  if (!conditions_of(*auth_sector_)) {
    refuse(what + ": the sector's access bits disagree with their inverted copies");
    return false;
  }
  // Authentication with key B succeeds even when the trailer condition makes key B readable. The
  // refusal comes here, at the first command that uses it.
  if (auth_key_ == KeyType::b && !key_b_serves((*conditions_of(*auth_sector_))[kTrailerGroup])) {
    refuse(what + ": key B is readable in this sector and serves for nothing");
    return false;
  }
  return true;
}

// Call only after may_access() has passed, since both optionals are dereferenced unchecked. It is
// meant for data blocks; callers turn trailers away or handle them with trailer_rights().
bool MifareClassicCard::allowed(int block, DataOperation op) {
  const uint8_t condition = (*conditions_of(*auth_sector_))[layout_.group_of(block)];
  return data_block_allows(condition, op, auth_key_);
}

// Returns false for a dropped write, but the commands ignore the result and answer ok. After
// drop_next_writes(1), one write seems to succeed and the block keeps its old content, which a
// host can find only by reading back. Commands refused earlier do not use up the count.
bool MifareClassicCard::store(int block, const Block& data) {
  if (dropped_writes_ > 0) {
    --dropped_writes_;
    return false;
  }
  blocks_[static_cast<size_t>(block)] = data;
  return true;
}

CardAnswer MifareClassicCard::read(int block, Block& out) {
  std::lock_guard lock(mutex_);
  if (state_ == CardState::idle || state_ == CardState::halted || state_ == CardState::ready) {
    return CardAnswer::silent;
  }
  if (!may_access(block, "read")) return CardAnswer::refused;
  const Block& stored = blocks_[static_cast<size_t>(block)];
  if (layout_.is_trailer(block)) {
    const TrailerRights rights =
        trailer_rights((*conditions_of(*auth_sector_))[kTrailerGroup], auth_key_);
    // Unreadable parts come back as zeros and the command still answers ok, even when neither the
    // access bits nor key B may be read.
    out.fill(0);  // key A never reads
    if (rights.read_access_bits) {
      std::copy_n(stored.begin() + kAccessOffset, kAccessAreaSize, out.begin() + kAccessOffset);
    }
    if (rights.read_key_b) {
      std::copy_n(stored.begin() + kKeyBOffset, kKeySize, out.begin() + kKeyBOffset);
    }
    return CardAnswer::ok;
  }
  if (!allowed(block, DataOperation::read)) {
    refuse("read of block " + std::to_string(block) + " refused by its access conditions");
    return CardAnswer::refused;
  }
  out = stored;
  return CardAnswer::ok;
}

CardAnswer MifareClassicCard::write(int block, const Block& data) {
  std::lock_guard lock(mutex_);
  if (state_ == CardState::idle || state_ == CardState::halted || state_ == CardState::ready) {
    return CardAnswer::silent;
  }
  if (!may_access(block, "write")) return CardAnswer::refused;
  // Refused whatever the access conditions of sector 0 say.
  if (block == 0) {
    refuse("write of block 0, the manufacturer block");
    return CardAnswer::refused;
  }
  if (layout_.is_trailer(block)) {
    const TrailerRights rights =
        trailer_rights((*conditions_of(*auth_sector_))[kTrailerGroup], auth_key_);
    // One permitted part is enough to accept the write. The host gets ok even if its other parts
    // are ignored below.
    if (!rights.write_key_a && !rights.write_access_bits && !rights.write_key_b) {
      refuse("write of trailer block " + std::to_string(block) +
             " refused by its access conditions");
      return CardAnswer::refused;
    }
    // The parts the key may not write keep their content.
    Block merged = blocks_[static_cast<size_t>(block)];
    if (rights.write_key_a) std::copy_n(data.begin(), kKeySize, merged.begin());
    // The access bytes are stored unchecked. If they disagree with their inverted copies,
    // may_access() refuses each later command in this sector.
    if (rights.write_access_bits) {
      std::copy_n(data.begin() + kAccessOffset, kAccessAreaSize, merged.begin() + kAccessOffset);
    }
    if (rights.write_key_b) {
      std::copy_n(data.begin() + kKeyBOffset, kKeySize, merged.begin() + kKeyBOffset);
    }
    store(block, merged);
    return CardAnswer::ok;
  }
  if (!allowed(block, DataOperation::write)) {
    refuse("write of block " + std::to_string(block) + " refused by its access conditions");
    return CardAnswer::refused;
  }
  store(block, data);
  return CardAnswer::ok;
}

// Computes a new value into the transfer buffer and leaves the block as it is; transfer() must
// follow to make it permanent. Restore ignores the amount and copies the value unchanged.
CardAnswer MifareClassicCard::value_operation(ValueOperation op, int block, uint32_t amount) {
  std::lock_guard lock(mutex_);
  if (state_ == CardState::idle || state_ == CardState::halted || state_ == CardState::ready) {
    return CardAnswer::silent;
  }
  // Indexed by the operation, so the order has to match the ValueOperation enumerators.
  static const char* const names[] = {"increment", "decrement", "restore"};
  const std::string name = names[static_cast<int>(op)];
  if (!may_access(block, name.c_str())) return CardAnswer::refused;
  const DataOperation needed = op == ValueOperation::increment
                                   ? DataOperation::increment
                                   : DataOperation::decrement_transfer_restore;
  if (block == 0 || layout_.is_trailer(block) || !allowed(block, needed)) {
    refuse(name + " of block " + std::to_string(block) + " refused by its access conditions");
    return CardAnswer::refused;
  }
  const Block& stored = blocks_[static_cast<size_t>(block)];
  const auto value = value_in_block(stored);
  if (!value) {
    refuse(name + " of block " + std::to_string(block) + ", which is not a value block");
    return CardAnswer::refused;
  }
  // Unsigned arithmetic wraps without a refusal: 3 minus 5 becomes 0xFFFFFFFE.
  uint32_t result = *value;
  if (op == ValueOperation::increment) result += amount;
  if (op == ValueOperation::decrement) result -= amount;
  // The buffer keeps the source block's address byte.
  transfer_buffer_ = value_block(result, stored[12]);
  return CardAnswer::ok;
}

// The target may be a different block of the authenticated sector and need not hold a value yet,
// which allows a backup copy. It receives the source's address byte along with the value.
CardAnswer MifareClassicCard::transfer(int block) {
  std::lock_guard lock(mutex_);
  if (state_ == CardState::idle || state_ == CardState::halted || state_ == CardState::ready) {
    return CardAnswer::silent;
  }
  if (!may_access(block, "transfer")) return CardAnswer::refused;
  if (!transfer_buffer_) {
    refuse("transfer to block " + std::to_string(block) + " with no value in the buffer");
    return CardAnswer::refused;
  }
  if (block == 0 || layout_.is_trailer(block) ||
      !allowed(block, DataOperation::decrement_transfer_restore)) {
    refuse("transfer to block " + std::to_string(block) + " refused by its access conditions");
    return CardAnswer::refused;
  }
  store(block, *transfer_buffer_);
  // Emptied even if store() dropped the write, so a repeated transfer is refused until a new value
  // operation fills the buffer.
  transfer_buffer_.reset();
  return CardAnswer::ok;
}

// Does both steps in one command, leaving transfer_buffer_ untouched. It accepts a full value
// block or, failing that, a light value of 16 bits.
CardAnswer MifareClassicCard::decrement_transfer(int block, uint32_t amount) {
  std::lock_guard lock(mutex_);
  if (state_ == CardState::idle || state_ == CardState::halted || state_ == CardState::ready) {
    return CardAnswer::silent;
  }
  if (!may_access(block, "decrement and transfer")) return CardAnswer::refused;
  const std::string what = "decrement and transfer of block " + std::to_string(block);
  if (block == 0 || layout_.is_trailer(block) ||
      !allowed(block, DataOperation::decrement_transfer_restore)) {
    refuse(what + " refused by its access conditions");
    return CardAnswer::refused;
  }
  Block stored = blocks_[static_cast<size_t>(block)];
  // The full layout is tried first, and its subtraction wraps at 32 bits, unlike the light one
  // below.
  if (const auto value = value_in_block(stored)) {
    store(block, value_block(*value - amount, stored[12]));
    return CardAnswer::ok;
  }
  const auto copy = valid_light_copy(stored);
  if (!copy) {
    refuse(what + ", which holds no value");
    return CardAnswer::refused;
  }
  // Only the copy that was found valid is rewritten, and the other keeps its bytes. With 05 01 FA
  // FE (261) and an amount of 6, the copy becomes FF 00 00 FF (255).
  const size_t at = static_cast<size_t>(*copy) * 4;
  const uint16_t value = static_cast<uint16_t>(stored[at] | stored[at + 1] << 8);
  if (amount > value) {
    refuse(what + ": the amount exceeds the 16-bit value");
    return CardAnswer::refused;
  }
  const uint16_t result = static_cast<uint16_t>(value - amount);
  stored[at] = static_cast<uint8_t>(result);
  stored[at + 1] = static_cast<uint8_t>(result >> 8);
  stored[at + 2] = static_cast<uint8_t>(~stored[at]);
  stored[at + 3] = static_cast<uint8_t>(~stored[at + 1]);
  store(block, stored);
  return CardAnswer::ok;
}

}  // namespace contactless_sim
