/*
 * Models the reader itself: its EEPROM, settings, card slots and fault injection. A link passes
 * each received unit to answer_frame(), sends the result, then calls complete_reply(), which
 * applies a configuration change that had to wait for the reply. Commands for the reader's own
 * channel are handled here, and others go to the card whose slot covers the channel. Link threads
 * and the controlling thread share this state, so the public methods take the mutex and the
 * private helpers expect it to be held.
 */
#include "corvil_sim/reader.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>
#include <optional>

#include "corvil_sim/frame.h"

namespace corvil_sim {
namespace {

// The speed code is the position plus one: code 1 is 1200 and code 9 is 115200. Reordering would
// change what a stored config byte means.
constexpr std::array<uint32_t, 9> kSpeedCodeBauds = {1200,  2400,  4800,  9600,  19200,
                                                     28800, 38400, 57600, 115200};
constexpr uint8_t kByteModeNibble = 0xF;
constexpr uint8_t kOneBitOff = 0x01;
constexpr const char* kInitialSerialNumber = "SIM-000000000001";
constexpr uint8_t kMainSlotBit = 0x01;  // of the card-state byte

// Payload offsets behind the channel byte (two zero bytes, then the address).
constexpr size_t kAddressHigh = 3;
constexpr size_t kAddressLow = 4;
constexpr size_t kReadCountHigh = 5;
constexpr size_t kReadCountLow = 6;
constexpr size_t kWriteData = 5;
constexpr size_t kConfigValue = 5;
constexpr size_t kVersionCount = 6;
constexpr size_t kBeepTime = 6;
constexpr size_t kCodeBytes = 5;

// The shortest payload each reader command comes with.
size_t minimum_payload(uint8_t code) {
  // Zero doubles as "not a reader command", so a new command needs an entry here before
  // execute_reader_command() will accept it.
  switch (code) {
    case kCmdReadVersion:
      return 7;
    case kCmdWriteConfig:
      return 6;
    case kCmdPowerOn:
    case kCmdPowerOff:
    case kCmdAutoPull:
    case kCmdReadStatus:
    case kCmdWriteEeprom:
      return 5;
    case kCmdBeep:
      return 7;
    case kCmdCompareSecurityCode:
      return 8;
    case kCmdReadEeprom:
      return 7;
    default:
      return 0;
  }
}

bool is_reader_command(uint8_t code) {
  return minimum_payload(code) != 0;
}

// The command inside a well-formed frame; nullopt when the frame is broken
// (wrong start, length that does not match, BCC, or no channel byte).
std::optional<Command> parse_command(const std::vector<uint8_t>& frame) {
  // The extra byte guarantees a payload of at least one, so execute() can read the channel from
  // payload[0].
  if (frame.size() < kFrameOverhead + 1 || frame[0] != kCommandStart) return std::nullopt;
  const size_t payload_length = command_payload_length(frame[1], frame[2], frame[3]);
  if (frame.size() != payload_length + kFrameOverhead) return std::nullopt;
  // The XOR runs over the check byte too, so an intact frame gives zero.
  if (bcc(frame.data(), frame.size()) != 0) return std::nullopt;
  Command command{frame[1], {}};
  command.payload.assign(frame.begin() + kFrameHeaderSize, frame.end() - 1);
  return command;
}

// High byte first: 01 20 is 288. The payload must hold at least five bytes, which
// minimum_payload() ensures for the EEPROM commands.
size_t address_of(const Command& command) {
  return static_cast<size_t>(command.payload[kAddressHigh]) * 256 + command.payload[kAddressLow];
}

void count_down(int& counter) {
  if (counter > 0) --counter;
}

}  // namespace

bool is_extended_version(const std::string& text) {
  return text.starts_with("RDSPC") || text.starts_with("SRD1");
}

// Returns 0 for a code outside 1 to 9; callers use that as the test for an invalid code.
uint32_t baud_for_speed_code(uint8_t code) {
  if (code < 1 || code > kSpeedCodeBauds.size()) return 0;
  return kSpeedCodeBauds[code - 1];
}

uint8_t speed_code_for_baud(uint32_t baud) {
  for (size_t i = 0; i < kSpeedCodeBauds.size(); ++i)
    if (kSpeedCodeBauds[i] == baud) return static_cast<uint8_t>(i + 1);
  return 0;
}

Reader::Reader(std::string version, uint8_t config_byte)
    : version_(std::move(version)), eeprom_(kEepromSize, 0) {
  eeprom_[kConfigAddress] = config_byte;
  std::memcpy(&eeprom_[kSerialNumberAddress], kInitialSerialNumber, kSerialNumberSize);
  // Derives the speed and the transfer mode from the config byte, so it must follow the write
  // above.
  restart();
}

// Answers and completes in one step, for callers without a line: the first-byte delay and the
// raw-message announcement are not passed on.
std::vector<uint8_t> Reader::process_frame(const std::vector<uint8_t>& frame) {
  Answer answer = answer_frame(frame);
  complete_reply();
  return std::move(answer.frame);
}

// An empty frame in the result means the reader stays silent. The caller must still call
// complete_reply() afterwards, or a pending restart never happens.
Answer Reader::answer_frame(const std::vector<uint8_t>& frame) {
  std::lock_guard lock(mutex_);
  // Drops the oldest record at the limit, so a long session does not grow without bound.
  if (received_frames_.size() == kMaxRecordedFrames) received_frames_.pop_front();
  received_frames_.push_back(frame);
  // A unit that is no frame is the raw message a card waits for, if one
  // does; a frame gives a waiting raw message up.
  const bool raw = raw_card_ && !frame.empty() && frame[0] != kCommandStart;
  std::optional<Command> command;
  if (!raw) {
    raw_card_.reset();
    command = parse_command(frame);
    // Cards see which reader model they sit in as of this command, since set_version() can change
    // it between frames.
    if (command) command->extended_reader = is_extended_version(version_);
  }
  if (!command && !raw) {
    ++violations_;
    last_violation_ = "broken command frame";
  }
  // The copy is taken before the countdown, so a counter of 1 still affects this reply and is 0
  // for the next.
  const Faults active = faults_;
  // All counters run at once: a silent reply also uses up one of every other pending fault.
  for (int* counter :
       {&faults_.silent_replies, &faults_.bad_bcc_replies, &faults_.wrong_start_replies,
        &faults_.forced_status_replies, &faults_.slow_replies, &faults_.truncated_replies,
        &faults_.oversized_replies, &faults_.dropped_byte_replies, &faults_.noise_replies})
    count_down(*counter);

  // The command is recorded but not executed, so neither cards nor settings change.
  if (active.silent_replies > 0) {
    raw_card_.reset();
    return {};
  }
  Reply reply;
  std::shared_ptr<CardModel> card;
  // A forced status also skips execution; the host sees the status without any side effect having
  // happened.
  if (active.forced_status_replies > 0) {
    raw_card_.reset();
    reply.status = active.forced_status;
  } else {
    if (raw)
      reply = execute_raw(frame);
    else
      reply = command ? execute(*command, &card) : Reply{kStatusFrameError, {}};
    // Counted before the withheld check, so a violation is recorded even when the host gets no
    // reply to it.
    if (!reply.violation.empty()) {
      ++violations_;
      last_violation_ = std::move(reply.violation);
    }
    if (reply.withheld) return {};
    // Done before encoding, so the frame's length and check byte agree with the padded data, up to
    // the limit of encode_reply().
    if (active.oversized_replies > 0) reply.data.resize(active.oversized_length, 0);
  }
  Answer answer{encode_reply(reply.status, reply.data), reply.delay_ms};
  // Only execute() fills in card, so the reply to a raw message cannot ask for a further one.
  if (reply.raw_message_length > 0 && card) {
    raw_card_ = std::move(card);
    raw_length_ = reply.raw_message_length;
    answer.raw_message_length = reply.raw_message_length;
    answer.raw_message_lead = reply.raw_message_lead;
  }
  // From here on the encoded frame is damaged without recomputing the check byte. The order
  // matters: truncation cuts off the check byte, and the drop and noise positions refer to the
  // frame as already altered.
  if (active.wrong_start_replies > 0) answer.frame.front() = kCommandStart;
  if (active.bad_bcc_replies > 0) answer.frame.back() ^= kOneBitOff;
  if (active.truncated_replies > 0) answer.frame.resize(kFrameHeaderSize);
  if (active.dropped_byte_replies > 0 && !answer.frame.empty()) {
    // Clamped to the last byte, so a position past the end drops the check byte of a full frame.
    const size_t at = std::min(active.dropped_byte_at, answer.frame.size() - 1);
    answer.frame.erase(answer.frame.begin() + static_cast<std::ptrdiff_t>(at));
  }
  if (active.noise_replies > 0) {
    // Clamped to the size rather than the last index, so noise can also follow the reply.
    const size_t at = std::min(active.noise_at, answer.frame.size());
    answer.frame.insert(answer.frame.begin() + static_cast<std::ptrdiff_t>(at),
                        active.noise.begin(), active.noise.end());
  }
  if (active.slow_replies > 0)
    answer.first_byte_delay_ms = std::max(answer.first_byte_delay_ms, active.first_byte_delay_ms);
  return answer;
}

bool Reader::extended() const {
  std::lock_guard lock(mutex_);
  return is_extended_version(version_);
}

// Links call this once the reply is over, so the reply to a config write still goes out at the old
// speed and mode. The restart also cuts the cards' power.
void Reader::complete_reply() {
  std::lock_guard lock(mutex_);
  if (!restart_pending_) return;
  restart_pending_ = false;
  restart();
  power_off_cards();
}

// Hands the addressed card back through the pointer, because answer_frame() must remember which
// one asked for a raw message. It stays null for reader commands and empty channels.
Reply Reader::execute(const Command& command, std::shared_ptr<CardModel>* card) {
  const uint8_t channel = command.payload[0];
  if (channel == kReaderChannel) return execute_reader_command(command);
  // Searched from the newest slot back, so where ranges overlap the card attached last answers.
  for (auto slot = slots_.rbegin(); slot != slots_.rend(); ++slot)
    if (channel >= slot->first_channel && channel <= slot->last_channel) {
      *card = slot->card;
      return slot->card->handle(command);
    }
  // An empty flash channel still answers the status query with OK and a status byte; other
  // commands there report that no card is present.
  if (command.code == kCmdFlashStatus && channel >= kFirstFlashChannel &&
      channel <= kLastFlashChannel)
    return {kStatusOk, {kEmptySlotStatusByte}};
  return {kStatusNoCard, {}};
}

// The raw message goes to the card that asked for it, once.
Reply Reader::execute_raw(const std::vector<uint8_t>& message) {
  std::shared_ptr<CardModel> card = std::move(raw_card_);
  raw_card_.reset();
  Reply reply;
  if (message.size() != raw_length_) {
    reply.status = kStatusFrameError;
    reply.violation = "a raw data message of the wrong length";
  } else {
    reply = card->handle_raw(message, is_extended_version(version_));
  }
  return reply;
}

Reply Reader::execute_reader_command(const Command& command) {
  const std::vector<uint8_t>& p = command.payload;
  // The length check up front is what makes the fixed payload offsets in the cases below valid.
  if (!is_reader_command(command.code) || p.size() < minimum_payload(command.code))
    return {kStatusUnknownCommand, {}};
  switch (command.code) {
    case kCmdReadVersion: {
      // Asking for more than the text holds returns the whole text without padding.
      const size_t count = std::min<size_t>(p[kVersionCount], version_.size());
      return {kStatusOk, std::vector<uint8_t>(version_.begin(), version_.begin() + count)};
    }
    case kCmdWriteConfig: {
      const uint8_t value = p[kConfigValue];
      uint8_t speed_code = value & 0x0F;
      // An invalid speed code keeps the current speed: at 9600, the value F0 is stored as F4,
      // which changes only the mode.
      if (baud_for_speed_code(speed_code) == 0) speed_code = speed_code_for_baud(baud_);
      eeprom_[kConfigAddress] = static_cast<uint8_t>((value & 0xF0) | speed_code);
      // Restarting here would switch the speed before the host has read this reply;
      // complete_reply() does it.
      restart_pending_ = true;
      return {kStatusOk, {}};
    }
    case kCmdPowerOn:
      card_powered_ = true;
      return {kStatusOk, {}};
    case kCmdPowerOff:
      power_off_cards();
      return {kStatusOk, {}};
    case kCmdBeep:
      beeps_.push_back(p[kBeepTime]);
      return {kStatusOk, {}};
    case kCmdCompareSecurityCode: {
      const bool same =
          std::equal(p.begin() + kCodeBytes, p.begin() + kCodeBytes + kSecurityCodeSize,
                     eeprom_.begin() + kSecurityCodeAddress);
      return {same ? kStatusOk : kStatusCodeMismatch, {}};
    }
    case kCmdWriteEeprom:
      return write_eeprom(command);
    case kCmdReadEeprom:
      return read_eeprom(command);
    case kCmdAutoPull:
      return {kStatusOk, {}};
    case kCmdReadStatus:
      return {kStatusOk, {card_state_}};
  }
  return {kStatusUnknownCommand, {}};
}

// A range reaching past the end is refused whole, not shortened. A range ending exactly at
// kEepromSize is accepted, and a count of zero gives OK with no data.
Reply Reader::read_eeprom(const Command& command) const {
  const size_t address = address_of(command);
  const size_t count =
      static_cast<size_t>(command.payload[kReadCountHigh]) * 256 + command.payload[kReadCountLow];
  if (address + count > kEepromSize) return {kStatusAddressRange, {}};
  const auto first = eeprom_.begin() + static_cast<std::ptrdiff_t>(address);
  return {kStatusOk, std::vector<uint8_t>(first, first + static_cast<std::ptrdiff_t>(count))};
}

Reply Reader::write_eeprom(const Command& command) {
  const size_t address = address_of(command);
  // The count is whatever follows the address, so a minimal five-byte payload writes nothing and
  // answers OK. The minimum length keeps the subtraction from wrapping.
  const size_t count = command.payload.size() - kWriteData;
  if (address + count > kEepromSize) return {kStatusAddressRange, {}};
  std::copy(command.payload.begin() + kWriteData, command.payload.end(),
            eeprom_.begin() + static_cast<std::ptrdiff_t>(address));
  return {kStatusOk, {}};
}

// Runs at construction, after a completed config write and when set_eeprom() touches the config
// byte. An invalid speed code leaves the speed as it was, while the mode is always taken over.
void Reader::restart() {
  const uint8_t config = eeprom_[kConfigAddress];
  if (uint32_t baud = baud_for_speed_code(config & 0x0F); baud != 0) baud_ = baud;
  byte_mode_ = (config >> 4) == kByteModeNibble;
}

uint32_t Reader::baud() const {
  std::lock_guard lock(mutex_);
  return baud_;
}

bool Reader::byte_mode() const {
  std::lock_guard lock(mutex_);
  return byte_mode_;
}

std::vector<uint8_t> Reader::eeprom(size_t address, size_t count) const {
  std::lock_guard lock(mutex_);
  if (address >= kEepromSize) return {};
  // The address check above keeps this subtraction from wrapping. Unlike the host's read command,
  // this one clips the range.
  count = std::min(count, kEepromSize - address);
  const auto first = eeprom_.begin() + static_cast<std::ptrdiff_t>(address);
  return std::vector<uint8_t>(first, first + static_cast<std::ptrdiff_t>(count));
}

void Reader::set_eeprom(size_t address, const std::vector<uint8_t>& bytes) {
  std::lock_guard lock(mutex_);
  if (address >= kEepromSize) return;
  const size_t count = std::min(bytes.size(), kEepromSize - address);
  std::copy_n(bytes.begin(), count, eeprom_.begin() + static_cast<std::ptrdiff_t>(address));
  // Applies a changed config byte at once, as no reply is awaited here. With no bytes written the
  // condition cannot hold.
  if (address <= kConfigAddress && kConfigAddress < address + count) restart();
}

void Reader::set_version(std::string text) {
  std::lock_guard lock(mutex_);
  version_ = std::move(text);
}

// Replaces the whole byte, including the main-slot bit, so set it before inserting a card.
void Reader::set_card_state(uint8_t status_byte) {
  std::lock_guard lock(mutex_);
  card_state_ = status_byte;
}

bool Reader::card_powered() const {
  std::lock_guard lock(mutex_);
  return card_powered_;
}

std::vector<int> Reader::beeps() const {
  std::lock_guard lock(mutex_);
  return beeps_;
}

std::vector<std::vector<uint8_t>> Reader::received_frames() const {
  std::lock_guard lock(mutex_);
  return {received_frames_.begin(), received_frames_.end()};
}

void Reader::clear_received_frames() {
  std::lock_guard lock(mutex_);
  received_frames_.clear();
}

// Taking and clearing under one lock means a frame arriving in between cannot be lost, as it could
// with received_frames() followed by clear_received_frames().
std::vector<std::vector<uint8_t>> Reader::take_received_frames() {
  std::lock_guard lock(mutex_);
  std::vector<std::vector<uint8_t>> taken(std::make_move_iterator(received_frames_.begin()),
                                          std::make_move_iterator(received_frames_.end()));
  received_frames_.clear();
  return taken;
}

size_t Reader::violations() const {
  std::lock_guard lock(mutex_);
  return violations_;
}

std::string Reader::last_violation() const {
  std::lock_guard lock(mutex_);
  return last_violation_;
}

// For faults only a link can notice, such as stray bytes or an unfinished frame, which never reach
// answer_frame().
void Reader::count_violation(std::string what) {
  std::lock_guard lock(mutex_);
  ++violations_;
  last_violation_ = std::move(what);
}

// Replaces the whole set, so faults still pending from an earlier call are dropped.
void Reader::inject(const Faults& faults) {
  std::lock_guard lock(mutex_);
  faults_ = faults;
}

// Adds a slot without touching the main-slot bit or the inserted card. Earlier slots on the same
// channels stay but are shadowed.
void Reader::attach_card(uint8_t first_channel, uint8_t last_channel,
                         std::shared_ptr<CardModel> card) {
  std::lock_guard lock(mutex_);
  slots_.push_back({first_channel, last_channel, std::move(card)});
}

void Reader::insert_card(std::shared_ptr<CardModel> card) {
  std::lock_guard lock(mutex_);
  // The old card goes first, so a null card simply empties the main slot.
  remove_inserted_card();
  if (!card) return;
  for (const ChannelRange& range : card->channels())
    slots_.push_back({range.first, range.last, card});
  // Moved only after the loop, which still needs the pointer for each slot.
  inserted_ = std::move(card);
  card_state_ |= kMainSlotBit;
}

void Reader::remove_card() {
  std::lock_guard lock(mutex_);
  remove_inserted_card();
}

// Expects the mutex to be held. The slots are erased while inserted_ is still set, because the
// predicate compares against it.
void Reader::remove_inserted_card() {
  if (!inserted_) return;
  // A raw message the removed card was waiting for must not be delivered to it later.
  if (raw_card_ == inserted_) raw_card_.reset();
  std::erase_if(slots_, [this](const Slot& slot) { return slot.card == inserted_; });
  inserted_->power_off();
  inserted_.reset();
  card_state_ &= static_cast<uint8_t>(~kMainSlotBit);
}

void Reader::detach_cards() {
  std::lock_guard lock(mutex_);
  remove_inserted_card();
  slots_.clear();
  raw_card_.reset();
}

// The contacts of every slot lose power; a card attached on several channel
// ranges hears it once.
void Reader::power_off_cards() {
  card_powered_ = false;
  raw_card_.reset();
  // Compares card objects rather than slots, since insert_card() adds one slot per channel range
  // of the same card.
  std::vector<CardModel*> done;
  for (const Slot& slot : slots_) {
    if (std::find(done.begin(), done.end(), slot.card.get()) != done.end()) continue;
    done.push_back(slot.card.get());
    slot.card->power_off();
  }
}

}  // namespace corvil_sim
