// The three-wire EEPROM cards through the reader's command handling: each
// chip's requests, word organisation, the fold a host's size tests look
// for, erase-all, and the broken requests the reader counts.
#include "corvil_sim/cards/three_wire_cards.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "command_frames.h"
#include "corvil_sim/cards/card_registry.h"
#include "corvil_sim/reader.h"

namespace corvil_sim {
namespace {

using Bytes = std::vector<uint8_t>;
using testing::card_read;
using testing::card_write;
using testing::command_frame;
using testing::reply_frame;

uint8_t pattern_byte(size_t address) {
  return static_cast<uint8_t>(address * 5 + 1);
}

// A reader with a new card of the catalogue whose byte a holds pattern_byte(a).
struct Slot {
  explicit Slot(const std::string& name) : card(make_card(name)) {
    EXPECT_TRUE(card) << name;
    Bytes bytes(card->size());
    for (size_t a = 0; a < bytes.size(); ++a) bytes[a] = pattern_byte(a);
    card->set_memory(0, bytes);
    reader.insert_card(card);
  }
  Bytes send(const Bytes& frame) { return reader.process_frame(frame); }

  Reader reader;
  std::shared_ptr<MemoryCard> card;
};

Bytes pattern(size_t address, size_t count) {
  Bytes bytes;
  for (size_t i = 0; i < count; ++i) bytes.push_back(pattern_byte(address + i));
  return bytes;
}

TEST(ThreeWireCards, RequestsOfEachChip) {
  struct Case {
    const char* what;
    const char* card;
    Bytes frame;
    Bytes reply;
    bool violation = false;
    size_t changed_at = 0;  // then the memory there reads `changed`
    Bytes changed{};
  };
  const Case cases[] = {
      {"93C46 read", "at93c46", card_read(0x61, 0x69, 0, 5, 2), reply_frame(0, pattern(5, 2))},
      {"93C46 write", "at93c46", card_write(0x60, 0x69, 0, 0x10, {0xA1, 0xA2}), reply_frame(0),
       false, 0x10, Bytes{0xA1, 0xA2}},
      {"93C57 read at its top", "at93c57", card_read(0x61, 0x6A, 0, 255, 1),
       reply_frame(0, pattern(255, 1))},
      {"93C66 read with the address high byte", "at93c66", card_read(0x61, 0x6B, 0, 500, 12),
       reply_frame(0, pattern(500, 12))},
      {"93C66 writes with 0x62", "at93c66", card_write(0x62, 0x6B, 0, 0x1F4, {0x5A, 0xA5}),
       reply_frame(0), false, 500, Bytes{0x5A, 0xA5}},
      {"93C57 144-byte piece", "at93c57", card_write(0x60, 0x6A, 0, 100, Bytes(144, 0x3C)),
       reply_frame(0), false, 100, Bytes(144, 0x3C)},
      {"93C46A reads words", "at93c46a", card_read(0x61, 0x68, 0, 63, 1),
       reply_frame(0, pattern(126, 2))},
      {"93C46A reads 64 words", "at93c46a", card_read(0x61, 0x68, 0, 0, 64),
       reply_frame(0, pattern(0, 128))},
      {"93C46A writes words", "at93c46a", card_write(0x60, 0x68, 0, 2, {1, 2, 3, 4}),
       reply_frame(0), false, 4, Bytes{1, 2, 3, 4}},
      // A host trying each type in turn meets the other organisation: no fault.
      {"93C46A is not on the byte channels", "at93c46a", card_read(0x61, 0x69, 0, 0, 1),
       reply_frame(kStatusNoCard)},
      {"93C46 is not on the word channel", "at93c46", card_read(0x61, 0x68, 0, 0, 1),
       reply_frame(kStatusNoCard)},
      // Broken requests.
      {"0x60 on the 93C66 channel", "at93c66", card_write(0x60, 0x6B, 0, 0, {1}),
       reply_frame(kStatusUnknownCommand), true, 0, pattern(0, 1)},
      {"0x62 on the 93C57 channel", "at93c57", card_write(0x62, 0x6A, 0, 0, {1}),
       reply_frame(kStatusUnknownCommand), true, 0, pattern(0, 1)},
      {"selector bytes not 00 00", "at93c46", card_read(0x61, 0x69, 0x0001, 0, 1),
       reply_frame(kStatusUnknownCommand), true},
      {"an address 7 bits cannot carry", "at93c57", card_read(0x61, 0x69, 0, 128, 1),
       reply_frame(kStatusAddressRange), true},
      {"a read past the end of the channel's chip", "at93c66", card_read(0x61, 0x6A, 0, 255, 2),
       reply_frame(kStatusAddressRange), true},
      {"word 64", "at93c46a", card_read(0x61, 0x68, 0, 64, 1), reply_frame(kStatusAddressRange),
       true},
      {"half a word", "at93c46a", card_write(0x60, 0x68, 0, 0, {1, 2, 3}),
       reply_frame(kStatusUnknownCommand), true, 0, pattern(0, 4)},
      {"a read with a byte too many", "at93c46", command_frame(0x61, {0x69, 0, 0, 0, 0, 0, 1, 0}),
       reply_frame(kStatusUnknownCommand), true},
      {"an erase with a count", "at93c46", card_read(0x78, 0x69, 0, 0, 1),
       reply_frame(kStatusUnknownCommand), true, 0, pattern(0, 1)},
      {"a command the chip has not", "at93c46", command_frame(0x77, {0x69, 0, 0, 0, 0}),
       reply_frame(kStatusUnknownCommand), true},
  };
  for (const Case& c : cases) {
    Slot slot(c.card);
    EXPECT_EQ(slot.send(c.frame), c.reply) << c.what;
    EXPECT_EQ(slot.reader.violations(), c.violation ? 1u : 0u)
        << c.what << ": " << slot.reader.last_violation();
    if (!c.changed.empty()) {
      EXPECT_EQ(slot.card->memory(c.changed_at, c.changed.size()), c.changed) << c.what;
    }
  }
}

// The host's size tests: a mark written at the top of the larger chip
// through its requests shows up at the lower address exactly when the chip
// in the slot is the smaller one (its address folds), and every channel
// reads the same cell at an address all of them reach.
TEST(ThreeWireCards, EveryChipFoldsModuloItsSize) {
  struct Probe {
    uint8_t channel, write_code;
    uint16_t top, lower;
  };
  const Probe probes[] = {{0x6A, 0x60, 255, 127}, {0x6B, 0x62, 511, 255}};
  const std::pair<const char*, size_t> chips[] = {
      {"at93c46", 128}, {"at93c57", 256}, {"at93c66", 512}};
  for (const auto& [name, size] : chips) {
    for (const Probe& p : probes) {
      Slot slot(name);
      const bool folds = size <= p.lower + 1u;
      EXPECT_EQ(slot.send(card_write(p.write_code, p.channel, 0, p.top, {0xE7})), reply_frame(0));
      const Bytes lower = slot.send(card_read(0x61, p.channel, 0, p.lower, 1));
      EXPECT_EQ(lower == reply_frame(0, {0xE7}), folds) << name << " probe at " << p.top;
      EXPECT_EQ(slot.card->memory(p.top % size, 1), Bytes{0xE7}) << name;
      EXPECT_EQ(slot.reader.violations(), 0u) << name << ": " << slot.reader.last_violation();
    }
    Slot slot(name);
    for (uint8_t channel = 0x69; channel <= 0x6B; ++channel)
      EXPECT_EQ(slot.send(card_read(0x61, channel, 0, 100, 1)), reply_frame(0, pattern(100, 1)))
          << name << " channel " << int(channel);
  }
  // The 93C46A's word 63 is its top: the write lands on bytes 126-127.
  Slot words("at93c46a");
  EXPECT_EQ(words.send(card_write(0x60, 0x68, 0, 63, {0x11, 0x22})), reply_frame(0));
  EXPECT_EQ(words.card->memory(126, 2), (Bytes{0x11, 0x22}));
  EXPECT_EQ(words.card->memory(0, 2), pattern(0, 2));
}

TEST(ThreeWireCards, EraseAllSetsEveryByteOnEveryChannel) {
  const std::pair<const char*, uint8_t> cases[] = {
      {"at93c46a", 0x68}, {"at93c46", 0x69}, {"at93c57", 0x6A}, {"at93c66", 0x6B}};
  for (const auto& [name, channel] : cases) {
    Slot slot(name);
    EXPECT_EQ(slot.send(command_frame(0x78, {channel, 0, 0, 0, 0})), reply_frame(0)) << name;
    EXPECT_EQ(slot.card->memory(), Bytes(slot.card->size(), 0xFF)) << name;
    EXPECT_EQ(slot.reader.violations(), 0u) << name;
  }
  // A new card is erased.
  EXPECT_EQ(make_card("at93c66")->memory(), Bytes(512, 0xFF));
}

}  // namespace
}  // namespace corvil_sim
