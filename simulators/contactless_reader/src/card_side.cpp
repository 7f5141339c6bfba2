/*
 * Carries out the reader's card commands: execute() picks the handling by command code, checks the
 * data length, calls the card in the field or the SAM, and turns the outcome into a status byte
 * with any reply data. Keys are loaded first, stored by mode and number, and looked up when a card
 * is authenticated; they outlast card changes and RF resets. Whether a card is idle, active or
 * authenticated is kept by the card object, not here. No lock is taken here for the shared
 * members, so calls on one CardSide must not overlap.
 */
#include "card_side.h"

#include <algorithm>

namespace contactless_sim {
namespace {

constexpr uint8_t kSamReset = 0x3C;
constexpr uint8_t kSamExchange = 0x3D;
constexpr uint8_t kSamOff = 0x3E;
constexpr uint8_t kRequest = 0x41;
constexpr uint8_t kAnticollision = 0x42;
constexpr uint8_t kSelect = 0x43;
constexpr uint8_t kAuthentication = 0x44;
constexpr uint8_t kHalt = 0x45;
constexpr uint8_t kRead = 0x46;
constexpr uint8_t kWrite = 0x47;
constexpr uint8_t kIncrement = 0x48;
constexpr uint8_t kDecrement = 0x49;
constexpr uint8_t kRestore = 0x4A;
constexpr uint8_t kTransfer = 0x4B;
constexpr uint8_t kLoadKey = 0x4C;
constexpr uint8_t kRfReset = 0x4E;
constexpr uint8_t kSetControlBit = 0x50;
constexpr uint8_t kClearControlBit = 0x51;
constexpr uint8_t kConfiguration = 0x52;
constexpr uint8_t kSecondAuthentication = 0x56;
constexpr uint8_t kDecrementTransfer = 0x57;
constexpr uint8_t kPassThrough = 0x58;
constexpr uint8_t kProReset = 0x5A;
constexpr uint8_t kProExchange = 0x5B;
constexpr uint8_t kProHalt = 0x5C;
constexpr uint8_t kCpuReset = 0x5D;
constexpr uint8_t kCpuExchange = 0x5E;

constexpr uint8_t kRequestAll = 0x01;
constexpr uint8_t kKeyBModes = 0x04;  // modes 4 to 7 use key B
constexpr uint8_t kMaxAuthenticationMode = 7;
constexpr uint8_t kSecondAuthKeyA = 0x60;
constexpr uint8_t kSecondAuthKeyB = 0x61;
// Key load data: mode, sector, the 6-byte code at 2 to 7 and the 6-byte key at 10 to 15. Bytes 8,
// 9, 16 and 17 count towards the length but are not looked at.
constexpr size_t kLoadKeyData = 18;
constexpr size_t kLoadKeyCodeAt = 2;
constexpr size_t kLoadKeyKeyAt = 10;
constexpr int kSerialBits = 32;

ReaderReply status(uint8_t code) {
  return ReaderReply{code, {}};
}

uint8_t status_of(CardAnswer answer) {
  switch (answer) {
    case CardAnswer::ok:
      return kStatusOk;
    case CardAnswer::silent:
      return kStatusNoCard;
    case CardAnswer::refused:
      return kStatusCardRefused;
    case CardAnswer::authentication_failed:
      return kStatusAuthFailed;
  }
  return kStatusNoCard;
}

// Each byte is widened before its shift, since a byte of 0x80 or more shifted by 24 would not fit
// a signed int. Bytes 10 27 00 00 give 0x2710, which is 10000.
uint32_t le32(const uint8_t* in) {
  return static_cast<uint32_t>(in[0]) | static_cast<uint32_t>(in[1]) << 8 |
         static_cast<uint32_t>(in[2]) << 16 | static_cast<uint32_t>(in[3]) << 24;
}

// An exchange block: `header` bytes for the reader, a count n, n bytes.
std::optional<Apdu> exchange_payload(const std::vector<uint8_t>& data, size_t header) {
  // The size must match exactly, with neither missing nor trailing bytes: with a header of 3 and a
  // count of 2, data must be 3 + 1 + 2 = 6 bytes long. The first test also keeps data[header]
  // within bounds. A count of 0 passes and gives an empty APDU.
  if (data.size() < header + 1 || data.size() != header + 1 + data[header]) return std::nullopt;
  return Apdu(data.begin() + static_cast<long>(header + 1), data.end());
}

}  // namespace

KeyLoadTable default_key_load_codes(int reader_kind) {
  KeyLoadTable table(17, KeyLoadCode{});
  for (int sector = 0; sector < 16; ++sector) {
    // Sector 3 with reader kind 0 gives "PLCH0D". The kind is added to the character '0', so only
    // 0 to 9 give a digit.
    table[static_cast<size_t>(sector)] = {'P',
                                          'L',
                                          'C',
                                          'H',
                                          static_cast<uint8_t>('0' + reader_kind),
                                          static_cast<uint8_t>('A' + sector)};
  }
  return table;
}

CardSide::CardSide() : codes_(default_key_load_codes()) {}

void CardSide::insert(std::shared_ptr<ContactlessCard> card) {
  // Replaces whatever card was there without telling it; a null pointer empties the field. The new
  // card starts idle, whatever state it was in before.
  card_ = std::move(card);
  if (card_) card_->power_up();
}

std::optional<ReaderReply> CardSide::execute(uint8_t command, const std::vector<uint8_t>& data) {
  switch (command) {
    case kRequest:
      return request(data);
    case kAnticollision:
      return anticollision(data);
    case kSelect:
      return select(data);
    case kAuthentication:
      if (data.size() != 2 || data[0] > kMaxAuthenticationMode) return status(kStatusBadParameter);
      // This command has no key number of its own: the sector also serves as the number the key
      // was loaded under.
      return authenticate(data[0], data[1], data[1]);
    case kSecondAuthentication: {
      // Mode 0x60 or 0x61 (key A or B of the first set) or a mode 0 to 7 as
      // for 0x44; the key loaded for that mode under the key number; the
      // sector of the block address.
      if (data.size() != 3) return status(kStatusBadParameter);
      // Keys are stored under modes 0 to 7 as given, so 0x60 finds a key loaded for mode 0 and
      // 0x61 one loaded for mode 4.
      uint8_t mode = data[0];
      if (mode == kSecondAuthKeyA) mode = 0;
      if (mode == kSecondAuthKeyB) mode = kKeyBModes;
      if (mode > kMaxAuthenticationMode) return status(kStatusBadParameter);
      auto* classic = dynamic_cast<MifareClassicCard*>(card_.get());
      // The card's layout is needed because sectors from block 128 of a 4K card hold 16 blocks:
      // block 150 lies in sector 33, while 150 / 4 would give 37. The plain division only fills in
      // when the field holds no Classic card, and authenticate() then answers kStatusNoCard
      // whatever the sector.
      const int sector = classic ? classic->layout().sector_of(data[2]) : data[2] / 4;
      return authenticate(mode, data[1], sector);
    }
    case kHalt:
      if (!data.empty()) return status(kStatusBadParameter);
      // Halting an empty field still answers kStatusOk.
      if (card_) card_->halt();
      return status(kStatusOk);
    case kRead:
    case kWrite:
    case kIncrement:
    case kDecrement:
    case kRestore:
    case kTransfer:
    case kDecrementTransfer:
      return memory_command(command, data);
    case kLoadKey:
      return load_key(data);
    case kRfReset:
      if (data.size() != 2) return status(kStatusBadParameter);
      ++rf_resets_;
      // The field goes off and on: the card powers up idle, a halted one
      // too, and every authentication is gone.
      if (card_) card_->power_up();
      return status(kStatusOk);
    case kSetControlBit:
    case kClearControlBit:
      if (data.size() != 1) return status(kStatusBadParameter);
      if (command == kSetControlBit) {
        control_bits_.insert(data[0]);
      } else {
        control_bits_.erase(data[0]);
      }
      return status(kStatusOk);
    case kConfiguration:
      if (data.size() != 2) return status(kStatusBadParameter);
      configuration_ = data;
      return status(kStatusOk);
    case kPassThrough:
      // Two leading bytes, a count, then that many bytes: a count of 4 needs 7 bytes in all. The
      // size is tested first so that data[2] exists. The whole block is recorded, leading bytes
      // and count included.
      if (data.size() < 3 || data.size() != 3u + data[2]) return status(kStatusBadParameter);
      pass_through_.push_back(data);
      return status(kStatusOk);
    case kProReset:
    case kProExchange:
    case kProHalt:
    case kCpuReset:
    case kCpuExchange:
      return processor_command(command, data);
    case kSamReset:
    case kSamExchange:
    case kSamOff:
      return sam_command(command, data);
    default:
      // Tells the caller that the code is no card command, as opposed to one that failed.
      return std::nullopt;
  }
}

ReaderReply CardSide::request(const std::vector<uint8_t>& data) {
  if (data.size() != 1) return status(kStatusBadParameter);
  if (!card_) return status(kStatusNoCard);
  // Only bit 0 of the request mode is looked at: set, it wakes halted cards too.
  const auto atqa = card_->request((data[0] & kRequestAll) != 0);
  if (!atqa) return status(kStatusNoCard);
  // The ATQA goes out low byte first, so 0x0004 is sent as 04 00.
  return ReaderReply{kStatusOk, {static_cast<uint8_t>(*atqa), static_cast<uint8_t>(*atqa >> 8)}};
}

ReaderReply CardSide::anticollision(const std::vector<uint8_t>& data) {
  // All four serial bytes must be present even when fewer bits are known; the count in data[0] may
  // be 0 to 32.
  if (data.size() != 5 || data[0] > kSerialBits) return status(kStatusBadParameter);
  if (!card_) return status(kStatusNoCard);
  const Serial known{data[1], data[2], data[3], data[4]};
  const auto serial = card_->anticollision(data[0], known);
  if (!serial) return status(kStatusNoCard);
  return ReaderReply{kStatusOk, std::vector<uint8_t>(serial->begin(), serial->end())};
}

ReaderReply CardSide::select(const std::vector<uint8_t>& data) {
  if (data.size() != 4) return status(kStatusBadParameter);
  if (!card_) return status(kStatusNoCard);
  const auto sak = card_->select(Serial{data[0], data[1], data[2], data[3]});
  if (!sak) return status(kStatusNoCard);
  return ReaderReply{kStatusOk, {*sak}};
}

ReaderReply CardSide::authenticate(uint8_t mode, uint8_t key_slot, int sector) {
  auto* classic = dynamic_cast<MifareClassicCard*>(card_.get());
  // A processor card gets the same answer as an empty field here, whereas memory_command() answers
  // kStatusCardRefused for it.
  if (!classic) return status(kStatusNoCard);
  const KeyType type = (mode & kKeyBModes) ? KeyType::b : KeyType::a;
  std::optional<Key> key;
  // The exact mode counts, not just the key type: a key loaded for mode 0 is not found for mode 1,
  // though both mean key A. A missing key is passed on as nullopt, so that the card itself fails
  // the authentication.
  if (const auto found = keys_.find({mode, key_slot}); found != keys_.end()) key = found->second;
  return status(status_of(classic->authenticate(sector, type, key)));
}

ReaderReply CardSide::load_key(const std::vector<uint8_t>& data) {
  // The check for an empty table must come before the lookup, where size() - 1 would wrap round to
  // a huge index.
  if (data.size() != kLoadKeyData || codes_.empty()) return status(kStatusBadParameter);
  const uint8_t mode = data[0], sector = data[1];
  // Sectors past the end share the last entry: with 17 entries, sector 20 uses entry 16.
  const KeyLoadCode& code = codes_[std::min<size_t>(sector, codes_.size() - 1)];
  if (!std::equal(code.begin(), code.end(), data.begin() + kLoadKeyCodeAt)) {
    return status(kStatusKeyCodeRefused);
  }
  Key key;
  std::copy_n(data.begin() + kLoadKeyKeyAt, kKeySize, key.begin());
  // Loading again for the same mode and sector replaces the earlier key. No card needs to be in
  // the field.
  keys_[{mode, sector}] = key;
  return status(kStatusOk);
}

ReaderReply CardSide::memory_command(uint8_t command, const std::vector<uint8_t>& data) {
  const bool with_amount =
      command == kIncrement || command == kDecrement || command == kDecrementTransfer;
  // A write carries the block number and 16 bytes, 17 in all; the commands with an amount carry
  // the block number and 4 bytes; the others the block number alone. The reads of data below rely
  // on this check.
  const size_t expected = command == kWrite ? 1 + kBlockSize : with_amount ? 5 : 1;
  if (data.size() != expected) return status(kStatusBadParameter);
  if (!card_) return status(kStatusNoCard);
  auto* classic = dynamic_cast<MifareClassicCard*>(card_.get());
  if (!classic) return status(kStatusCardRefused);
  const int block = data[0];
  const uint32_t amount = with_amount ? le32(&data[1]) : 0;
  switch (command) {
    case kRead: {
      Block out{};
      const CardAnswer answer = classic->read(block, out);
      if (answer != CardAnswer::ok) return status(status_of(answer));
      return ReaderReply{kStatusOk, std::vector<uint8_t>(out.begin(), out.end())};
    }
    case kWrite: {
      Block in;
      std::copy(data.begin() + 1, data.end(), in.begin());
      return status(status_of(classic->write(block, in)));
    }
    case kIncrement:
      return status(status_of(classic->value_operation(ValueOperation::increment, block, amount)));
    case kDecrement:
      return status(status_of(classic->value_operation(ValueOperation::decrement, block, amount)));
    case kRestore:
      return status(status_of(classic->value_operation(ValueOperation::restore, block, 0)));
    case kTransfer:
      return status(status_of(classic->transfer(block)));
    default:  // kDecrementTransfer
      return status(status_of(classic->decrement_transfer(block, amount)));
  }
}

ReaderReply CardSide::processor_command(uint8_t command, const std::vector<uint8_t>& data) {
  // The card is looked for before the data are checked, so malformed data with no processor card
  // in the field answer kStatusNoCard, not kStatusBadParameter.
  auto* card = dynamic_cast<ProcessorCard*>(card_.get());
  if (!card) return status(kStatusNoCard);
  switch (command) {
    case kProReset:
      if (!data.empty()) return status(kStatusBadParameter);
      // This reset carries no baud code, and -1 leaves the last one recorded by the card
      // unchanged.
      return ReaderReply{kStatusOk, card->activate(-1)};
    case kCpuReset:
      if (data.size() != 1) return status(kStatusBadParameter);
      return ReaderReply{kStatusOk, card->activate(data[0])};
    case kProHalt:
      if (!data.empty()) return status(kStatusBadParameter);
      card->deactivate();
      return status(kStatusOk);
    default: {
      // The two exchange commands differ only in the bytes before the count: three for
      // kProExchange, two for kCpuExchange. Those bytes are skipped and the card sees the APDU
      // alone.
      const auto apdu = exchange_payload(data, command == kProExchange ? 3 : 2);
      if (!apdu) return status(kStatusBadParameter);
      const auto response = card->exchange(*apdu);
      if (!response) return status(kStatusNotPowered);
      return ReaderReply{kStatusOk, *response};
    }
  }
}

ReaderReply CardSide::sam_command(uint8_t command, const std::vector<uint8_t>& data) {
  // The SAM has its own slot, so these commands work with no card in the field.
  if (!sam_) return status(kStatusNoCard);
  switch (command) {
    case kSamReset:
      if (data.size() != 1) return status(kStatusBadParameter);
      return ReaderReply{kStatusOk, sam_->reset(data[0])};
    case kSamOff:
      if (!data.empty()) return status(kStatusBadParameter);
      sam_->power_off();
      return status(kStatusOk);
    default: {
      const auto apdu = exchange_payload(data, 2);
      if (!apdu) return status(kStatusBadParameter);
      const auto response = sam_->exchange(*apdu);
      // An exchange yields nothing only while the power is off; error status words from the SAM
      // travel as data under kStatusOk.
      if (!response) return status(kStatusNotPowered);
      return ReaderReply{kStatusOk, *response};
    }
  }
}

}  // namespace contactless_sim
