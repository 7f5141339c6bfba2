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
//   selector bytes 1-2 of the addressing block, the zone its address must
//   lie in and a zone base address) mapped to one of the operations below;
// - its optional parts: protection bits for bytes 0..protectable_bytes-1,
//   security codes of N bytes with error counters (kept in a security
//   memory of its own or in bytes of main memory), erase codes, a fuse,
//   whether writes only clear bits, the memory of a new card;
// - whether it is strict about the host's commands (counting broken ones
//   as protocol violations).
//
// Payloads follow the memory-card addressing block: channel, two selector
// bytes, address high, address low, then a 16-bit count (reads) or the data
// (writes). A code is given at payload bytes 5 onwards.
//
// Operations:
//   kRead                  count bytes from the address
//   kWrite                 the data at the address; protected bytes stay as
//                          they are (the card does not report it) and so
//                          do counter bytes kept in main memory and, on a
//                          card with `plain_write_skips_codes`, the bytes
//                          of its codes and erase codes
//   kWriteCodeArea         as kWrite, reaching the code bytes too (the
//                          cards whose codes are written by their own
//                          command)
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
//   kPresentCode           compares the row's code (`index`); right: its
//                          counter is full again and the bytes it guards
//                          may be written until power off; wrong: one
//                          counted bit of its counter is cleared (0x92, or
//                          0x93 when that was the last attempt)
//   kWriteCode             a new code, once the right code was presented
//   kReadSecurityMemory    the counter byte followed by the code bytes, the
//                          code reading as zeros until it was presented
//   kReadErrorCounter      the counter byte alone
//   kErase                 count bytes from the address set to 0xFF
//   kEraseAll              every byte of the card set to 0xFF (a command
//                          without address or count)
//   kEraseByte             the one byte at the address set to 0xFF (a
//                          command without a count)
//   kPresentEraseCode      compares the row's erase code (`index`; at
//                          payload byte 5 onwards, like a code); right:
//                          erases of the bytes it guards are allowed until
//                          power off; wrong: one bit of its erase counter
//                          is cleared (0x92, or 0x93 when that was the last
//                          attempt)
//   kBurnFuse              payload byte 5 (v): 0xFF burns the card's fuse
//                          for good, 0x00 does nothing; both answer 0x00
//                          (also on a burnt fuse)
//   kPersonalise           marks the card personalised for good (answer
//                          0x00), once the security code was presented; a
//                          personalised card answers 0x96 to it
// Operations that write or erase need, for every byte they reach, each code
// that guards it presented (0x94 before, nothing changed). Protection
// operations reach bytes below protectable_bytes only (0x91 beyond).
//
// Codes (`code`, and `more_codes` for a card with several): each lives in a
// security memory of its own (the first code only) or in bytes of main
// memory, which read as zeros until it was presented. Its counter counts
// the 1 bits of `counter_mask`; a card with `counter_mask` 0 has no counter
// for that code (unlimited attempts). A locked code (no counted bit left)
// answers 0x93 to every presentation, the right one too, and stays locked
// across power off, as the counter is non-volatile and nothing but a right
// presentation sets its bits again.
//
// Erase codes (`erase_codes`, none by default): each guards a range of
// main memory against erasing. Its bytes and its erase counter live in main
// memory and read like any other bytes; every 1 bit of the counter is one
// attempt left, the counter only ever counts down (a right erase code does
// not fill it again) and writes and erases leave it as it is; an erase code
// with `counter_length` 0 has no counter. An erase of a guarded byte needs
// that erase code presented (0x94 before); every erase, like every write,
// needs the security codes that guard its bytes. The present-erase-code row
// names its erase code by index; a card with one key per zone has one row
// per zone, told apart by selector.
//
// Cards that only clear bits (`writes_clear_bits`): a write (kWrite,
// kWriteCodeArea) makes each byte old AND data, so only an erase turns bits
// back to 1 and a code is rewritten by erasing it first.
//
// The fuse (`fuse_guards`, a card with a kBurnFuse row): once burnt it stays
// burnt (power off and v = 0x00 change nothing) and every write or erase
// reaching a byte it guards answers 0x97 and changes nothing.
//
// Word-organised cards (`unit_bytes` 2): addresses and read counts are in
// units of that many bytes; a write carries whole units. Folding and the
// test's view stay in bytes.
//
// Channels: a row may answer one channel byte only (`channel`), for a card
// that answers several channels with a different command set on each (the
// three-wire EEPROMs: the 93C66 request writes with 0x62, the others with
// 0x60).
//
// Zones and selectors: a row may answer one selector (payload bytes 1-2)
// only, and may name the range its address must lie in (`zone`): a row
// that `runs_on` (reads, and erases of cards that allow it) takes any
// transfer from the zone's first byte on (the later pieces of a long read
// carry the zone the read started in), every other row only transfers
// whose every byte lies in the zone. A command outside its row's zone
// answers 0x91. The address is the card address (plus the row's
// `base_address`).
//
// Strict cards (`strict`) count the host's broken commands as protocol
// violations (Reply::violation, which the reader counts): a command code
// the card does not know, a selector no row answers, a payload that is not
// the command's length (reads and erases 7 bytes, presentations 5 + the
// code's length, the fuse 6, personalisation and kEraseByte 5, writes at
// least 6), an address outside the row's zone and a fuse value other than
// 0x00 and 0xFF. A selector whose first byte is one of `sibling_variants`
// (the variant byte of another card of the family, which the reader drives
// in that card's protocol) answers 0x89, as the reader does for a channel
// no card is on, and is no violation: a host's card-type detection tries
// the family's members in turn. An address beyond the card's memory answers
// 0x91 and is no violation either (the host's limits for some zones reach
// past the memory).
//
// Reader statuses of memory cards:
//   0x91 kStatusAddressRange   an address beyond the memory on a card that
//                              does not fold, a protection operation beyond
//                              the protectable bytes, an address outside
//                              the row's zone, or a reply that would not
//                              fit in a frame
//   0x92 kStatusCodeMismatch   a wrong security or erase code was presented
//   0x93 kStatusCardLocked     the code's counter is exhausted
//   0x94 kStatusCodeNeeded     a write or erase before the codes guarding
//                              it were presented
//   0x97 kStatusFuseBurnt      a write or erase of bytes the burnt fuse
//                              guards
//   0x96 kStatusPersonalised   a second personalisation
//   0x89 kStatusNoCard         a variant byte of another card of the family
//   0x82 kStatusUnknownCommand a command the card does not know, a payload
//                              too short for it, a selector no row answers
//                              or a fuse value other than 0x00 and 0xFF
//
// Power: the reader's card power off (0xB3) and restarts reach the card
// through `power_off`; the card then forgets the codes presented. Memory,
// protection, counters, the fuse and personalisation are non-volatile.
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
// Not 0x95: the processor card's block error, and -149 to the host, which
// the library also raises for a port held by another program.
inline constexpr uint8_t kStatusFuseBurnt = 0x97;
inline constexpr uint8_t kStatusPersonalised = 0x96;

enum class CardOperation : uint8_t {
  kRead,
  kWrite,
  kWriteCodeArea,
  kReadWithProtection,
  kWriteWithProtection,
  kProtectByComparison,
  kReadProtectionMemory,
  kPresentCode,
  kWriteCode,
  kReadSecurityMemory,
  kReadErrorCounter,
  kErase,
  kEraseByte,
  kEraseAll,
  kPresentEraseCode,
  kBurnFuse,
  kPersonalise,
};

// Card addresses first..end-1.
struct AddressRange {
  size_t first = 0;
  size_t end = SIZE_MAX;
  bool contains(size_t address) const { return address >= first && address < end; }
};

// One row of a card's command table.
struct CardCommand {
  uint8_t code;
  CardOperation operation;
  // Payload bytes 1-2 (high, low) the row answers; unset: any.
  std::optional<uint16_t> selector{};
  // Added to the wire address (a zone of a larger memory).
  size_t base_address = 0;
  // kPresentCode: which code (0 the card's `code`, k its `more_codes[k - 1]`);
  // kPresentEraseCode: which of its erase codes.
  size_t index = 0;
  // The addresses the row's command may carry (see the top of this file).
  std::optional<AddressRange> zone{};
  bool runs_on = false;  // the transfer may start anywhere from the zone on
  // The channel byte the row answers; unset: every channel of the card.
  std::optional<uint8_t> channel{};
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
  // never changed by a write or erase); unset, in the security memory.
  std::optional<size_t> counter_address{};
  // The counter's bits that count attempts; 0: the code has no counter.
  uint8_t counter_mask = 0xFF;
  // The bytes whose writes and erases need this code presented.
  AddressRange guards{};
};

struct EraseCodeConfig {
  size_t address = 0;              // the code's bytes in main memory
  std::vector<uint8_t> initial{};  // the code of a new card (its length is the code's)
  size_t counter_address = 0;      // the erase counter's bytes in main memory
  size_t counter_length = 1;       // 0: no counter (unlimited attempts)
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
  std::vector<SecurityCodeConfig> more_codes{};  // codes 1, 2, ... (each in main memory)
  std::vector<EraseCodeConfig> erase_codes{};
  bool writes_clear_bits = false;             // a write makes each byte old AND data
  bool plain_write_skips_codes = false;       // kWrite leaves code and erase-code bytes alone
  std::optional<AddressRange> fuse_guards{};  // what a burnt fuse keeps from change
  bool strict = false;                        // count broken commands as violations
  std::vector<uint8_t> sibling_variants{};    // payload byte 1 of the family's other cards
  size_t unit_bytes = 1;                      // bytes per address (2: word-organised)
  uint8_t fill = 0xFF;                        // content of a new card...
  std::vector<uint8_t> header{};              // ...apart from these bytes from address 0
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
  // The first code's counter byte.
  uint8_t error_counter() const;
  void set_error_counter(uint8_t counter);
  // Code `index` (0 the first): its bytes (empty without it), whether it
  // is presented, and its counted bits left (SIZE_MAX without a counter).
  std::vector<uint8_t> security_code(size_t index = 0) const;
  bool code_presented(size_t index = 0) const;
  size_t attempts_left(size_t index = 0) const;
  bool erase_code_presented(size_t index) const;
  // The erase counter's 1 bits: the attempts left (0 without that code).
  size_t erase_attempts_left(size_t index) const;
  bool fuse_burnt() const;
  bool personalised() const;
  // Takes the card out and puts it back: the presented codes are forgotten.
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
  // A code, its place in the configuration and whether it is presented.
  struct Code {
    const SecurityCodeConfig* config;
    bool presented = false;
  };

  Reply refuse(uint8_t status, const char* violation) const;
  Reply dispatch(const Command& c);
  Reply check_form(const CardCommand& row, const Command& c) const;
  Reply carry_out(const CardCommand& row, const Command& c);
  size_t card_address(size_t address, size_t offset) const;
  bool fits(const Transfer& t, size_t limit) const;
  Reply read(const Transfer& t, bool with_protection) const;
  Reply write(const Transfer& t, CardOperation operation);
  Reply protection_memory() const;
  Reply present_code(size_t index, const Command& c);
  Reply write_code(const Command& c);
  Reply security_memory() const;
  Reply erase(const Transfer& t);
  Reply present_erase_code(const CardCommand& row, const Command& c);
  Reply burn_fuse(const Command& c);
  Reply personalise();
  // 0 when every code guarding a byte of the transfer is presented and the
  // fuse leaves the bytes alone; else the refusal status.
  uint8_t write_refusal(const Transfer& t) const;
  bool is_erase_counter_byte(size_t address) const;
  bool is_erase_code_byte(size_t address) const;
  size_t erase_attempts(const EraseCodeConfig& e) const;
  bool has_code() const { return config_.code.length > 0; }
  // The code whose bytes hold `address`, if any.
  const Code* code_at(size_t address) const;
  bool is_counter_byte(size_t address) const;
  uint8_t counter(size_t index) const;
  void set_counter(size_t index, uint8_t value);
  size_t attempts(size_t index) const;
  std::vector<uint8_t> code_bytes(size_t index) const;

  mutable std::mutex mutex_;
  const MemoryCardConfig config_;
  std::vector<uint8_t> memory_;
  std::vector<bool> protected_;
  std::vector<Code> codes_;            // the card's code, then more_codes
  std::vector<uint8_t> code_;          // own security memory
  uint8_t counter_ = 0;                // own security memory
  std::vector<bool> erase_presented_;  // one per erase code
  bool fuse_burnt_ = false;
  bool personalised_ = false;
  size_t received_ = 0;
  int withheld_ = 0;
  int delayed_ = 0;
  uint32_t delay_ms_ = 0;
};

}  // namespace corvil_sim
