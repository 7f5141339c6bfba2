#include "corvil_sim/cards/sle4442_card.h"

#include <algorithm>

namespace corvil_sim {
namespace {

enum : uint8_t {
  kWriteMain = 0x60,
  kReadMain = 0x61,
  kVerifyCode = 0x64,
  kReadSecurity = 0x65,
  kWriteCode = 0x66,
  kReadErrorCounter = 0x67,
  kReadProtection = 0x74,
  kWriteProtection = 0x75,
};

constexpr size_t kMemorySize = 256;
constexpr size_t kProtectableBytes = 32;

// Address at payload 3-4; what follows at payload 5.
size_t address_of(const Command& c) {
  return c.payload.size() >= 5 ? static_cast<size_t>(c.payload[3]) << 8 | c.payload[4] : 0;
}
size_t count_of(const Command& c) {
  return c.payload.size() >= 7 ? static_cast<size_t>(c.payload[5]) << 8 | c.payload[6] : 0;
}

}  // namespace

Sle4442Card::Sle4442Card() : Sle4442Card(Options{}) {}

Sle4442Card::Sle4442Card(const Options& options)
    : has_code_(options.has_security_code), code_(options.code), error_counter_(options.error_counter) {
  std::copy(options.header.begin(), options.header.end(), memory_.begin());
}

Reply Sle4442Card::handle(const Command& c) {
  std::lock_guard lock(mutex_);
  if (c.payload.size() < 5) return {kStatusUnknownCommand, {}};
  switch (c.code) {
    case kReadMain: return read_main(c);
    case kWriteMain: return write_main(c);
    case kReadProtection: {
      std::vector<uint8_t> bits(4);
      for (size_t i = 0; i < 4; ++i) bits[i] = static_cast<uint8_t>(protection_ >> (24 - 8 * i));
      return {kStatusOk, bits};
    }
    case kWriteProtection: return write_protection(c);
    case kVerifyCode: return has_code_ ? verify_code(c) : Reply{kStatusUnknownCommand, {}};
    case kWriteCode: return has_code_ ? write_code(c) : Reply{kStatusUnknownCommand, {}};
    case kReadSecurity:
    case kReadErrorCounter: return has_code_ ? security_memory() : Reply{kStatusUnknownCommand, {}};
    default: return {kStatusUnknownCommand, {}};
  }
}

Reply Sle4442Card::read_main(const Command& c) const {
  const size_t a = address_of(c), n = count_of(c);
  if (a + n > kMemorySize) return {kStatusAddressRange, {}};
  return {kStatusOk, std::vector<uint8_t>(memory_.begin() + a, memory_.begin() + a + n)};
}

Reply Sle4442Card::write_main(const Command& c) {
  const size_t a = address_of(c), n = c.payload.size() - 5;
  if (a + n > kMemorySize) return {kStatusAddressRange, {}};
  if (!may_write()) return {kStatusCodeNeeded, {}};
  for (size_t i = 0; i < n; ++i) {
    const size_t b = a + i;
    if (b < kProtectableBytes && !(protection_ >> (31 - b) & 1)) continue;  // protected: unchanged
    memory_[b] = c.payload[5 + i];
  }
  return {kStatusOk, {}};
}

Reply Sle4442Card::write_protection(const Command& c) {
  const size_t a = address_of(c), n = c.payload.size() - 5;
  if (a + n > kProtectableBytes) return {kStatusAddressRange, {}};
  if (!may_write()) return {kStatusCodeNeeded, {}};
  for (size_t i = 0; i < n; ++i) {
    const size_t b = a + i;
    if (!(protection_ >> (31 - b) & 1)) continue;  // protected once, for good
    memory_[b] = c.payload[5 + i];
    protection_ &= ~(1u << (31 - b));
  }
  return {kStatusOk, {}};
}

Reply Sle4442Card::verify_code(const Command& c) {
  if (c.payload.size() < 8) return {kStatusUnknownCommand, {}};
  if (error_counter_ == 0) return {kStatusCardLocked, {}};
  if (std::equal(code_.begin(), code_.end(), c.payload.begin() + 5)) {
    error_counter_ = 0x07;
    presented_ = true;
    return {kStatusOk, {}};
  }
  error_counter_ &= static_cast<uint8_t>(error_counter_ - 1);  // one attempt fewer
  presented_ = false;
  return {error_counter_ == 0 ? kStatusCardLocked : kStatusCodeMismatch, {}};
}

Reply Sle4442Card::write_code(const Command& c) {
  if (c.payload.size() < 8) return {kStatusUnknownCommand, {}};
  if (!presented_) return {kStatusCodeNeeded, {}};
  std::copy_n(c.payload.begin() + 5, 3, code_.begin());
  return {kStatusOk, {}};
}

Reply Sle4442Card::security_memory() const {
  // The code bytes read as zero until the code has been presented.
  std::vector<uint8_t> bytes = {error_counter_, 0, 0, 0};
  if (presented_) std::copy(code_.begin(), code_.end(), bytes.begin() + 1);
  return {kStatusOk, bytes};
}

std::vector<uint8_t> Sle4442Card::memory(size_t address, size_t count) const {
  std::lock_guard lock(mutex_);
  address = std::min(address, kMemorySize);
  count = std::min(count, kMemorySize - address);
  return {memory_.begin() + address, memory_.begin() + address + count};
}

void Sle4442Card::set_memory(size_t address, const std::vector<uint8_t>& bytes) {
  std::lock_guard lock(mutex_);
  for (size_t i = 0; i < bytes.size() && address + i < kMemorySize; ++i) memory_[address + i] = bytes[i];
}

bool Sle4442Card::is_protected(size_t byte) const {
  std::lock_guard lock(mutex_);
  return byte < kProtectableBytes && !(protection_ >> (31 - byte) & 1);
}

uint8_t Sle4442Card::error_counter() const {
  std::lock_guard lock(mutex_);
  return error_counter_;
}

std::array<uint8_t, 3> Sle4442Card::code() const {
  std::lock_guard lock(mutex_);
  return code_;
}

bool Sle4442Card::code_presented() const {
  std::lock_guard lock(mutex_);
  return presented_;
}

void Sle4442Card::power_cycle() {
  std::lock_guard lock(mutex_);
  presented_ = false;
}

}  // namespace corvil_sim
