// A simulated SLE4442 (or, without its security code, SLE4432) memory card
// for the reader's card slot (channel 0x79).
//
// 256 bytes of main memory with the identification bytes at 6-7; bytes 0-31
// can each be write-protected once (a protected byte never changes again and
// protection cannot be removed); a 3-byte security code with an error
// counter of three attempts (0x07: one bit per attempt left). Main memory and
// protection writes need the correct code presented since the card was last
// powered, as the real card behaves; the SLE4432 has no code and accepts
// writes at once.
//
// Reader statuses for this card, chosen by the simulator:
//   0x91 kStatusAddressRange  an address or count beyond the memory
//   0x92 kStatusCodeMismatch  a wrong security code was presented
//   0x93 kStatusCardLocked    the error counter is exhausted: the card is locked
//   0x94 kStatusCodeNeeded    a write before the correct code was presented
//   0x82 kStatusUnknownCommand  a command the card does not know (code
//                             commands on an SLE4432)
// A write to a protected byte leaves it unchanged and still answers 0x00,
// as the card does not report it.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <vector>

#include "corvil_sim/reader.h"

namespace corvil_sim {

inline constexpr uint8_t kSle4442Channel = 0x79;
inline constexpr uint8_t kStatusCardLocked = 0x93;
inline constexpr uint8_t kStatusCodeNeeded = 0x94;

class Sle4442Card : public CardModel {
 public:
  struct Options {
    bool has_security_code = true;  // false: an SLE4432
    // Bytes 0-7 of a new card: answer-to-reset header and identification.
    std::array<uint8_t, 8> header = {0xA2, 0x13, 0x10, 0x91, 0xFF, 0xFF, 0x81, 0x15};
    std::array<uint8_t, 3> code = {0xFF, 0xFF, 0xFF};
    uint8_t error_counter = 0x07;
  };

  Sle4442Card();
  explicit Sle4442Card(const Options& options);
  Reply handle(const Command& command) override;

  // The test's view of the card.
  std::vector<uint8_t> memory(size_t address = 0, size_t count = 256) const;
  void set_memory(size_t address, const std::vector<uint8_t>& bytes);  // ignores protection
  bool is_protected(size_t byte) const;
  uint8_t error_counter() const;
  std::array<uint8_t, 3> code() const;
  bool code_presented() const;
  // Takes the card out and puts it back: the presented code is forgotten.
  void power_cycle();

 private:
  Reply read_main(const Command& c) const;
  Reply write_main(const Command& c);
  Reply write_protection(const Command& c);
  Reply verify_code(const Command& c);
  Reply write_code(const Command& c);
  Reply security_memory() const;
  bool may_write() const { return !has_code_ || presented_; }

  mutable std::mutex mutex_;
  bool has_code_;
  std::array<uint8_t, 256> memory_{};
  uint32_t protection_ = 0xFFFFFFFFu;  // bit 31 - b: byte b unprotected when 1
  std::array<uint8_t, 3> code_{};
  uint8_t error_counter_;
  bool presented_ = false;
};

}  // namespace corvil_sim
