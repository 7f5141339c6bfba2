/*
 * Simulates a memory card whose size, command codes, protection and secret codes come from a
 * MemoryCardConfig. A command enters through handle, which finds its row in the configured
 * commands; carry_out then decodes address and count and passes them to the method for that
 * operation. Main memory, protection bits, counters and the presented flags are shared state
 * behind mutex_. The public methods that touch this state take the lock, and the private helpers
 * rely on their caller holding it, so new code inside the class should call the helpers.
 */
#include "corvil_sim/cards/memory_card.h"

#include <algorithm>
#include <bit>

#include "corvil_sim/frame.h"

namespace corvil_sim {
namespace {

// Payload offsets behind the channel byte.
constexpr size_t kSelectorHigh = 1;
constexpr size_t kSelectorLow = 2;
constexpr size_t kAddressHigh = 3;
constexpr size_t kAddressLow = 4;
constexpr size_t kCountHigh = 5;
constexpr size_t kCountLow = 6;
// Shares offset 5 with the count because writes and codes carry no count: their length follows
// from the payload size.
constexpr size_t kData = 5;  // write data, or a code
// The least payload handle accepts: channel, selector and address, so find_command and carry_out
// can read those bytes unchecked.
constexpr size_t kAddressingBlock = 5;
constexpr size_t kReadPayload = 7;

constexpr uint8_t kProtectedBit = 0x00;
constexpr uint8_t kUnprotectedBit = 0x01;

Reply status(uint8_t s) {
  return {s, {}};
}

}  // namespace

// Fills memory in layers: fill value, header, code and counter, then the erase codes with their
// counters. A later layer overwrites an earlier one where they overlap, and bytes past the end of
// memory are dropped. The other members are initialised from config_, so it must be declared
// before them.
MemoryCard::MemoryCard(MemoryCardConfig config)
    : config_(std::move(config)),
      memory_(config_.size, config_.fill),
      protected_(std::min(config_.protectable_bytes, config_.size), false),
      code_(config_.code.initial),
      counter_(config_.code.initial_counter),
      erase_presented_(config_.erase_codes.size(), false) {
  std::copy_n(config_.header.begin(), std::min(config_.header.size(), memory_.size()),
              memory_.begin());
  // Brings the code to its configured length, padding with zeros, because the comparisons rely on
  // that length.
  code_.resize(config_.code.length, 0);
  if (has_code()) {
    // A code or counter kept in main memory starts there.
    if (auto a = config_.code.memory_address)
      for (size_t i = 0; i < code_.size() && *a + i < memory_.size(); ++i)
        memory_[*a + i] = code_[i];
    if (auto a = config_.code.counter_address; a && *a < memory_.size()) memory_[*a] = counter_;
  }
  for (const EraseCodeConfig& e : config_.erase_codes) {
    for (size_t i = 0; i < e.initial.size() && e.address + i < memory_.size(); ++i)
      memory_[e.address + i] = e.initial[i];
    for (size_t i = 0; i < e.counter_length && e.counter_address + i < memory_.size(); ++i)
      memory_[e.counter_address + i] = e.initial_counter;
  }
}

std::vector<ChannelRange> MemoryCard::channels() const {
  std::vector<ChannelRange> ranges;
  for (const auto& c : config_.channels) ranges.push_back({c.first, c.last});
  return ranges;
}

// Returns the first row whose code matches and whose selector, if it has one, equals payload bytes
// 1 and 2, high byte first. A row without a selector matches every selector, so it must come after
// the specific rows for the same code.
const CardCommand* MemoryCard::find_command(const Command& c) const {
  const uint16_t selector =
      static_cast<uint16_t>(c.payload[kSelectorHigh] << 8 | c.payload[kSelectorLow]);
  for (const CardCommand& row : config_.commands)
    if (row.code == c.code && (!row.selector || *row.selector == selector)) return &row;
  return nullptr;
}

Reply MemoryCard::handle(const Command& c) {
  std::lock_guard lock(mutex_);
  ++received_;
  // A withheld command is counted but not carried out: card state stays as it was, and no delayed
  // reply is used up.
  if (withheld_ > 0) {
    --withheld_;
    Reply none;
    none.withheld = true;
    return none;
  }
  Reply reply;
  const CardCommand* row = c.payload.size() >= kAddressingBlock ? find_command(c) : nullptr;
  reply = row ? carry_out(*row, c) : status(kStatusUnknownCommand);
  // The delay only marks the reply; the command has already taken effect by now.
  if (delayed_ > 0) {
    --delayed_;
    reply.delay_ms = delay_ms_;
  }
  return reply;
}

Reply MemoryCard::carry_out(const CardCommand& row, const Command& c) {
  const std::vector<uint8_t>& p = c.payload;
  // The address is high byte first on top of the row's base: bytes 01 20 with base 0 give 0x0120,
  // or 288.
  const size_t address = row.base_address + (size_t{p[kAddressHigh]} << 8 | p[kAddressLow]);
  switch (row.operation) {
    case CardOperation::kRead:
    case CardOperation::kReadWithProtection: {
      // handle only ensured five bytes, and the count sits in bytes 5 and 6.
      if (p.size() < kReadPayload) return status(kStatusUnknownCommand);
      const size_t count = size_t{p[kCountHigh]} << 8 | p[kCountLow];
      return read({address, count, nullptr}, row.operation == CardOperation::kReadWithProtection);
    }
    case CardOperation::kWrite:
    case CardOperation::kWriteWithProtection:
    case CardOperation::kProtectByComparison:
      // The subtraction cannot wrap, as handle ensured at least kData bytes. With exactly five,
      // the count is 0 and nothing is written.
      return write({address, p.size() - kData, p.data() + kData}, row.operation);
    case CardOperation::kReadProtectionMemory:
      return protection_memory();
    case CardOperation::kPresentCode:
      return present_code(c);
    case CardOperation::kWriteCode:
      return write_code(c);
    case CardOperation::kReadSecurityMemory:
      return has_code() ? security_memory() : status(kStatusUnknownCommand);
    case CardOperation::kReadErrorCounter:
      return has_code() ? Reply{kStatusOk, {counter()}} : status(kStatusUnknownCommand);
    case CardOperation::kErase: {
      if (p.size() < kReadPayload) return status(kStatusUnknownCommand);
      const size_t count = size_t{p[kCountHigh]} << 8 | p[kCountLow];
      return erase({address, count, nullptr});
    }
    case CardOperation::kPresentEraseCode:
      return present_erase_code(row, c);
  }
  return status(kStatusUnknownCommand);
}

// Where byte `offset` of a transfer lands: a card that folds ignores the
// high address bits; one that does not has checked the transfer fits.
size_t MemoryCard::card_address(size_t address, size_t offset) const {
  // With 256 bytes, address 250 and offset 10 give 260, which folds to 4.
  const size_t a = address + offset;
  return config_.fold_addresses ? a % config_.size : a;
}

// Whether a transfer stays below `limit` (card bytes, or the protectable
// ones); on a folding card each byte is taken where it lands.
bool MemoryCard::fits(const Transfer& t, size_t limit) const {
  // Comparing the address first keeps limit - t.address from wrapping. With limit 256 and address
  // 250, a count of 6 fits and 7 does not.
  if (!config_.fold_addresses) return t.address <= limit && t.count <= limit - t.address;
  // A folded address is always below the card size, so only a smaller limit needs the byte-by-byte
  // check.
  if (limit >= config_.size) return true;
  for (size_t i = 0; i < t.count; ++i)
    if (card_address(t.address, i) >= limit) return false;
  return true;
}

Reply MemoryCard::read(const Transfer& t, bool with_protection) const {
  // With protection, each card byte is followed by its flag, which halves the largest count: 255
  // reply bytes leave room for 127 card bytes.
  const size_t per_byte = with_protection ? 2 : 1;
  if (t.count > kMaxReplyData / per_byte) return status(kStatusAddressRange);
  if (!fits(t, config_.size)) return status(kStatusAddressRange);
  std::vector<uint8_t> data;
  data.reserve(t.count * per_byte);
  for (size_t i = 0; i < t.count; ++i) {
    const size_t a = card_address(t.address, i);
    // Code bytes kept in main memory read as zero until the code has been presented; the read
    // itself still succeeds.
    const bool hidden = is_code_byte(a) && !presented_;
    data.push_back(hidden ? 0 : memory_[a]);
    if (with_protection) {
      // Bytes beyond the protectable area are reported as unprotected.
      const bool is_protected = a < protected_.size() && protected_[a];
      data.push_back(is_protected ? kProtectedBit : kUnprotectedBit);
    }
  }
  return {kStatusOk, std::move(data)};
}

// Range and code are checked before the first byte changes. After that, bytes that may not change
// are skipped silently and the status is still kStatusOk, so a host learns the outcome only by
// reading back.
Reply MemoryCard::write(const Transfer& t, CardOperation operation) {
  const bool protects = operation != CardOperation::kWrite;
  // The two protecting operations must stay inside the protectable area, while a plain write may
  // use the whole card.
  if (!fits(t, protects ? protected_.size() : config_.size)) return status(kStatusAddressRange);
  if (!may_write()) return status(kStatusCodeNeeded);
  for (size_t i = 0; i < t.count; ++i) {
    const size_t a = card_address(t.address, i);
    const bool is_protected = a < protected_.size() && protected_[a];
    switch (operation) {
      case CardOperation::kProtectByComparison:
        // Memory is never changed here: an equal byte becomes protected, a different one is left
        // unprotected.
        if (memory_[a] == t.data[i]) protected_[a] = true;
        break;
      case CardOperation::kWriteWithProtection:
        if (is_protected) break;  // protected once, for good
        memory_[a] = t.data[i];
        protected_[a] = true;
        break;
      default:
        // A plain write passes over counter bytes, so it cannot give back used attempts.
        if (is_protected || is_counter_byte(a) || is_erase_counter_byte(a)) break;
        memory_[a] = t.data[i];
        break;
    }
  }
  return status(kStatusOk);
}

Reply MemoryCard::protection_memory() const {
  // One bit per protectable byte, rounded up to whole bytes, so 32 protectable bytes give 4. A
  // cleared bit means protected, and the lowest address takes the highest bit: protecting only
  // byte 10 clears 0x20 in the second byte, giving 0xDF.
  std::vector<uint8_t> bits((protected_.size() + 7) / 8, 0xFF);
  for (size_t b = 0; b < protected_.size(); ++b)
    if (protected_[b]) bits[b / 8] &= static_cast<uint8_t>(~(0x80u >> (b % 8)));
  return {kStatusOk, std::move(bits)};
}

Reply MemoryCard::present_code(const Command& c) {
  if (!has_code()) return status(kStatusUnknownCommand);
  if (c.payload.size() < kData + config_.code.length) return status(kStatusUnknownCommand);
  uint8_t left = counter();
  // Checked before the comparison, so even the right code cannot reopen a locked card.
  if (left == 0) return status(kStatusCardLocked);
  if (std::equal(c.payload.begin() + kData,
                 c.payload.begin() + static_cast<std::ptrdiff_t>(kData + config_.code.length),
                 code_bytes().begin())) {
    // The right code restores every attempt, whatever was used up before.
    set_counter(config_.code.full_counter);
    presented_ = true;
    return status(kStatusOk);
  }
  // For example 0x07 becomes 0x06, then 0x04, then 0x00, which locks the card after three wrong
  // codes.
  left &= static_cast<uint8_t>(left - 1);  // one attempt fewer: the lowest bit set goes
  set_counter(left);
  // A wrong code also withdraws an earlier successful presentation.
  presented_ = false;
  return status(left == 0 ? kStatusCardLocked : kStatusCodeMismatch);
}

// Replaces the code where code_bytes will look for it, in main memory or in code_. The address in
// the command is ignored and presented_ stays as it is, so the new code matters from the next
// presentation on.
Reply MemoryCard::write_code(const Command& c) {
  if (!has_code() || c.payload.size() < kData + config_.code.length)
    return status(kStatusUnknownCommand);
  if (!may_write()) return status(kStatusCodeNeeded);
  const auto first = c.payload.begin() + kData;
  const std::vector<uint8_t> code(first, first + static_cast<std::ptrdiff_t>(config_.code.length));
  if (auto a = config_.code.memory_address)
    for (size_t i = 0; i < code.size() && *a + i < memory_.size(); ++i) memory_[*a + i] = code[i];
  else
    code_ = code;
  return status(kStatusOk);
}

// Returns the counter followed by the code, with zeros for the code until it was presented: a
// three-byte code and counter 0x07 read as 07 00 00 00.
Reply MemoryCard::security_memory() const {
  std::vector<uint8_t> bytes = {counter()};
  const std::vector<uint8_t> code = code_bytes();
  for (uint8_t b : code) bytes.push_back(presented_ ? b : 0);
  return {kStatusOk, std::move(bytes)};
}

// All or nothing: a transfer that reaches one guarded byte whose erase code
// was not presented erases none of its bytes.
Reply MemoryCard::erase(const Transfer& t) {
  if (!fits(t, config_.size)) return status(kStatusAddressRange);
  if (!may_write()) return status(kStatusCodeNeeded);
  // This first pass only checks; mixing it with the erasing below would leave a refused transfer
  // half done. The guarded range excludes guarded_end.
  for (size_t i = 0; i < t.count; ++i) {
    const size_t a = card_address(t.address, i);
    for (size_t k = 0; k < config_.erase_codes.size(); ++k) {
      const EraseCodeConfig& e = config_.erase_codes[k];
      if (a >= e.guarded_first && a < e.guarded_end && !erase_presented_[k])
        return status(kStatusCodeNeeded);
    }
  }
  for (size_t i = 0; i < t.count; ++i) {
    const size_t a = card_address(t.address, i);
    const bool is_protected = a < protected_.size() && protected_[a];
    // Erasing a counter to 0xFF would set its bits and so give back attempts.
    if (is_protected || is_counter_byte(a) || is_erase_counter_byte(a)) continue;
    memory_[a] = 0xFF;
  }
  return status(kStatusOk);
}

// Compares with the code as it stands in memory now, not with the configured initial value.
// Success opens the guarded range until power-off or a wrong code, and leaves the counter
// untouched.
Reply MemoryCard::present_erase_code(const CardCommand& row, const Command& c) {
  if (row.erase_code >= config_.erase_codes.size()) return status(kStatusUnknownCommand);
  const EraseCodeConfig& e = config_.erase_codes[row.erase_code];
  const size_t length = e.initial.size();
  if (c.payload.size() < kData + length) return status(kStatusUnknownCommand);
  if (erase_attempts(e) == 0) return status(kStatusCardLocked);
  bool right = true;
  for (size_t i = 0; i < length; ++i)
    right =
        right && e.address + i < memory_.size() && memory_[e.address + i] == c.payload[kData + i];
  if (right) {
    erase_presented_[row.erase_code] = true;
    return status(kStatusOk);
  }
  erase_presented_[row.erase_code] = false;
  // One attempt fewer: the lowest bit set of the first counter byte that has one.
  for (size_t i = 0; i < e.counter_length && e.counter_address + i < memory_.size(); ++i) {
    // With counter bytes FF FF, eight wrong codes bring the first to 00, and the ninth starts on
    // the second.
    uint8_t& b = memory_[e.counter_address + i];
    if (b == 0) continue;
    b &= static_cast<uint8_t>(b - 1);
    break;
  }
  return status(erase_attempts(e) == 0 ? kStatusCardLocked : kStatusCodeMismatch);
}

// Each bit set across the counter bytes is one attempt, so 00 FF leaves eight.
size_t MemoryCard::erase_attempts(const EraseCodeConfig& e) const {
  size_t bits = 0;
  for (size_t i = 0; i < e.counter_length && e.counter_address + i < memory_.size(); ++i)
    bits += static_cast<size_t>(std::popcount(memory_[e.counter_address + i]));
  return bits;
}

bool MemoryCard::is_erase_counter_byte(size_t address) const {
  for (const EraseCodeConfig& e : config_.erase_codes)
    if (address >= e.counter_address && address < e.counter_address + e.counter_length) return true;
  return false;
}

bool MemoryCard::is_code_byte(size_t address) const {
  const auto a = config_.code.memory_address;
  return has_code() && a && address >= *a && address < *a + config_.code.length;
}

bool MemoryCard::is_counter_byte(size_t address) const {
  // An empty optional equals no address, so a counter kept outside main memory matches no byte.
  return has_code() && config_.code.counter_address == address;
}

// Must pick the same place as set_counter: main memory when the configured address lies inside it,
// otherwise counter_.
uint8_t MemoryCard::counter() const {
  if (auto a = config_.code.counter_address; a && *a < memory_.size()) return memory_[*a];
  return counter_;
}

void MemoryCard::set_counter(uint8_t value) {
  if (auto a = config_.code.counter_address; a && *a < memory_.size())
    memory_[*a] = value;
  else
    counter_ = value;
}

std::vector<uint8_t> MemoryCard::code_bytes() const {
  const auto a = config_.code.memory_address;
  if (!a) return code_;
  std::vector<uint8_t> code(config_.code.length, 0);
  for (size_t i = 0; i < code.size() && *a + i < memory_.size(); ++i) code[i] = memory_[*a + i];
  return code;
}

// Forgets the presented codes only. Memory, protection bits and attempt counters survive, as they
// would on a real card.
void MemoryCard::power_off() {
  std::lock_guard lock(mutex_);
  presented_ = false;
  erase_presented_.assign(erase_presented_.size(), false);
}

void MemoryCard::power_cycle() {
  // power_off takes the lock itself, so none is taken here.
  power_off();
}

std::vector<uint8_t> MemoryCard::memory(size_t address, size_t count) const {
  std::lock_guard lock(mutex_);
  // Clamping the address first keeps the next subtraction from wrapping. On a 256-byte card,
  // address 250 and count 10 return six bytes; an address past the end returns none.
  address = std::min(address, memory_.size());
  count = std::min(count, memory_.size() - address);
  const auto first = memory_.begin() + static_cast<std::ptrdiff_t>(address);
  return {first, first + static_cast<std::ptrdiff_t>(count)};
}

// Writes directly, with no regard to protection, codes or counters; bytes past the end are
// dropped.
void MemoryCard::set_memory(size_t address, const std::vector<uint8_t>& bytes) {
  std::lock_guard lock(mutex_);
  for (size_t i = 0; i < bytes.size() && address < memory_.size() && i < memory_.size() - address;
       ++i)
    memory_[address + i] = bytes[i];
}

bool MemoryCard::is_protected(size_t byte) const {
  std::lock_guard lock(mutex_);
  return byte < protected_.size() && protected_[byte];
}

// Can also clear a protection bit, which no card command does.
void MemoryCard::set_protected(size_t byte, bool protect) {
  std::lock_guard lock(mutex_);
  if (byte < protected_.size()) protected_[byte] = protect;
}

uint8_t MemoryCard::error_counter() const {
  std::lock_guard lock(mutex_);
  return counter();
}

// Zero locks the code, and a nonzero value makes presentations possible again.
void MemoryCard::set_error_counter(uint8_t value) {
  std::lock_guard lock(mutex_);
  set_counter(value);
}

std::vector<uint8_t> MemoryCard::security_code() const {
  std::lock_guard lock(mutex_);
  return code_bytes();
}

bool MemoryCard::code_presented() const {
  std::lock_guard lock(mutex_);
  return presented_;
}

bool MemoryCard::erase_code_presented(size_t index) const {
  std::lock_guard lock(mutex_);
  return index < erase_presented_.size() && erase_presented_[index];
}

// An unknown index gives 0, the same answer as a locked erase code.
size_t MemoryCard::erase_attempts_left(size_t index) const {
  std::lock_guard lock(mutex_);
  return index < config_.erase_codes.size() ? erase_attempts(config_.erase_codes[index]) : 0;
}

// Includes withheld and unknown commands, since handle counts before it looks at either.
size_t MemoryCard::commands_received() const {
  std::lock_guard lock(mutex_);
  return received_;
}

// Replaces any count still pending; a negative count means none.
void MemoryCard::delay_replies(int count, uint32_t delay_ms) {
  std::lock_guard lock(mutex_);
  delayed_ = std::max(count, 0);
  delay_ms_ = delay_ms;
}

void MemoryCard::withhold_replies(int count) {
  std::lock_guard lock(mutex_);
  withheld_ = std::max(count, 0);
}

}  // namespace corvil_sim
