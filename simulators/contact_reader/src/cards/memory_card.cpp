/*
 * Simulates memory cards of many types with one engine whose behaviour comes from a configuration.
 * A command enters through handle, which takes the lock; dispatch finds the matching command row,
 * check_form tests length and zone, and carry_out runs the operation on the byte array. Codes and
 * attempt counters may lie inside that same array, so reads, writes and erases have to treat those
 * addresses specially. A right code sets a flag that opens guarded bytes until a wrong try or
 * power_off clears it. The internal helpers take no lock and rely on their caller holding it,
 * while the public accessors at the end lock for themselves.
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
// Shares its offset with kCountHigh: behind the five addressing bytes a payload carries either a
// two-byte count or data, depending on the operation.
constexpr size_t kData = 5;  // write data, a code, or the fuse value
constexpr size_t kAddressingBlock = 5;
constexpr size_t kReadPayload = 7;
constexpr size_t kFusePayload = 6;

// These two values follow each data byte in a read with protection. Zero means protected, the same
// sense as the bits of protection_memory.
constexpr uint8_t kProtectedBit = 0x00;
constexpr uint8_t kUnprotectedBit = 0x01;
constexpr uint8_t kBurn = 0xFF;
constexpr uint8_t kLeave = 0x00;

Reply status(uint8_t s) {
  return {s, {}};
}

// High byte first: 01 00 is 256. Reads p[6], so it may be called only for operations whose
// seven-byte payload check_form has enforced.
size_t count_of(const std::vector<uint8_t>& p) {
  return size_t{p[kCountHigh]} << 8 | p[kCountLow];
}

// Erase belongs here because it carries a count and no data. Erasing one byte or the whole card
// carries neither and is left out.
bool is_read_shaped(CardOperation op) {
  return op == CardOperation::kRead || op == CardOperation::kReadWithProtection ||
         op == CardOperation::kErase;
}

bool is_write_shaped(CardOperation op) {
  return op == CardOperation::kWrite || op == CardOperation::kWriteCodeArea ||
         op == CardOperation::kWriteWithProtection || op == CardOperation::kProtectByComparison;
}

}  // namespace

// codes_ holds pointers into config_, so config_.more_codes must not grow or be replaced once the
// card is built. The protection flags are cut to the memory size, which lets a protected index be
// used on memory_ as well.
MemoryCard::MemoryCard(MemoryCardConfig config)
    : config_(std::move(config)),
      memory_(config_.size, config_.fill),
      protected_(std::min(config_.protectable_bytes, config_.size), false),
      code_(config_.code.initial),
      counter_(config_.code.initial_counter),
      erase_presented_(config_.erase_codes.size(), false) {
  // The header goes in first; codes and counters placed below overwrite it where they overlap.
  std::copy_n(config_.header.begin(), std::min(config_.header.size(), memory_.size()),
              memory_.begin());
  // Initial bytes that are missing become zero and surplus ones are cut, so this copy has exactly
  // the configured length.
  code_.resize(config_.code.length, 0);
  // The main code takes index 0 even when its length is 0. codes_ is therefore never empty, which
  // codes_[0] and codes_.size() - 1 depend on, and further codes count from 1.
  codes_.push_back({&config_.code});
  for (const SecurityCodeConfig& more : config_.more_codes) codes_.push_back({&more});
  for (const Code& code : codes_) {
    const SecurityCodeConfig& k = *code.config;
    if (k.length == 0) continue;
    // A code or counter kept in main memory starts there.
    if (auto a = k.memory_address)
      for (size_t i = 0; i < k.length && i < k.initial.size() && *a + i < memory_.size(); ++i)
        memory_[*a + i] = k.initial[i];
    if (auto a = k.counter_address; a && *a < memory_.size()) memory_[*a] = k.initial_counter;
  }
  // Erase codes and their counters are kept in main memory only. Each counter byte gets the same
  // start value, and whatever would fall past the end is dropped.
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

// The status is the same for strict and lenient cards; strictness only adds the text that marks
// the command as a violation.
Reply MemoryCard::refuse(uint8_t s, const char* violation) const {
  Reply reply = status(s);
  if (config_.strict) reply.violation = config_.name + ": " + violation;
  return reply;
}

Reply MemoryCard::handle(const Command& c) {
  std::lock_guard lock(mutex_);
  ++received_;
  // A withheld command is counted as received but not carried out, so it changes no memory and
  // costs no attempt. It also leaves the delay count alone: with one reply withheld and one
  // delayed, the first command gets no answer and the second a late one.
  if (withheld_ > 0) {
    --withheld_;
    Reply none;
    none.withheld = true;
    return none;
  }
  Reply reply = dispatch(c);
  // The command has already taken effect here. The delay is only noted in the reply; nothing waits
  // while the lock is held.
  if (delayed_ > 0) {
    --delayed_;
    reply.delay_ms = delay_ms_;
  }
  return reply;
}

// The first row of the command's code whose selector matches carries it out.
Reply MemoryCard::dispatch(const Command& c) {
  const std::vector<uint8_t>& p = c.payload;
  // Everything after this may read payload bytes 0 to 4 without another check.
  if (p.size() < kAddressingBlock)
    return refuse(kStatusUnknownCommand, "card command without its addressing block");
  const uint16_t selector = static_cast<uint16_t>(p[kSelectorHigh] << 8 | p[kSelectorLow]);
  // Tells a code that is missing from the table apart from one that is present but did not match
  // by selector or channel.
  bool known = false;
  for (const CardCommand& row : config_.commands) {
    if (row.code != c.code) continue;
    known = true;
    // A row that names no selector or channel matches all of them, so a specific row has to stand
    // before a general one with the same code. Once a row matches, a failed form check ends the
    // search; later rows are not tried.
    if (row.selector && *row.selector != selector) continue;
    if (row.channel && *row.channel != p[0]) continue;
    Reply refused = check_form(row, c);
    if (refused.status != kStatusOk) return refused;
    return carry_out(row, c);
  }
  if (!known) return refuse(kStatusUnknownCommand, "a command the card does not know");
  // A selector meant for a sibling variant is answered as if no card were there. This is no
  // violation even on a strict card, unlike other unmatched selectors.
  const auto& siblings = config_.sibling_variants;
  if (std::find(siblings.begin(), siblings.end(), p[kSelectorHigh]) != siblings.end())
    return status(kStatusNoCard);
  return refuse(kStatusUnknownCommand,
                "selector bytes the card does not answer, or a command of another channel");
}

// The payload's length and the zone of its address; status 0 when the
// command may be carried out.
Reply MemoryCard::check_form(const CardCommand& row, const Command& c) const {
  const std::vector<uint8_t>& p = c.payload;
  const CardOperation op = row.operation;
  size_t exact = 0;  // 0: any length from `least` on
  size_t least = kAddressingBlock;
  switch (op) {
    case CardOperation::kRead:
    case CardOperation::kReadWithProtection:
    case CardOperation::kErase:
      least = kReadPayload;
      exact = kReadPayload;
      break;
    case CardOperation::kPresentCode:
      // An index past the last code is clamped only to keep this lookup in range; present_code
      // refuses it later. A two-byte code needs a payload of 5 + 2 = 7 bytes.
      least = exact = kData + codes_[std::min(row.index, codes_.size() - 1)].config->length;
      break;
    case CardOperation::kPresentEraseCode:
      // With an unknown index the minimum stays at the addressing block, and present_erase_code
      // gives the refusal.
      if (row.index < config_.erase_codes.size())
        least = exact = kData + config_.erase_codes[row.index].initial.size();
      break;
    case CardOperation::kBurnFuse:
      least = exact = kFusePayload;
      break;
    case CardOperation::kPersonalise:
    case CardOperation::kEraseByte:
    case CardOperation::kEraseAll:
      exact = kAddressingBlock;
      break;
    default:
      // A strict card wants at least one data byte in a write.
      if (is_write_shaped(op) && config_.strict) least = kData + 1;
      break;
  }
  // Too short is refused on all cards, since the operations index into the payload. Too long is
  // refused only on strict cards; others ignore the extra bytes of a read or code.
  if (p.size() < least) return refuse(kStatusUnknownCommand, "a payload too short for its command");
  if (exact != 0 && p.size() != exact && config_.strict)
    return refuse(kStatusUnknownCommand, "a payload longer than its command");
  // With two-byte units, three data bytes are refused. unit_bytes is a divisor here and must not
  // be 0.
  if (is_write_shaped(op) && (p.size() - kData) % config_.unit_bytes != 0)
    return refuse(kStatusUnknownCommand, "a write of part of a word");
  // Without a zone, the range is left to the operation itself, which checks it through fits.
  if (!row.zone) return status(kStatusOk);

  // Counted in the card's units, not bytes, as the zone is; carry_out does the conversion to
  // bytes.
  const size_t address = row.base_address + (size_t{p[kAddressHigh]} << 8 | p[kAddressLow]);
  size_t extent = 1;
  // A count of 0 is treated as 1 so that the last address does not fall below the first. Address
  // 10 with count 4 ends at 13.
  if (is_read_shaped(op) && !row.runs_on) extent = std::max<size_t>(count_of(p), 1);
  if (is_write_shaped(op) && !row.runs_on)
    extent = std::max<size_t>((p.size() - kData) / config_.unit_bytes, 1);
  const size_t last = address + extent - 1;
  // A transfer that runs on may be a later piece of a long one, which
  // carries the zone it started in: it starts at the zone or after it.
  const bool inside = row.runs_on ? address >= row.zone->first
                                  : row.zone->contains(address) && row.zone->contains(last);
  // A transfer the host's limits let reach past the memory is the card's
  // to refuse (0x91), not a broken command.
  const bool transfer = is_read_shaped(op) || is_write_shaped(op);
  const bool beyond_memory = transfer && !config_.fold_addresses && last >= config_.size;
  if (!inside && !beyond_memory)
    return refuse(kStatusAddressRange, "an address outside the zone its command names");
  return status(kStatusOk);
}

Reply MemoryCard::carry_out(const CardCommand& row, const Command& c) {
  const std::vector<uint8_t>& p = c.payload;
  const size_t unit = config_.unit_bytes;
  // The base is added before scaling, so it is given in units as well: with two-byte units,
  // address 5 and base 0 start at byte 10.
  const size_t address =
      (row.base_address + (size_t{p[kAddressHigh]} << 8 | p[kAddressLow])) * unit;
  switch (row.operation) {
    case CardOperation::kRead:
    case CardOperation::kReadWithProtection:
      // The count arrives in units and is scaled to bytes. Reads and erases use no data pointer,
      // hence the null.
      return read({address, count_of(p) * unit, nullptr},
                  row.operation == CardOperation::kReadWithProtection);
    case CardOperation::kWrite:
    case CardOperation::kWriteCodeArea:
    case CardOperation::kWriteWithProtection:
    case CardOperation::kProtectByComparison:
      // The length is already in bytes and is not scaled. The transfer points into the command's
      // payload and is valid only during this call.
      return write({address, p.size() - kData, p.data() + kData}, row.operation);
    case CardOperation::kReadProtectionMemory:
      return protection_memory();
    case CardOperation::kPresentCode:
      return present_code(row.index, c);
    case CardOperation::kWriteCode:
      return write_code(c);
    case CardOperation::kReadSecurityMemory:
      return has_code() ? security_memory() : status(kStatusUnknownCommand);
    case CardOperation::kReadErrorCounter:
      return has_code() ? Reply{kStatusOk, {counter(0)}} : status(kStatusUnknownCommand);
    case CardOperation::kErase:
      return erase({address, count_of(p) * unit, nullptr});
    case CardOperation::kEraseByte:
      return erase({address, 1, nullptr});
    case CardOperation::kEraseAll:
      // The address in the command is ignored. Code guards, protected bytes and counters still
      // apply, because erase checks them byte by byte.
      return erase({0, config_.size, nullptr});
    case CardOperation::kPresentEraseCode:
      return present_erase_code(row, c);
    case CardOperation::kBurnFuse:
      return burn_fuse(c);
    case CardOperation::kPersonalise:
      return personalise();
  }
  return status(kStatusUnknownCommand);
}

// Where byte `offset` of a transfer lands: a card that folds ignores the
// high address bits; one that does not has checked the transfer fits.
size_t MemoryCard::card_address(size_t address, size_t offset) const {
  // On a folding card of 256 bytes, address 250 with offset 10 lands on byte 4. The size must not
  // be 0 there.
  const size_t a = address + offset;
  return config_.fold_addresses ? a % config_.size : a;
}

// Whether a transfer stays below `limit` (card bytes, or the protectable
// ones); on a folding card each byte is taken where it lands.
bool MemoryCard::fits(const Transfer& t, size_t limit) const {
  // Comparing the count with limit - address avoids a sum that could overflow, and the first test
  // keeps the subtraction from wrapping.
  if (!config_.fold_addresses) return t.address <= limit && t.count <= limit - t.address;
  if (limit >= config_.size) return true;
  // Reached when the limit is below the card size, as for protection. With a limit of 32, a
  // transfer of 3 bytes from address 30 fails at byte 32.
  for (size_t i = 0; i < t.count; ++i)
    if (card_address(t.address, i) >= limit) return false;
  return true;
}

Reply MemoryCard::read(const Transfer& t, bool with_protection) const {
  const size_t per_byte = with_protection ? 2 : 1;
  // A read with protection doubles the reply, so only half as many card bytes fit. Dividing the
  // limit keeps a large count from overflowing.
  if (t.count > kMaxReplyData / per_byte) return status(kStatusAddressRange);
  if (!fits(t, config_.size)) return status(kStatusAddressRange);
  std::vector<uint8_t> data;
  data.reserve(t.count * per_byte);
  for (size_t i = 0; i < t.count; ++i) {
    const size_t a = card_address(t.address, i);
    const Code* code = code_at(a);
    // Code bytes read as zero until their code is presented. The read still succeeds, so the host
    // cannot tell hidden bytes from stored zeros.
    const bool hidden = code && !code->presented;
    data.push_back(hidden ? 0 : memory_[a]);
    if (with_protection) {
      // Bytes beyond the protectable area are reported as unprotected.
      const bool is_protected = a < protected_.size() && protected_[a];
      data.push_back(is_protected ? kProtectedBit : kUnprotectedBit);
    }
  }
  return {kStatusOk, std::move(data)};
}

// Looks at the whole transfer before the caller changes a byte, so a refused write or erase leaves
// the memory as it was. A byte guarded by several codes needs all of them. Codes are tested before
// the fuse, so a missing code is reported first when both apply.
uint8_t MemoryCard::write_refusal(const Transfer& t) const {
  for (size_t i = 0; i < t.count; ++i) {
    const size_t a = card_address(t.address, i);
    for (const Code& code : codes_)
      if (code.config->length > 0 && code.config->guards.contains(a) && !code.presented)
        return kStatusCodeNeeded;
  }
  if (fuse_burnt_ && config_.fuse_guards)
    for (size_t i = 0; i < t.count; ++i)
      if (config_.fuse_guards->contains(card_address(t.address, i))) return kStatusFuseBurnt;
  return kStatusOk;
}

Reply MemoryCard::write(const Transfer& t, CardOperation operation) {
  const bool protects = operation == CardOperation::kWriteWithProtection ||
                        operation == CardOperation::kProtectByComparison;
  // Protecting writes are limited to the protectable area. One that reaches past it is refused
  // whole, not cut short.
  if (!fits(t, protects ? protected_.size() : config_.size)) return status(kStatusAddressRange);
  if (uint8_t refusal = write_refusal(t)) return status(refusal);
  const bool skips_codes = operation == CardOperation::kWrite && config_.plain_write_skips_codes;
  for (size_t i = 0; i < t.count; ++i) {
    const size_t a = card_address(t.address, i);
    const bool is_protected = a < protected_.size() && protected_[a];
    switch (operation) {
      case CardOperation::kProtectByComparison:
        // Memory is not changed here. A byte that differs just stays unprotected and the reply is
        // still OK, so the host has to read the protection back to learn the result.
        if (memory_[a] == t.data[i]) protected_[a] = true;
        break;
      case CardOperation::kWriteWithProtection:
        if (is_protected) break;  // protected once, for good
        memory_[a] = t.data[i];
        protected_[a] = true;
        break;
      default:
        // Protected and counter bytes are skipped without an error. Otherwise a host could refill
        // its own attempts with a plain write.
        if (is_protected || is_counter_byte(a) || is_erase_counter_byte(a)) break;
        // On cards configured this way a plain write passes over stored codes, and they are
        // changed through kWriteCodeArea instead.
        if (skips_codes && (code_at(a) || is_erase_code_byte(a))) break;
        // Where writes only clear bits, F0 written with 3C becomes 30; a bit returns to 1 only
        // through an erase.
        memory_[a] = config_.writes_clear_bits ? memory_[a] & t.data[i] : t.data[i];
        break;
    }
  }
  return status(kStatusOk);
}

Reply MemoryCard::protection_memory() const {
  // One bit per protectable byte, highest bit first, 0 for protected. With only byte 9 protected,
  // the second byte reads BF. Unused bits at the end stay 1.
  std::vector<uint8_t> bits((protected_.size() + 7) / 8, 0xFF);
  for (size_t b = 0; b < protected_.size(); ++b)
    if (protected_[b]) bits[b / 8] &= static_cast<uint8_t>(~(0x80u >> (b % 8)));
  return {kStatusOk, std::move(bits)};
}

Reply MemoryCard::present_code(size_t index, const Command& c) {
  if (index >= codes_.size() || codes_[index].config->length == 0)
    return status(kStatusUnknownCommand);
  Code& code = codes_[index];
  const SecurityCodeConfig& k = *code.config;
  if (c.payload.size() < kData + k.length) return status(kStatusUnknownCommand);
  // The counter kept outside memory belongs to code 0, so a further code is counted only if it has
  // a counter address of its own.
  const bool counted = k.counter_mask != 0 && (index == 0 || k.counter_address);
  const uint8_t byte = counted ? counter(index) : 0;
  uint8_t left = byte & k.counter_mask;
  // Tested before the comparison: with no attempts left even the right code is refused.
  if (counted && left == 0) return status(kStatusCardLocked);
  const std::vector<uint8_t> right = code_bytes(index);
  const auto first = c.payload.begin() + kData;
  if (std::equal(first, first + static_cast<std::ptrdiff_t>(k.length), right.begin())) {
    // A right code refills the attempts but touches only the masked bits. With mask 07 and full
    // value 07, a counter of F3 becomes F7.
    if (counted)
      set_counter(index, static_cast<uint8_t>((byte & ~k.counter_mask) |
                                              (k.full_counter & k.counter_mask)));
    code.presented = true;
    return status(kStatusOk);
  }
  // A wrong try also withdraws an earlier right one, so guarded bytes close again.
  code.presented = false;
  if (!counted) return status(kStatusCodeMismatch);
  // With mask 07 the attempts go 07, 06, 04, 00. The third wrong code empties the counter and is
  // already answered as locked.
  left &= static_cast<uint8_t>(left - 1);  // one attempt fewer: the lowest counted bit goes
  set_counter(index, static_cast<uint8_t>((byte & ~k.counter_mask) | left));
  return status(left == 0 ? kStatusCardLocked : kStatusCodeMismatch);
}

Reply MemoryCard::write_code(const Command& c) {
  // check_form sets no exact length for this operation, so the code's length is checked here.
  if (!has_code() || c.payload.size() < kData + config_.code.length)
    return status(kStatusUnknownCommand);
  if (!codes_[0].presented) return status(kStatusCodeNeeded);
  const auto first = c.payload.begin() + kData;
  const std::vector<uint8_t> code(first, first + static_cast<std::ptrdiff_t>(config_.code.length));
  // The new code must go where code_bytes(0) will look for it: main memory if it has an address
  // there, otherwise code_. The presented flag stays set, so the host need not present the new
  // code at once.
  if (auto a = config_.code.memory_address)
    for (size_t i = 0; i < code.size() && *a + i < memory_.size(); ++i) memory_[*a + i] = code[i];
  else
    code_ = code;
  return status(kStatusOk);
}

Reply MemoryCard::security_memory() const {
  // The counter comes first, then the code, zeroed until presented: a counter of 07 and a hidden
  // three-byte code give 07 00 00 00.
  std::vector<uint8_t> bytes = {counter(0)};
  for (uint8_t b : code_bytes(0)) bytes.push_back(codes_[0].presented ? b : 0);
  return {kStatusOk, std::move(bytes)};
}

// All or nothing: a transfer that reaches one byte whose codes or erase code
// were not presented erases none of its bytes.
Reply MemoryCard::erase(const Transfer& t) {
  // All checks run over the whole transfer before the second loop changes anything; merging the
  // loops would leave a refused erase half done.
  if (!fits(t, config_.size)) return status(kStatusAddressRange);
  if (uint8_t refusal = write_refusal(t)) return status(refusal);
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
    // Passed over without an error, so an erase that includes a counter still answers OK but
    // restores no attempts.
    if (is_protected || is_counter_byte(a) || is_erase_counter_byte(a)) continue;
    memory_[a] = 0xFF;
  }
  return status(kStatusOk);
}

Reply MemoryCard::present_erase_code(const CardCommand& row, const Command& c) {
  if (row.index >= config_.erase_codes.size()) return status(kStatusUnknownCommand);
  const EraseCodeConfig& e = config_.erase_codes[row.index];
  const size_t length = e.initial.size();
  if (c.payload.size() < kData + length) return status(kStatusUnknownCommand);
  // As with the security codes, a used-up counter refuses even the right code. A counter of length
  // 0 sets no limit.
  if (erase_attempts(e) == 0) return status(kStatusCardLocked);
  bool right = true;
  // Compared against main memory directly; a code byte that would lie past its end counts as
  // wrong.
  for (size_t i = 0; i < length; ++i)
    right =
        right && e.address + i < memory_.size() && memory_[e.address + i] == c.payload[kData + i];
  // Unlike present_code, a right erase code does not refill the counter, so wrong tries add up
  // over the card's life.
  if (right) {
    erase_presented_[row.index] = true;
    return status(kStatusOk);
  }
  erase_presented_[row.index] = false;
  // One attempt fewer: the lowest bit set of the first counter byte that has one.
  for (size_t i = 0; i < e.counter_length && e.counter_address + i < memory_.size(); ++i) {
    // The bytes are used up in order: two counter bytes of FF allow 16 wrong tries, the first
    // eight clearing the first byte.
    uint8_t& b = memory_[e.counter_address + i];
    if (b == 0) continue;
    b &= static_cast<uint8_t>(b - 1);
    break;
  }
  return status(erase_attempts(e) == 0 ? kStatusCardLocked : kStatusCodeMismatch);
}

Reply MemoryCard::burn_fuse(const Command& c) {
  // check_form has made sure that this sixth payload byte exists.
  const uint8_t v = c.payload[kData];
  if (v != kBurn && v != kLeave)
    return refuse(kStatusUnknownCommand, "a fuse value other than 00 and FF");
  // The value 00 is accepted and does nothing; it does not undo an earlier burn, and power_off
  // leaves the fuse as it is.
  if (v == kBurn) fuse_burnt_ = true;
  return status(kStatusOk);
}

Reply MemoryCard::personalise() {
  // The code is asked for first, so a card already personalised still answers that a code is
  // needed until it is presented.
  if (has_code() && !codes_[0].presented) return status(kStatusCodeNeeded);
  if (personalised_) return status(kStatusPersonalised);
  personalised_ = true;
  return status(kStatusOk);
}

size_t MemoryCard::erase_attempts(const EraseCodeConfig& e) const {
  // SIZE_MAX stands for no limit, so the tests against 0 never lock such a card.
  if (e.counter_length == 0) return SIZE_MAX;
  size_t bits = 0;
  for (size_t i = 0; i < e.counter_length && e.counter_address + i < memory_.size(); ++i)
    bits += static_cast<size_t>(std::popcount(memory_[e.counter_address + i]));
  // Each set bit is one attempt: counter bytes FC and FF leave 6 + 8 = 14.
  return bits;
}

bool MemoryCard::is_erase_counter_byte(size_t address) const {
  for (const EraseCodeConfig& e : config_.erase_codes)
    if (address >= e.counter_address && address < e.counter_address + e.counter_length) return true;
  return false;
}

bool MemoryCard::is_erase_code_byte(size_t address) const {
  for (const EraseCodeConfig& e : config_.erase_codes)
    if (address >= e.address && address < e.address + e.initial.size()) return true;
  return false;
}

const MemoryCard::Code* MemoryCard::code_at(size_t address) const {
  // Returns the first code whose stored bytes cover the address. A code kept outside main memory
  // has no address and is never found here.
  for (const Code& code : codes_) {
    const auto a = code.config->memory_address;
    if (code.config->length > 0 && a && address >= *a && address < *a + code.config->length)
      return &code;
  }
  return nullptr;
}

bool MemoryCard::is_counter_byte(size_t address) const {
  // An empty counter address compares unequal to any number. With a mask of 0 nothing is counted,
  // so the byte is treated as ordinary data.
  for (const Code& code : codes_)
    if (code.config->length > 0 && code.config->counter_mask != 0 &&
        code.config->counter_address == address)
      return true;
  return false;
}

uint8_t MemoryCard::counter(size_t index) const {
  if (index >= codes_.size()) return 0;
  // A counter inside main memory comes before the separate one, which serves code 0 alone.
  // set_counter has to pick the same place, or a wrong try would be recorded where nobody reads
  // it.
  if (auto a = codes_[index].config->counter_address; a && *a < memory_.size()) return memory_[*a];
  return index == 0 ? counter_ : 0;
}

void MemoryCard::set_counter(size_t index, uint8_t value) {
  if (index >= codes_.size()) return;
  if (auto a = codes_[index].config->counter_address; a && *a < memory_.size())
    memory_[*a] = value;
  else if (index == 0)
    counter_ = value;
}

size_t MemoryCard::attempts(size_t index) const {
  if (index >= codes_.size()) return 0;
  const SecurityCodeConfig& k = *codes_[index].config;
  if (k.length == 0) return 0;
  // Has to agree with the test for counted codes in present_code. SIZE_MAX means unlimited tries,
  // while 0 also stands for an unknown index or a code of length 0.
  if (k.counter_mask == 0 || (index > 0 && !k.counter_address)) return SIZE_MAX;
  return static_cast<size_t>(std::popcount(static_cast<uint8_t>(counter(index) & k.counter_mask)));
}

std::vector<uint8_t> MemoryCard::code_bytes(size_t index) const {
  if (index >= codes_.size()) return {};
  const SecurityCodeConfig& k = *codes_[index].config;
  const auto a = k.memory_address;
  // Only code 0 has a copy outside main memory; a further code without an address yields an empty
  // result.
  if (!a) return index == 0 ? code_ : std::vector<uint8_t>{};
  std::vector<uint8_t> code(k.length, 0);
  for (size_t i = 0; i < code.size() && *a + i < memory_.size(); ++i) code[i] = memory_[*a + i];
  return code;
}

void MemoryCard::power_off() {
  std::lock_guard lock(mutex_);
  // Power loss ends presentations only. Memory, counters, protection, fuse and personalisation
  // stay, so attempts already lost are not regained.
  for (Code& code : codes_) code.presented = false;
  erase_presented_.assign(erase_presented_.size(), false);
}

void MemoryCard::power_cycle() {
  // Takes no lock here because power_off takes it.
  power_off();
}

std::vector<uint8_t> MemoryCard::memory(size_t address, size_t count) const {
  std::lock_guard lock(mutex_);
  // The address is clamped first so that the subtraction below cannot wrap. Asking for 10 bytes at
  // 250 of a 256-byte card returns 6. Code bytes are shown as stored, not hidden.
  address = std::min(address, memory_.size());
  count = std::min(count, memory_.size() - address);
  const auto first = memory_.begin() + static_cast<std::ptrdiff_t>(address);
  return {first, first + static_cast<std::ptrdiff_t>(count)};
}

void MemoryCard::set_memory(size_t address, const std::vector<uint8_t>& bytes) {
  std::lock_guard lock(mutex_);
  // Writes past codes, protection and counters, and drops what does not fit. The address is
  // compared before the subtraction to keep it from wrapping.
  for (size_t i = 0; i < bytes.size() && address < memory_.size() && i < memory_.size() - address;
       ++i)
    memory_[address + i] = bytes[i];
}

bool MemoryCard::is_protected(size_t byte) const {
  std::lock_guard lock(mutex_);
  return byte < protected_.size() && protected_[byte];
}

void MemoryCard::set_protected(size_t byte, bool protect) {
  std::lock_guard lock(mutex_);
  // Can also lift protection, which no card command does.
  if (byte < protected_.size()) protected_[byte] = protect;
}

uint8_t MemoryCard::error_counter() const {
  std::lock_guard lock(mutex_);
  // The raw byte, including bits outside the mask; attempts_left gives the number of tries.
  return counter(0);
}

void MemoryCard::set_error_counter(uint8_t value) {
  std::lock_guard lock(mutex_);
  set_counter(0, value);
}

std::vector<uint8_t> MemoryCard::security_code(size_t index) const {
  std::lock_guard lock(mutex_);
  // The real code, whether or not it has been presented.
  return code_bytes(index);
}

bool MemoryCard::code_presented(size_t index) const {
  std::lock_guard lock(mutex_);
  return index < codes_.size() && codes_[index].presented;
}

size_t MemoryCard::attempts_left(size_t index) const {
  std::lock_guard lock(mutex_);
  return attempts(index);
}

bool MemoryCard::erase_code_presented(size_t index) const {
  std::lock_guard lock(mutex_);
  return index < erase_presented_.size() && erase_presented_[index];
}

size_t MemoryCard::erase_attempts_left(size_t index) const {
  std::lock_guard lock(mutex_);
  // An unknown index gives 0, the same as a used-up counter; a code without a counter gives
  // SIZE_MAX.
  return index < config_.erase_codes.size() ? erase_attempts(config_.erase_codes[index]) : 0;
}

bool MemoryCard::fuse_burnt() const {
  std::lock_guard lock(mutex_);
  return fuse_burnt_;
}

bool MemoryCard::personalised() const {
  std::lock_guard lock(mutex_);
  return personalised_;
}

size_t MemoryCard::commands_received() const {
  std::lock_guard lock(mutex_);
  // Includes commands that were refused or withheld.
  return received_;
}

void MemoryCard::delay_replies(int count, uint32_t delay_ms) {
  std::lock_guard lock(mutex_);
  // Replaces an earlier setting instead of adding to it, and a negative count switches the delay
  // off.
  delayed_ = std::max(count, 0);
  delay_ms_ = delay_ms;
}

void MemoryCard::withhold_replies(int count) {
  std::lock_guard lock(mutex_);
  // Takes precedence over delays in handle. A new call replaces the number still outstanding.
  withheld_ = std::max(count, 0);
}

}  // namespace corvil_sim
