// A simulated byte-memory card, configured by data: one class serves every
// memory card family, each family being a `MemoryCardConfig` (see
// card_registry.h for the families it knows).
//
// The configuration says
// - the card's true size and what an address beyond it does: a card that
//   folds (`fold_addresses`) ignores the high address bits, so every byte of
//   a transfer lands at its address modulo the size, as the small EEPROMs
//   do; a card that does not fold answers kStatusAddressRange;
// - the channel bytes it answers on (a card may answer several channel
//   ranges);
// - a command table: the command code (and, for families that use them, the
//   selector bytes 1-2 of the addressing block and a zone base address)
//   mapped to one of the operations below;
// - its optional parts: protection bits for bytes 0..protectable_bytes-1,
//   a security code of N bytes with an error counter (kept in a security
//   memory of its own or in bytes of main memory), the memory of a new card.
//
// Payloads follow the memory-card addressing block: channel, two selector
// bytes, address high, address low, then a 16-bit count (reads) or the data
// (writes). A code is given at payload bytes 5 onwards.
//
// Operations:
//   kRead                  count bytes from the address
//   kWrite                 the data at the address; protected bytes stay as
//                          they are (the card does not report it) and so
//                          does a counter byte kept in main memory
//   kReadWithProtection    2 bytes per card byte: the data byte, then 0x00
//                          when the byte is protected or 0x01 when it is
//                          not (the protection bit, 0 = protected); n card
//                          bytes answer 2n data bytes
//   kWriteWithProtection   writes the data, then protects each byte written
//                          (a protected byte keeps its content and stays
//                          protected)
//   kProtectByComparison   protects each byte whose content equals the data
//                          byte given for it; the others stay unprotected
//                          and the answer is still 0x00
//   kReadProtectionMemory  the protection bits packed, most significant bit
//                          first, byte b at bit 7 - b % 8 of byte b / 8, a
//                          bit of 0 meaning protected (protectable_bytes / 8
//                          bytes)
//   kPresentCode           compares the code; right: the counter is full
//                          again and writes are allowed until power off;
//                          wrong: one counter bit is cleared (0x92, or 0x93
//                          when that was the last attempt)
//   kWriteCode             a new code, once the right code was presented
//   kReadSecurityMemory    the counter byte followed by the code bytes, the
//                          code reading as zeros until it was presented
//   kReadErrorCounter      the counter byte alone
//   kErase                 count bytes from the address set to 0xFF
//   kPresentEraseCode      compares the row's erase code (at payload byte
//                          5 onwards, like a code); right: erases of the
//                          bytes it guards are allowed until power off;
//                          wrong: one bit of its erase counter is cleared
//                          (0x92, or 0x93 when that was the last attempt)
// Operations that write need the right code presented first where the card
// has a code (0x94 before that). Protection operations reach bytes below
// protectable_bytes only (0x91 beyond).
//
// A code kept in main memory hides its bytes (they read as zeros) until it
// was presented.
//
// Erase codes (`erase_codes`, none by default): each guards a range of
// main memory against erasing. Its bytes and its erase counter live in main
// memory and read like any other bytes; every 1 bit of the counter is one
// attempt left, the counter only ever counts down (a right erase code does
// not fill it again) and an ordinary write leaves it as it is. An erase of a
// guarded byte needs that erase code presented (0x94 before); every erase,
// like every write, needs the security code where the card has one. The
// present-erase-code row names its erase code by index (`erase_code`); a
// card with one key per zone has one row per zone, told apart by selector.
//
// Reader statuses of memory cards:
//   0x91 kStatusAddressRange   an address beyond the memory on a card that
//                              does not fold, a protection operation beyond
//                              the protectable bytes, or a reply that would
//                              not fit in a frame
//   0x92 kStatusCodeMismatch   a wrong security code was presented
//   0x93 kStatusCardLocked     the error counter is exhausted
//   0x94 kStatusCodeNeeded     a write before the right code was presented
//   0x82 kStatusUnknownCommand a command the card does not know, or a
//                              payload too short for it
//
// Power: the reader's card power off (0xB3) and restarts reach the card
// through `power_off`; the card then forgets a presented code. Memory,
// protection and counter are non-volatile.
//
// Fault hooks for the host's slow-receive and retry paths: `delay_replies`
// makes the next n replies wait before their first byte (the command is
// carried out); `withhold_replies` makes the card answer nothing at all to
// the next n commands, which it does not carry out. Withheld commands count
// first, then delayed ones.
//
// Threading: every member function may be called from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "corvil_sim/reader.h"

namespace corvil_sim {

inline constexpr uint8_t kStatusCardLocked = 0x93;
inline constexpr uint8_t kStatusCodeNeeded = 0x94;

enum class CardOperation : uint8_t {
  kRead,
  kWrite,
  kReadWithProtection,
  kWriteWithProtection,
  kProtectByComparison,
  kReadProtectionMemory,
  kPresentCode,
  kWriteCode,
  kReadSecurityMemory,
  kReadErrorCounter,
  kErase,
  kPresentEraseCode,
};

// One row of a card's command table.
struct CardCommand {
  uint8_t code;
  CardOperation operation;
  // Payload bytes 1-2 (high, low) the row answers; unset: any.
  std::optional<uint16_t> selector{};
  // Added to the wire address (a zone of a larger memory).
  size_t base_address = 0;
  // kPresentEraseCode: which of the card's erase codes the row presents.
  size_t erase_code = 0;
};

struct SecurityCodeConfig {
  size_t length = 0;               // 0: the card has no code
  std::vector<uint8_t> initial{};  // the code of a new card (length bytes)
  uint8_t full_counter = 0x07;     // the counter after a right code: one bit per attempt
  uint8_t initial_counter = 0x07;
  // Where the code lives: unset, a security memory of its own; set, these
  // bytes of main memory (written with the ordinary write command).
  std::optional<size_t> memory_address{};
  // A counter kept in main memory (read with the ordinary read command,
  // never changed by a write); unset, in the security memory.
  std::optional<size_t> counter_address{};
};

struct EraseCodeConfig {
  size_t address = 0;              // the code's bytes in main memory
  std::vector<uint8_t> initial{};  // the code of a new card (its length is the code's)
  size_t counter_address = 0;      // the erase counter's bytes in main memory
  size_t counter_length = 1;
  uint8_t initial_counter = 0xFF;  // every counter byte of a new card
  size_t guarded_first = 0;        // the bytes it guards: [first, end)
  size_t guarded_end = 0;
};

struct MemoryCardConfig {
  std::string name{};
  size_t size = 256;
  bool fold_addresses = true;
  struct Channels {
    uint8_t first;
    uint8_t last;
  };
  std::vector<Channels> channels{};
  std::vector<CardCommand> commands{};
  size_t protectable_bytes = 0;  // bytes 0..n-1 carry a protection bit
  SecurityCodeConfig code{};
  std::vector<EraseCodeConfig> erase_codes{};
  uint8_t fill = 0xFF;            // content of a new card...
  std::vector<uint8_t> header{};  // ...apart from these bytes from address 0
};

class MemoryCard : public CardModel {
 public:
  explicit MemoryCard(MemoryCardConfig config);

  Reply handle(const Command& command) override;
  void power_off() override;
  std::vector<ChannelRange> channels() const override;

  const MemoryCardConfig& config() const { return config_; }
  size_t size() const { return config_.size; }

  // The test's view of the card. Addresses are card addresses, not folded:
  // what lies beyond the memory is left out or ignored.
  std::vector<uint8_t> memory(size_t address = 0, size_t count = SIZE_MAX) const;
  void set_memory(size_t address, const std::vector<uint8_t>& bytes);  // ignores protection
  bool is_protected(size_t byte) const;
  void set_protected(size_t byte, bool protect);  // within the protectable bytes
  uint8_t error_counter() const;
  void set_error_counter(uint8_t counter);
  std::vector<uint8_t> security_code() const;  // empty without a code
  bool code_presented() const;
  bool erase_code_presented(size_t index) const;
  // The erase counter's 1 bits: the attempts left (0 without that code).
  size_t erase_attempts_left(size_t index) const;
  // Takes the card out and puts it back: the presented code is forgotten.
  void power_cycle();
  // Commands the card received (also those it refused or withheld).
  size_t commands_received() const;

  // Fault hooks (see the top of this file).
  void delay_replies(int count, uint32_t delay_ms);
  void withhold_replies(int count);

 private:
  struct Transfer {
    size_t address;
    size_t count;
    const uint8_t* data;  // writes: count bytes; reads: null
  };

  const CardCommand* find_command(const Command& c) const;
  Reply carry_out(const CardCommand& row, const Command& c);
  size_t card_address(size_t address, size_t offset) const;
  bool fits(const Transfer& t, size_t limit) const;
  Reply read(const Transfer& t, bool with_protection) const;
  Reply write(const Transfer& t, CardOperation operation);
  Reply protection_memory() const;
  Reply present_code(const Command& c);
  Reply write_code(const Command& c);
  Reply security_memory() const;
  Reply erase(const Transfer& t);
  Reply present_erase_code(const CardCommand& row, const Command& c);
  bool is_erase_counter_byte(size_t address) const;
  size_t erase_attempts(const EraseCodeConfig& e) const;
  bool has_code() const { return config_.code.length > 0; }
  bool may_write() const { return !has_code() || presented_; }
  bool is_code_byte(size_t address) const;
  bool is_counter_byte(size_t address) const;
  uint8_t counter() const;
  void set_counter(uint8_t value);
  std::vector<uint8_t> code_bytes() const;

  mutable std::mutex mutex_;
  const MemoryCardConfig config_;
  std::vector<uint8_t> memory_;
  std::vector<bool> protected_;
  std::vector<uint8_t> code_;  // own security memory
  uint8_t counter_ = 0;        // own security memory
  bool presented_ = false;
  std::vector<bool> erase_presented_;  // one per erase code
  size_t received_ = 0;
  int withheld_ = 0;
  int delayed_ = 0;
  uint32_t delay_ms_ = 0;
};

}  // namespace corvil_sim
