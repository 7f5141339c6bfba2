// A simulated SLE4442 (or, without its security code, SLE4432) memory card
// for the reader's card slot (channel 0x79): the catalogue's "sle4442" and
// "sle4432" memory cards (card_registry.h) with a few options.
//
// 256 bytes of main memory with the identification bytes at 6-7; bytes 0-31
// can each be write-protected once (a protected byte never changes again and
// protection cannot be removed); a 3-byte security code with an error
// counter of three attempts (0x07: one bit per attempt left). Main memory and
// protection writes need the correct code presented since the card was last
// powered, as the real card behaves; the SLE4432 has no code and accepts
// writes at once. Addresses beyond the 256 bytes are refused (0x91) rather
// than folded.
//
// Commands: 0x61 read, 0x60 write, 0x74 read protection memory (4 bytes),
// 0x75 write and protect, 0x64 present code, 0x66 write code, 0x65 and 0x67
// read the security memory (counter, then the code, zeros until presented).
// Statuses as memory_card.h lists them; a write to a protected byte leaves
// it unchanged and still answers 0x00, as the card does not report it.
#pragma once

#include <array>
#include <cstdint>

#include "corvil_sim/cards/memory_card.h"

namespace corvil_sim {

inline constexpr uint8_t kSle4442Channel = 0x79;

class Sle4442Card : public MemoryCard {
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

  std::array<uint8_t, 3> code() const;
};

// The card configuration behind an Sle4442Card with these options.
MemoryCardConfig sle4442_config(const Sle4442Card::Options& options);

}  // namespace corvil_sim
