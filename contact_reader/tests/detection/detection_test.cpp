// chk_card against the simulated reader: every card the simulator has, the
// probed cards' memory unchanged afterwards, the identification codes a host
// registers, and a library with no reader open.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "corvil_sim/cards/card_registry.h"
#include "corvil_sim/cards/paged_flash_card.h"
#include "simulated_reader.h"

namespace corvil_test {
namespace {

// The whole memory of a card the test can look into (empty for the others).
Bytes memory_of(const corvil_sim::CardModel& card) {
  if (auto* m = dynamic_cast<const corvil_sim::MemoryCard*>(&card)) return m->memory();
  if (auto* f = dynamic_cast<const corvil_sim::PagedFlashCard*>(&card)) return f->memory();
  return {};
}

// The size probes write near the top of the card and put the bytes back: a
// pattern (not the blank 0xFF) makes a byte left changed show.
void fill_with_pattern(corvil_sim::CardModel& card) {
  Bytes b = memory_of(card);
  for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<uint8_t>(i * 13 + 5);
  if (auto* m = dynamic_cast<corvil_sim::MemoryCard*>(&card)) m->set_memory(0, b);
  if (auto* f = dynamic_cast<corvil_sim::PagedFlashCard*>(&card)) f->set_memory(0, b);
}

struct Detection {
  const char* card;
  int16_t type;
  bool patterned;  // memory filled with a pattern first (cards told by size)
};

// Every card of the simulator's catalogue. 0: cards chk_card does not try
// (the 101, the SLE4418, the 93C66, the 1608) and the processor card. A
// 1604C starts 72 55 like a 1604B, an SLE4432 passes the SLE4442 check.
// The simulated AT24C cards fold every address modulo their size, and with
// its fixed probe addresses chk_24c32 accepts every such card of up to 4096
// bytes: all but the 8192-byte one are reported as 6.
const Detection kDetections[] = {
    {"sle4442", 21, false},  {"sle4432", 21, false},   {"sle4418", 0, false},
    {"sle4428", 31, false},  {"at24c01a", 6, true},    {"at24c02", 6, true},
    {"at24c04", 6, true},    {"at24c08", 6, true},     {"at24c16", 6, true},
    {"at24c32", 6, true},    {"at24c64", 7, true},     {"sle4404", 40, false},
    {"sle4406", 41, false},  {"card101", 0, false},    {"card102", 51, false},
    {"card1604", 52, false}, {"card1604b", 53, false}, {"card1604c", 53, false},
    {"at93c46a", 60, true},  {"at93c46", 61, true},    {"at93c57", 62, true},
    {"at93c66", 0, true},    {"at45d041", 10, true},   {"ssf1101", 12, false},
    {"card1608", 0, false},  {"cpu", 0, false},
};

class Detect : public SimulatedReader {};

TEST_F(Detect, NamesEverySimulatedCardAndLeavesItsMemoryAsItWas) {
  for (const Detection& d : kDetections) {
    SCOPED_TRACE(d.card);
    auto card = corvil_sim::make_card_model(d.card);
    ASSERT_NE(card, nullptr);
    if (d.patterned) fill_with_pattern(*card);
    const Bytes before = memory_of(*card);
    reader_.insert_card(card);
    EXPECT_EQ(chk_card(handle_), d.type);
    EXPECT_EQ(memory_of(*card), before);
    // Powered off after the accepting check or the last one.
    EXPECT_FALSE(reader_.card_powered());
    reader_.remove_card();
  }
}

TEST_F(Detect, EveryCatalogueCardHasARow) {
  for (const corvil_sim::CardEntry& entry : corvil_sim::card_catalogue()) {
    bool found = false;
    for (const Detection& d : kDetections) found = found || entry.name == d.card;
    EXPECT_TRUE(found) << entry.name;
  }
}

TEST_F(Detect, PowersOffBeforeEveryCheckAndOnceAfterTheLast) {
  // No card: every check refuses, so all twenty run.
  EXPECT_EQ(chk_card(handle_), 0);
  const auto frames = reader_.received_frames();
  ASSERT_FALSE(frames.empty());
  auto is_power_off = [](const Bytes& f) { return f.size() > 1 && f[1] == 0xB3; };
  size_t offs = 0;
  for (const Bytes& f : frames) offs += is_power_off(f);
  EXPECT_EQ(offs, 21u);
  EXPECT_TRUE(is_power_off(frames.front()));
  EXPECT_TRUE(is_power_off(frames.back()));
}

// AT24C cards that answer an address past their end with a status instead
// of folding it: each size is told apart, and the probed top bytes are put
// back (the 256-byte card's byte 255 among them).
TEST_F(Detect, TellsEveryAt24cSizeOnCardsThatDoNotFold) {
  const std::pair<const char*, int16_t> kSizes[] = {
      {"at24c01a", 1}, {"at24c02", 2}, {"at24c04", 3}, {"at24c08", 4},
      {"at24c16", 5},  {"at24c32", 6}, {"at24c64", 7},
  };
  for (const auto& [name, type] : kSizes) {
    SCOPED_TRACE(name);
    auto config = corvil_sim::memory_card_config(name);
    ASSERT_TRUE(config.has_value());
    config->fold_addresses = false;
    auto card = std::make_shared<corvil_sim::MemoryCard>(*config);
    fill_with_pattern(*card);
    const Bytes before = card->memory();
    reader_.insert_card(card);
    EXPECT_EQ(chk_card(handle_), type);
    EXPECT_EQ(card->memory(), before);
    reader_.remove_card();
  }
}

struct Registered {
  const char* card;
  int16_t slot;
  size_t offset;  // where the identification bytes lie
  Bytes cover;    // written there, so that the card's own bytes no longer pass
  Bytes code;
  int16_t type;
};

// Cards whose identification bytes were replaced by a code only the host
// knows: recognised once the code is registered in the check's slot.
const Registered kRegistered[] = {
    {"sle4404", 3, 0, {0x5A, 0xC3}, {0x5A, 0xC3}, 40},
    {"sle4406", 4, 0, {0x5A, 0xC3, 0x00}, {0x5A, 0xC3}, 41},  // also xx xx 22
    {"card102", 0, 0, {0x5A, 0xC3}, {0x5A, 0xC3}, 51},
    {"card1604", 1, 0, {0x5A, 0xC3}, {0x5A, 0xC3}, 52},
    {"card1604b", 2, 0, {0x5A, 0xC3}, {0x5A, 0xC3}, 53},
    {"sle4428", 6, 0, {0x5A, 0xC3, 0x3C, 0xA5}, {0x5A, 0xC3, 0x3C, 0xA5}, 31},
    {"sle4442", 8, 6, {0x5A, 0xC3}, {0x5A, 0xC3}, 21},
};

TEST_F(Detect, RegisteredCodesWidenTheIdentificationChecks) {
  for (const Registered& r : kRegistered) {
    SCOPED_TRACE(r.card);
    auto card = corvil_sim::make_card(r.card);
    ASSERT_NE(card, nullptr);
    card->set_memory(r.offset, r.cover);
    reader_.insert_card(card);
    EXPECT_NE(chk_card(handle_), r.type);
    ASSERT_EQ(set_code(r.slot, 1, static_cast<int16_t>(r.code.size()), r.code.data()), 0);
    EXPECT_EQ(chk_card(handle_), r.type);
    // Cleared again (no codes), for the rows after it.
    ASSERT_EQ(set_code(r.slot, 0, 0, r.code.data()), 0);
    reader_.remove_card();
  }
}

// A reader that never opened: every check fails with -1, the result is 0
// and nothing reaches the reader.
class DetectWithoutReader : public SimulatedReader {
 protected:
  DetectWithoutReader() { open_on_setup_ = false; }
};

TEST_F(DetectWithoutReader, GivesZero) {
  reader_.insert_card(corvil_sim::make_card("sle4442"));
  setenv("COM6", "/nonexistent/corvil-detection", 1);
  ASSERT_LT(ic_init(5, 9600), 0);
  EXPECT_EQ(chk_card(0), 0);
  EXPECT_EQ(chk_card(1), 0);
  EXPECT_TRUE(reader_.received_frames().empty());
}

}  // namespace
}  // namespace corvil_test
