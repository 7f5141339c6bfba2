/*
 * Keeps a fixed table of simulated cards, each under a short name, and builds fresh configurations
 * or card objects from it. A row carries either a recipe for a memory card's configuration or a
 * factory for another kind of card, and the lookups decide by which of the two is filled. The
 * catalogue lists both kinds, memory_card_config and make_card serve memory cards alone, and
 * make_card_model serves both. The table is shared and constant, while the cards built from it are
 * new on each call and share no state through it.
 */
#include "corvil_sim/cards/card_registry.h"

#include <functional>

#include "corvil_sim/cards/paged_flash_card.h"
#include "corvil_sim/cards/processor_card.h"
#include "corvil_sim/cards/secure_memory_card.h"
#include "corvil_sim/cards/security_code_cards.h"
#include "corvil_sim/cards/sle4442_card.h"
#include "corvil_sim/cards/three_wire_cards.h"

namespace corvil_sim {
namespace {

// SLE4418 / SLE4428: 1024 bytes, a protection bit for every byte.
MemoryCardConfig sle44x8_config(std::string name, uint8_t channel) {
  // Fields not named here keep their defaults, so this shared part sets up no security code;
  // sle4428_config adds one afterwards. protectable_bytes equals size, which lets the three
  // protection commands reach the whole memory instead of being refused above a lower limit.
  return {
      .name = std::move(name),
      .size = 1024,
      .fold_addresses = true,  // ten address bits: the card ignores the rest
      .channels = {{channel, channel}},
      .commands =
          {
              {0x61, CardOperation::kRead},
              {0x60, CardOperation::kWrite},
              {0x6E, CardOperation::kReadWithProtection},
              {0x6D, CardOperation::kWriteWithProtection},
              {0x6F, CardOperation::kProtectByComparison},
          },
      .protectable_bytes = 1024,
  };
}

MemoryCardConfig sle4418_config() {
  return sle44x8_config("sle4418", kSle4418Channel);
}

// The code sits in the last two bytes and the error counter just before it,
// eight attempts.
MemoryCardConfig sle4428_config() {
  MemoryCardConfig config = sle44x8_config("sle4428", kSle4428Channel);
  // The card takes the first row that matches a command code. Neither of these codes occurs in the
  // shared rows, so appending them at the end hides nothing and is not hidden.
  config.commands.insert(config.commands.end(), {
                                                    {0x64, CardOperation::kPresentCode},
                                                    {0x67, CardOperation::kReadErrorCounter},
                                                });
  // Counter at 1021 and code at 1022 and 1023 fill the memory up to its last byte, 1024 - 1. Keep
  // length equal to the number of initial bytes: the card copies no more than either allows, and a
  // longer length would leave code bytes at the memory's fill value.
  config.code = {
      .length = 2,
      .initial = {0xFF, 0xFF},
      .full_counter = 0xFF,
      .initial_counter = 0xFF,
      .memory_address = 1022,
      .counter_address = 1021,
  };
  // Copied to address 0 when the card is built, ahead of the code and counter, which lie far above
  // these four bytes.
  config.header = {0x92, 0x23, 0x10, 0x91};  // identification bytes 0-3
  return config;
}

// AT24C cards answer every channel of the two-wire family, whatever size the
// channel stands for, and fold every address modulo their size.
MemoryCardConfig at24c_config(std::string name, size_t size) {
  // The size is also the modulus for addresses: on the 128-byte card address 130 lands on byte 2.
  // One channel range covers the whole family, so a host that picks the channel of another size is
  // still answered.
  return {
      .name = std::move(name),
      .size = size,
      .fold_addresses = true,
      .channels = {{kFirstI2cChannel, kLastI2cChannel}},
      .commands =
          {
              {0x61, CardOperation::kRead},
              {0x62, CardOperation::kWrite},
          },
  };
}

// A processor card that answers SELECT with 61 0A and hands the file
// control information out on GET RESPONSE.
ProcessorCard::Apdu answer_apdu(const ProcessorCard::Apdu& command) {
  // Only the instruction byte, command[1], decides the answer. No state is kept between calls, so
  // GET RESPONSE gives the same data whether or not a SELECT came before it, and the length it
  // asks for is not looked at.
  constexpr uint8_t kSelect = 0xA4, kGetResponse = 0xC0;
  // Four bytes are the shortest command header (class, instruction, two parameters). The check
  // also has to come before command[1] is read.
  if (command.size() < 4) return {0x67, 0x00};
  if (command[1] == kSelect) return {0x61, 0x0A};
  if (command[1] == kGetResponse) {
    // Ten data bytes, the 0A that SELECT announced, and then the status 90 00. The second byte,
    // 08, counts the data bytes behind it, so a change of the data has to be carried into both
    // lengths.
    return {0x6F, 0x08, 0x84, 0x02, 0x3F, 0x00, 0xA5, 0x02, 0x88, 0x01, 0x90, 0x00};
  }
  return {0x6D, 0x00};
}

// Each row fills one of the two functions and leaves the other empty. make_card_model calls
// make_other without testing it when memory_config is empty, so a row with neither would throw
// std::bad_function_call.
struct Entry {
  const char* name;
  const char* description;
  std::function<MemoryCardConfig()> memory_config;  // empty for other cards
  std::function<std::shared_ptr<CardModel>()> make_other;
};

// Built on the first call, which C++ makes thread-safe for a local static, and constant from then
// on. That is why find can hand out pointers into it.
const std::vector<Entry>& entries() {
  static const std::vector<Entry> table = {
      {"sle4442",
       "SLE4442, 256 bytes, code FF FF FF (channel 0x79)",
       [] { return sle4442_config({}); },
       {}},
      {"sle4432",
       "SLE4432, 256 bytes, no code (channel 0x79)",
       [] { return sle4442_config({.has_security_code = false}); },
       {}},
      {"sle4418", "SLE4418, 1024 bytes, no code (channel 0x76)", sle4418_config, {}},
      {"sle4428", "SLE4428, 1024 bytes, code FF FF (channel 0x77)", sle4428_config, {}},
      {"at24c01a",
       "AT24C01A, 128 bytes (channels 0x60-0x66)",
       [] { return at24c_config("at24c01a", 128); },
       {}},
      {"at24c02",
       "AT24C02, 256 bytes (channels 0x60-0x66)",
       [] { return at24c_config("at24c02", 256); },
       {}},
      {"at24c04",
       "AT24C04, 512 bytes (channels 0x60-0x66)",
       [] { return at24c_config("at24c04", 512); },
       {}},
      {"at24c08",
       "AT24C08, 1024 bytes (channels 0x60-0x66)",
       [] { return at24c_config("at24c08", 1024); },
       {}},
      {"at24c16",
       "AT24C16, 2048 bytes (channels 0x60-0x66)",
       [] { return at24c_config("at24c16", 2048); },
       {}},
      {"at24c32",
       "AT24C32, 4096 bytes (channels 0x60-0x66)",
       [] { return at24c_config("at24c32", 4096); },
       {}},
      {"at24c64",
       "AT24C64, 8192 bytes (channels 0x60-0x66)",
       [] { return at24c_config("at24c64", 8192); },
       {}},
      {"sle4404",
       "SLE4404, 52 bytes, code 44 04, erase code E4 04 E4 04 (channel 0x7A)",
       sle4404_config,
       {}},
      {"sle4406", "SLE4406, 13 bytes, code FF FF FF (channel 0x7B)", sle4406_config, {}},
      {"card101",
       "101 card, 172 bytes, code 01 01, erase code E1 01 E1 01 (channel 0x71)",
       card101_config,
       {}},
      {"card102",
       "102 card, 178 bytes in 3 zones, code 01 02, a key per zone (channel 0x72)",
       card102_config,
       {}},
      {"card1604",
       "1604 card, 2007 bytes in 5 zones, codes 16 0k (channel 0x73, variant 00)",
       card1604_config,
       {}},
      {"card1604b",
       "1604B card, 2042 bytes in 5 zones, codes 16 0k (channel 0x73, variant 0B)",
       card1604b_config,
       {}},
      {"card1604c",
       "1604C card, 2011 bytes in 5 zones, codes 16 0k (channel 0x73, variant 0B)",
       card1604c_config,
       {}},
      {"at93c46a", "93C46A, 64 words of 16 bits (channel 0x68)", at93c46a_config, {}},
      {"at93c46", "93C46, 128 bytes (channels 0x69-0x6B)", at93c46_config, {}},
      {"at93c57", "93C57, 256 bytes (channels 0x69-0x6B)", at93c57_config, {}},
      {"at93c66", "93C66, 512 bytes (channels 0x69-0x6B)", at93c66_config, {}},
      {"at45d041",
       "AT45D041 flash, 2048 pages of 264 bytes, status 0x9C (channel 0x6E)",
       {},
       []() -> std::shared_ptr<CardModel> {
         return std::make_shared<PagedFlashCard>(at45d041_config());
       }},
      {"ssf1101",
       "SSF1101 flash, 512 pages of 1024 bytes, status 0x0F (channel 0x6F)",
       {},
       []() -> std::shared_ptr<CardModel> {
         return std::make_shared<PagedFlashCard>(ssf1101_config());
       }},
      {"card1608",
       "1608 secure memory card, 8 zones of 256 bytes and 128, code sets, cipher (channel 0x74)",
       {},
       []() -> std::shared_ptr<CardModel> { return std::make_shared<SecureMemoryCard>(); }},
      {"cpu",
       "processor card on the user-card channel 0x20",
       {},
       []() -> std::shared_ptr<CardModel> {
         auto card = std::make_shared<ProcessorCard>();
         // The responder is a plain function without state, so all cards of this row answer alike.
         card->set_responder(answer_apdu);
         return card;
       }},
  };
  return table;
}

// Exact, case-sensitive match; the first row wins if a name is entered twice. Null means the name
// is unknown.
const Entry* find(std::string_view name) {
  for (const Entry& e : entries())
    if (name == e.name) return &e;
  return nullptr;
}

}  // namespace

// Table order is kept. A listed name always works with make_card_model, but make_card returns null
// for the flash, secure memory and processor cards.
std::vector<CardEntry> card_catalogue() {
  std::vector<CardEntry> list;
  for (const Entry& e : entries()) list.push_back({e.name, e.description});
  return list;
}

// Empty both for an unknown name and for a card that is not a plain memory card. The configuration
// is made anew on each call, so a caller may change it before building a card.
std::optional<MemoryCardConfig> memory_card_config(std::string_view name) {
  const Entry* e = find(name);
  if (!e || !e->memory_config) return std::nullopt;
  return e->memory_config();
}

std::shared_ptr<MemoryCard> make_card(std::string_view name) {
  std::optional<MemoryCardConfig> config = memory_card_config(name);
  if (!config) return nullptr;
  return std::make_shared<MemoryCard>(std::move(*config));
}

// The two kinds part here: a row with a configuration becomes a MemoryCard, any other row runs its
// own factory.
std::shared_ptr<CardModel> make_card_model(std::string_view name) {
  const Entry* e = find(name);
  if (!e) return nullptr;
  if (e->memory_config) return std::make_shared<MemoryCard>(e->memory_config());
  return e->make_other();
}

}  // namespace corvil_sim
