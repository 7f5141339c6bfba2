// The catalogue of simulated cards: every card the simulator can put in the
// reader, by name. `corvil-sim --card NAME` and the tests take their cards
// from here.
//
//   auto card = corvil_sim::make_card("at24c16");  // a new, blank card
//   reader.insert_card(card);                      // in the slot, on its channels
//   card->set_memory(0, {...});                    // the test's hand on the card
//
// Memory cards (MemoryCard, see memory_card.h):
//   sle4442   channel 0x79, 256 bytes, bytes 0-31 protectable, 3-byte code
//             FF FF FF in a security memory, counter 0x07 (3 attempts)
//   sle4432   the same without the code
//   sle4418   channel 0x76, 1024 bytes, every byte protectable, no code
//   sle4428   channel 0x77, as sle4418 plus a 2-byte code FF FF in bytes
//             1022-1023 and the error counter in byte 1021, 0xFF (8 attempts)
//   at24c01a, at24c02, at24c04, at24c08, at24c16, at24c32, at24c64
//             128, 256, 512, 1024, 2048, 4096 and 8192 bytes; read 0x61,
//             write 0x62; every address folds modulo the size
//   sle4404, sle4406, card101, card102, card1604, card1604b, card1604c
//             the security-code cards (security_code_cards.h): channels
//             0x7A, 0x7B, 0x71, 0x72 and 0x73, codes and erase codes in
//             main memory, writes that only clear bits, strict
// Other cards:
//   cpu       a processor card on the user-card channel 0x20 that answers
//             SELECT with 61 0A and GET RESPONSE with file control
//             information and 90 00
//
// The I2C cards answer on every channel of the two-wire family, 0x60-0x66:
// the reader only talks I2C to whatever card is in the slot, and the
// channel does not tell the card's size (which is why hosts check the type
// by looking for the address fold).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "corvil_sim/cards/memory_card.h"
#include "corvil_sim/reader.h"

namespace corvil_sim {

inline constexpr uint8_t kSle4418Channel = 0x76;
inline constexpr uint8_t kSle4428Channel = 0x77;
inline constexpr uint8_t kFirstI2cChannel = 0x60;
inline constexpr uint8_t kLastI2cChannel = 0x66;

struct CardEntry {
  std::string name;
  std::string description;  // one line, for --help
};

// Every name in the catalogue, in the order --help lists them.
std::vector<CardEntry> card_catalogue();

// The configuration of a memory card of the catalogue, to adjust before
// building a card from it (a different code, counter or header); nullopt for
// a name that is no memory card.
std::optional<MemoryCardConfig> memory_card_config(std::string_view name);

// A new memory card of the catalogue; null for a name that is no memory card.
std::shared_ptr<MemoryCard> make_card(std::string_view name);

// A new card of any kind in the catalogue; null for an unknown name.
std::shared_ptr<CardModel> make_card_model(std::string_view name);

}  // namespace corvil_sim
