// The memory card models of the catalogue, driven through the reader's
// command handling: their commands on the wire, address folding, protection
// bits, security codes and counters, power, the card-state byte, and the
// delayed and withheld replies.
#include "corvil_sim/cards/memory_card.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "command_frames.h"
#include "corvil_sim/cards/card_registry.h"
#include "corvil_sim/cards/processor_card.h"
#include "corvil_sim/cards/sle4442_card.h"
#include "corvil_sim/reader.h"

namespace corvil_sim {
namespace {

using Bytes = std::vector<uint8_t>;
using testing::command_frame;
using testing::reply_frame;

uint8_t pattern_byte(size_t address) {
  return static_cast<uint8_t>(address * 7 + 3);
}

// Addressing block: channel, 00 00, address, then the count or the data.
Bytes read_frame(uint8_t code, uint8_t channel, uint16_t address, uint16_t count) {
  return command_frame(
      code, {channel, 0, 0, static_cast<uint8_t>(address >> 8), static_cast<uint8_t>(address),
             static_cast<uint8_t>(count >> 8), static_cast<uint8_t>(count)});
}
Bytes write_frame(uint8_t code, uint8_t channel, uint16_t address, const Bytes& data) {
  Bytes payload = {channel, 0, 0, static_cast<uint8_t>(address >> 8),
                   static_cast<uint8_t>(address)};
  payload.insert(payload.end(), data.begin(), data.end());
  return command_frame(code, payload);
}
// A code where the address would be followed by data: ch 00 00 00 00 code.
Bytes code_frame(uint8_t code, uint8_t channel, const Bytes& secret) {
  return write_frame(code, channel, 0, secret);
}

// A reader with a new card of the catalogue inserted; the card's memory holds
// pattern_byte(a) at every address a below its code and counter.
struct Slot {
  explicit Slot(const char* name) : card(make_card(name)) {
    EXPECT_TRUE(card) << name;
    const auto& code = card->config().code;
    const size_t end =
        code.length > 0 && code.counter_address ? *code.counter_address : card->size();
    Bytes bytes(end);
    for (size_t a = 0; a < end; ++a) bytes[a] = pattern_byte(a);
    card->set_memory(0, bytes);
    reader.insert_card(card);
  }
  Bytes send(const Bytes& frame) { return reader.process_frame(frame); }

  Reader reader;
  std::shared_ptr<MemoryCard> card;
};

TEST(MemoryCardWire, CommandsOfEachFamily) {
  const uint8_t p0 = pattern_byte(0), p1 = pattern_byte(1), p5 = pattern_byte(5),
                p6 = pattern_byte(6), p1023 = pattern_byte(1023);
  struct Case {
    const char* what;
    const char* card;
    Bytes frame;
    Bytes reply;
    size_t changed_at = 0;  // then the memory there reads `changed`
    Bytes changed{};
  };
  const Case cases[] = {
      {"4418 read", "sle4418", read_frame(0x61, 0x76, 5, 2), reply_frame(0, {p5, p6})},
      {"4418 read across the end folds", "sle4418", read_frame(0x61, 0x76, 0x3FF, 2),
       reply_frame(0, {p1023, p0})},
      {"4418 high address bits ignored", "sle4418", read_frame(0x61, 0x76, 0x0401, 1),
       reply_frame(0, {p1})},
      {"4418 write", "sle4418", write_frame(0x60, 0x76, 0x10, {0xA1, 0xA2}), reply_frame(0), 0x10,
       Bytes{0xA1, 0xA2}},
      {"4418 read with protection bits", "sle4418", read_frame(0x6E, 0x76, 5, 2),
       reply_frame(0, {p5, 0x01, p6, 0x01})},
      {"4418 zero count", "sle4418", read_frame(0x61, 0x76, 5, 0), reply_frame(0)},
      {"4418 has no code", "sle4418", code_frame(0x64, 0x76, {0xFF, 0xFF}),
       reply_frame(kStatusUnknownCommand)},
      {"4418 has no counter", "sle4418", read_frame(0x67, 0x76, 0, 1),
       reply_frame(kStatusUnknownCommand)},
      {"4418 not on the 4428 channel", "sle4418", read_frame(0x61, 0x77, 0, 1),
       reply_frame(kStatusNoCard)},
      {"4418 short payload", "sle4418", command_frame(0x61, {0x76, 0, 0, 0}),
       reply_frame(kStatusUnknownCommand)},
      {"4418 read without a count", "sle4418", command_frame(0x61, {0x76, 0, 0, 0, 0, 0}),
       reply_frame(kStatusUnknownCommand)},
      {"4428 write before the code", "sle4428", write_frame(0x60, 0x77, 0, {0x01}),
       reply_frame(kStatusCodeNeeded), 0, Bytes{p0}},
      {"4428 protect before the code", "sle4428", write_frame(0x6D, 0x77, 0, {0x01}),
       reply_frame(kStatusCodeNeeded)},
      {"4428 compare before the code", "sle4428", write_frame(0x6F, 0x77, 0, {p0}),
       reply_frame(kStatusCodeNeeded)},
      {"4428 counter and hidden code", "sle4428", read_frame(0x61, 0x77, 1021, 3),
       reply_frame(0, {0xFF, 0x00, 0x00})},
      {"4428 error counter", "sle4428", read_frame(0x67, 0x77, 0, 1), reply_frame(0, {0xFF})},
      {"4428 right code", "sle4428", code_frame(0x64, 0x77, {0xFF, 0xFF}), reply_frame(0)},
      {"4428 code too short", "sle4428", code_frame(0x64, 0x77, {0xFF}),
       reply_frame(kStatusUnknownCommand)},
      {"4442 read", "sle4442", read_frame(0x61, 0x79, 0xFE, 2),
       reply_frame(0, {pattern_byte(254), pattern_byte(255)})},
      {"4442 past the end is refused", "sle4442", read_frame(0x61, 0x79, 0xFF, 2),
       reply_frame(kStatusAddressRange)},
      {"4442 write past the end is refused", "sle4442", write_frame(0x60, 0x79, 0xFF, {1, 2}),
       reply_frame(kStatusAddressRange), 0xFF, Bytes{pattern_byte(255)}},
      {"4442 protection memory", "sle4442", read_frame(0x74, 0x79, 0, 4),
       reply_frame(0, {0xFF, 0xFF, 0xFF, 0xFF})},
      {"4442 protect past byte 31", "sle4442", write_frame(0x75, 0x79, 31, {1, 2}),
       reply_frame(kStatusAddressRange)},
      {"4442 security memory", "sle4442", read_frame(0x65, 0x79, 0, 4),
       reply_frame(0, {0x07, 0, 0, 0})},
      {"4432 knows no code", "sle4432", code_frame(0x64, 0x79, {0xFF, 0xFF, 0xFF}),
       reply_frame(kStatusUnknownCommand)},
      {"4432 writes at once", "sle4432", write_frame(0x60, 0x79, 200, {0x42}), reply_frame(0), 200,
       Bytes{0x42}},
      {"24c02 on its own channel", "at24c02", read_frame(0x61, 0x61, 0xFF, 1),
       reply_frame(0, {pattern_byte(255)})},
      {"24c02 on the 24c01a channel", "at24c02", read_frame(0x61, 0x60, 0x80, 1),
       reply_frame(0, {pattern_byte(128)})},
      {"24c02 on the 24c64 channel", "at24c02", read_frame(0x61, 0x66, 0x1F00, 1),
       reply_frame(0, {p0})},
      {"24c02 writes with 0x62", "at24c02", write_frame(0x62, 0x61, 0x10, {0x5A}), reply_frame(0),
       0x10, Bytes{0x5A}},
      {"24c02 knows no 0x60", "at24c02", write_frame(0x60, 0x61, 0x10, {0x5A}),
       reply_frame(kStatusUnknownCommand), 0x10, Bytes{pattern_byte(0x10)}},
      {"24c02 not beyond the I2C channels", "at24c02", read_frame(0x61, 0x67, 0, 1),
       reply_frame(kStatusNoCard)},
  };
  for (const Case& c : cases) {
    Slot slot(c.card);
    EXPECT_EQ(slot.send(c.frame), c.reply) << c.what;
    if (!c.changed.empty()) {
      EXPECT_EQ(slot.card->memory(c.changed_at, c.changed.size()), c.changed) << c.what;
    }
  }
}

TEST(MemoryCardWire, Sle4418WriteAcrossTheEndFolds) {
  Slot slot("sle4418");
  EXPECT_EQ(slot.send(write_frame(0x60, 0x76, 0x3FE, {0xA1, 0xA2, 0xA3})), reply_frame(0));
  EXPECT_EQ(slot.card->memory(1022, 2), (Bytes{0xA1, 0xA2}));
  EXPECT_EQ(slot.card->memory(0, 2), (Bytes{0xA3, pattern_byte(1)}));
}

// Every I2C card at its true size: each byte of a transfer lands at its
// address modulo the size, so the top byte of a card twice the size is this
// card's top byte (what hosts look for to tell the size).
TEST(MemoryCardWire, I2cCardsFoldEveryAddressModuloTheirSize) {
  const std::pair<const char*, size_t> cards[] = {
      {"at24c01a", 128}, {"at24c02", 256},  {"at24c04", 512},  {"at24c08", 1024},
      {"at24c16", 2048}, {"at24c32", 4096}, {"at24c64", 8192},
  };
  for (const auto& [name, size] : cards) {
    Slot slot(name);
    ASSERT_EQ(slot.card->size(), size) << name;
    const auto twice_top = static_cast<uint16_t>(2 * size - 1);
    EXPECT_EQ(slot.send(write_frame(0x62, 0x64, twice_top, {0xC5})), reply_frame(0)) << name;
    EXPECT_EQ(slot.card->memory(size - 1, 1), Bytes{0xC5}) << name;
    // A read across the top wraps to address 0; one at 0xFFFF lands on
    // 0xFFFF mod size.
    EXPECT_EQ(slot.send(read_frame(0x61, 0x62, static_cast<uint16_t>(size - 1), 2)),
              reply_frame(0, {0xC5, pattern_byte(0)}))
        << name;
    EXPECT_EQ(slot.send(read_frame(0x61, 0x66, 0xFFFF, 1)), reply_frame(0, {0xC5})) << name;
    // The byte below the top is this card's, not folded away.
    EXPECT_EQ(slot.send(read_frame(0x61, 0x60, static_cast<uint16_t>(size - 2), 1)),
              reply_frame(0, {pattern_byte(size - 2)}))
        << name;
  }
}

TEST(MemoryCardProtection, ProtectedBytesKeepTheirContent) {
  Slot slot("sle4418");
  // Write and protect bytes 10-11; byte 11 was protected already and keeps
  // its content.
  slot.card->set_protected(11, true);
  EXPECT_EQ(slot.send(write_frame(0x6D, 0x76, 10, {0x11, 0x22})), reply_frame(0));
  EXPECT_EQ(slot.card->memory(10, 2), (Bytes{0x11, pattern_byte(11)}));
  EXPECT_TRUE(slot.card->is_protected(10));
  EXPECT_FALSE(slot.card->is_protected(12));

  // A plain write leaves protected bytes as they are and says nothing of it.
  EXPECT_EQ(slot.send(write_frame(0x60, 0x76, 9, {0x90, 0x91, 0x92, 0x93})), reply_frame(0));
  EXPECT_EQ(slot.card->memory(9, 4), (Bytes{0x90, 0x11, pattern_byte(11), 0x93}));

  // Protect by comparison protects the bytes whose content matches only.
  EXPECT_EQ(slot.send(write_frame(0x6F, 0x76, 20, {pattern_byte(20), 0x00, pattern_byte(22)})),
            reply_frame(0));
  EXPECT_TRUE(slot.card->is_protected(20));
  EXPECT_FALSE(slot.card->is_protected(21));
  EXPECT_TRUE(slot.card->is_protected(22));
  EXPECT_EQ(slot.card->memory(20, 3),
            (Bytes{pattern_byte(20), pattern_byte(21), pattern_byte(22)}));

  // Two bytes per card byte: the data, then 0x00 protected / 0x01 not.
  EXPECT_EQ(
      slot.send(read_frame(0x6E, 0x76, 20, 3)),
      reply_frame(0, {pattern_byte(20), 0x00, pattern_byte(21), 0x01, pattern_byte(22), 0x00}));
}

TEST(MemoryCardProtection, Sle4442ProtectionMemoryIsPackedMostSignificantBitFirst) {
  Slot slot("sle4432");
  EXPECT_EQ(slot.send(write_frame(0x75, 0x79, 0, {0xB0})), reply_frame(0));
  EXPECT_EQ(slot.send(write_frame(0x75, 0x79, 9, {0xB9})), reply_frame(0));
  EXPECT_EQ(slot.send(write_frame(0x75, 0x79, 31, {0xBF})), reply_frame(0));
  EXPECT_EQ(slot.send(read_frame(0x74, 0x79, 0, 4)), reply_frame(0, {0x7F, 0xBF, 0xFF, 0xFE}));
  // Bytes above 31 carry no protection bit: a plain write always lands.
  EXPECT_EQ(slot.send(write_frame(0x60, 0x79, 31, {0x00, 0x20})), reply_frame(0));
  EXPECT_EQ(slot.card->memory(31, 2), (Bytes{0xBF, 0x20}));
}

TEST(MemoryCardCode, Sle4428CodeGuardsWritesAndCountsAttempts) {
  Slot slot("sle4428");
  const Bytes wrong = {0x12, 0x34}, right = {0xFF, 0xFF};
  EXPECT_EQ(slot.send(write_frame(0x60, 0x77, 100, {0x01})), reply_frame(kStatusCodeNeeded));

  // Each wrong code clears the lowest counter bit; the right code fills it.
  EXPECT_EQ(slot.send(code_frame(0x64, 0x77, wrong)), reply_frame(kStatusCodeMismatch));
  EXPECT_EQ(slot.card->error_counter(), 0xFE);
  EXPECT_EQ(slot.send(code_frame(0x64, 0x77, wrong)), reply_frame(kStatusCodeMismatch));
  EXPECT_EQ(slot.send(read_frame(0x67, 0x77, 0, 1)), reply_frame(0, {0xFC}));
  EXPECT_FALSE(slot.card->code_presented());
  EXPECT_EQ(slot.send(code_frame(0x64, 0x77, right)), reply_frame(0));
  EXPECT_EQ(slot.card->error_counter(), 0xFF);
  EXPECT_TRUE(slot.card->code_presented());

  // Now writes land, the code reads back, and a plain write at 0x3FE sets a
  // new code; the counter byte before it never changes by a write.
  EXPECT_EQ(slot.send(write_frame(0x60, 0x77, 100, {0x01})), reply_frame(0));
  EXPECT_EQ(slot.card->memory(100, 1), Bytes{0x01});
  EXPECT_EQ(slot.send(read_frame(0x61, 0x77, 0x3FE, 2)), reply_frame(0, right));
  EXPECT_EQ(slot.send(write_frame(0x60, 0x77, 0x3FD, {0x00, 0x56, 0x78})), reply_frame(0));
  EXPECT_EQ(slot.card->security_code(), (Bytes{0x56, 0x78}));
  EXPECT_EQ(slot.card->error_counter(), 0xFF);

  // Powered off, the card forgets the code; the old code is wrong now.
  EXPECT_EQ(slot.send(command_frame(0xB3, {0x80, 0, 0, 0, 0})), reply_frame(0));
  EXPECT_FALSE(slot.card->code_presented());
  EXPECT_EQ(slot.send(read_frame(0x61, 0x77, 0x3FE, 2)), reply_frame(0, {0, 0}));
  EXPECT_EQ(slot.send(code_frame(0x64, 0x77, right)), reply_frame(kStatusCodeMismatch));
  EXPECT_EQ(slot.send(code_frame(0x64, 0x77, {0x56, 0x78})), reply_frame(0));
}

TEST(MemoryCardCode, ExhaustedCounterLocksTheCardForGood) {
  struct Case {
    const char* card;
    uint8_t channel;
    Bytes right, wrong;
    int attempts;
  };
  const Case cases[] = {
      {"sle4442", 0x79, {0xFF, 0xFF, 0xFF}, {0x01, 0x02, 0x03}, 3},
      {"sle4428", 0x77, {0xFF, 0xFF}, {0x01, 0x02}, 8},
  };
  for (const Case& c : cases) {
    Slot slot(c.card);
    for (int i = 1; i < c.attempts; ++i)
      EXPECT_EQ(slot.send(code_frame(0x64, c.channel, c.wrong)), reply_frame(kStatusCodeMismatch))
          << c.card << " attempt " << i;
    EXPECT_EQ(slot.send(code_frame(0x64, c.channel, c.wrong)), reply_frame(kStatusCardLocked))
        << c.card;
    EXPECT_EQ(slot.card->error_counter(), 0) << c.card;
    EXPECT_EQ(slot.send(code_frame(0x64, c.channel, c.right)), reply_frame(kStatusCardLocked))
        << c.card;
    EXPECT_FALSE(slot.card->code_presented()) << c.card;
    EXPECT_EQ(slot.send(write_frame(0x60, c.channel, 40, {0x00})), reply_frame(kStatusCodeNeeded))
        << c.card;
  }
}

TEST(MemoryCardCode, Sle4442ForgetsTheCodeWhenThePowerGoes) {
  const Bytes right = {0xFF, 0xFF, 0xFF};
  Slot slot("sle4442");
  const auto present = [&] { ASSERT_EQ(slot.send(code_frame(0x64, 0x79, right)), reply_frame(0)); };

  present();
  EXPECT_EQ(slot.send(read_frame(0x65, 0x79, 0, 4)), reply_frame(0, {0x07, 0xFF, 0xFF, 0xFF}));
  // Power on keeps it; power off forgets it.
  EXPECT_EQ(slot.send(command_frame(0xB2, {0x80, 0, 0, 0, 0})), reply_frame(0));
  EXPECT_TRUE(slot.card->code_presented());
  slot.send(command_frame(0xB3, {0x80, 0, 0, 0, 0}));
  EXPECT_FALSE(slot.card->code_presented());
  EXPECT_EQ(slot.send(write_frame(0x60, 0x79, 40, {0x00})), reply_frame(kStatusCodeNeeded));

  // A reader restart cuts the card's power too.
  present();
  slot.send(testing::write_config(0x04));
  EXPECT_FALSE(slot.card->code_presented());

  // And so does taking the card out.
  present();
  slot.reader.remove_card();
  EXPECT_FALSE(slot.card->code_presented());
}

TEST(MemoryCardCode, OldSle4442OptionsStillShapeTheCard) {
  Sle4442Card::Options options;
  options.code = {0x12, 0x34, 0x56};
  options.error_counter = 0x03;
  options.header[7] = 0x16;
  auto card = std::make_shared<Sle4442Card>(options);
  Reader reader;
  reader.attach_card(kSle4442Channel, kSle4442Channel, card);
  EXPECT_EQ(card->memory(6, 2), (Bytes{0x81, 0x16}));
  EXPECT_EQ(card->error_counter(), 0x03);
  EXPECT_EQ(reader.process_frame(code_frame(0x64, 0x79, {0x12, 0x34, 0x56})), reply_frame(0));
  EXPECT_EQ(card->error_counter(), 0x07);
  EXPECT_EQ(reader.process_frame(code_frame(0x66, 0x79, {0xA, 0xB, 0xC})), reply_frame(0));
  EXPECT_EQ(card->code(), (std::array<uint8_t, 3>{0xA, 0xB, 0xC}));
  // Attached (not inserted) cards hear the power off as well.
  reader.process_frame(command_frame(0xB3, {0x80, 0, 0, 0, 0}));
  EXPECT_FALSE(card->code_presented());
  EXPECT_EQ(reader.process_frame(code_frame(0x66, 0x79, {1, 2, 3})),
            reply_frame(kStatusCodeNeeded));
}

TEST(MemoryCardFaults, WithheldRepliesAreNotCarriedOutAndDelayedOnesAre) {
  Slot slot("at24c16");
  const Bytes write = write_frame(0x62, 0x64, 0x20, {0x99});
  slot.card->withhold_replies(2);
  EXPECT_TRUE(slot.reader.answer_frame(write).frame.empty());
  EXPECT_TRUE(slot.reader.answer_frame(read_frame(0x61, 0x64, 0x20, 1)).frame.empty());
  EXPECT_EQ(slot.card->memory(0x20, 1), Bytes{pattern_byte(0x20)});
  // Reader commands are not the card's: they still answer while it is silent.
  slot.card->withhold_replies(1);
  EXPECT_EQ(slot.send(testing::read_status()), reply_frame(0, {0x01}));
  EXPECT_TRUE(slot.send(write).empty());

  slot.card->delay_replies(2, 300);
  for (int i = 0; i < 2; ++i) {
    const Answer answer = slot.reader.answer_frame(write);
    EXPECT_EQ(answer.frame, reply_frame(0));
    EXPECT_EQ(answer.first_byte_delay_ms, 300u);
  }
  EXPECT_EQ(slot.card->memory(0x20, 1), Bytes{0x99});
  EXPECT_EQ(slot.reader.answer_frame(write).first_byte_delay_ms, 0u);

  // The longer of a card's delay and an injected slow first byte applies.
  slot.card->delay_replies(1, 300);
  slot.reader.inject({.slow_replies = 1, .first_byte_delay_ms = 100});
  EXPECT_EQ(slot.reader.answer_frame(write).first_byte_delay_ms, 300u);
  EXPECT_EQ(slot.card->commands_received(), 7u);
}

TEST(ReaderCardState, FollowsTheInsertedCard) {
  Reader reader;
  const auto state = [&] { return reader.process_frame(testing::read_status()); };
  EXPECT_EQ(state(), reply_frame(0, {0x00}));

  auto first = make_card("sle4418");
  reader.insert_card(first);
  EXPECT_EQ(state(), reply_frame(0, {0x01}));
  EXPECT_EQ(reader.process_frame(read_frame(0x61, 0x76, 0, 1)), reply_frame(0, {0xFF}));

  // A second card replaces the first, on its own channels only.
  reader.insert_card(make_card("at24c01a"));
  EXPECT_EQ(reader.process_frame(read_frame(0x61, 0x76, 0, 1)), reply_frame(kStatusNoCard));
  EXPECT_EQ(reader.process_frame(read_frame(0x61, 0x60, 0, 1)), reply_frame(0, {0xFF}));
  EXPECT_EQ(state(), reply_frame(0, {0x01}));

  // Out again: no card, and an attached card stays where it was.
  reader.attach_card(0x20, 0x20, make_card_model("cpu"));
  reader.remove_card();
  EXPECT_EQ(state(), reply_frame(0, {0x00}));
  EXPECT_EQ(reader.process_frame(read_frame(0x61, 0x60, 0, 1)), reply_frame(kStatusNoCard));
  EXPECT_EQ(reader.process_frame(command_frame(0x20, {0x20, 0, 0, 0, 0})).at(1), kStatusOk);

  // The other slots' bits are the test's; the main slot's bit follows the card.
  reader.set_card_state(0x06);
  reader.insert_card(make_card("sle4442"));
  EXPECT_EQ(state(), reply_frame(0, {0x07}));
  reader.detach_cards();
  EXPECT_EQ(state(), reply_frame(0, {0x06}));
  reader.insert_card(nullptr);
  EXPECT_EQ(state(), reply_frame(0, {0x06}));
}

// Rows of the command table may name the selector bytes they answer and a
// zone base address: the families that address zones are rows, not code.
TEST(MemoryCardConfiguration, RowsPickSelectorsAndZones) {
  auto card = std::make_shared<MemoryCard>(MemoryCardConfig{
      .name = "zoned",
      .size = 64,
      .fold_addresses = false,
      .channels = {{0x70, 0x71}},
      .commands =
          {
              {0x61, CardOperation::kRead, 0x0001, 0},
              {0x61, CardOperation::kRead, 0x0002, 32},
              {0x60, CardOperation::kWrite, 0x0002, 32},
          },
  });
  Reader reader;
  reader.insert_card(card);
  card->set_memory(0, {0x10});
  card->set_memory(32, {0x20});
  const auto zone = [](uint8_t code, uint8_t selector, Bytes rest) {
    Bytes payload = {0x71, 0x00, selector, 0x00, 0x00};
    payload.insert(payload.end(), rest.begin(), rest.end());
    return command_frame(code, payload);
  };
  EXPECT_EQ(reader.process_frame(zone(0x61, 1, {0, 1})), reply_frame(0, {0x10}));
  EXPECT_EQ(reader.process_frame(zone(0x61, 2, {0, 1})), reply_frame(0, {0x20}));
  EXPECT_EQ(reader.process_frame(zone(0x61, 3, {0, 1})), reply_frame(kStatusUnknownCommand));
  EXPECT_EQ(reader.process_frame(zone(0x60, 1, {0x77})), reply_frame(kStatusUnknownCommand));
  EXPECT_EQ(reader.process_frame(zone(0x60, 2, {0x77})), reply_frame(0));
  EXPECT_EQ(card->memory(32, 1), Bytes{0x77});
  // The zone's base counts towards the end of a card that does not fold.
  EXPECT_EQ(reader.process_frame(zone(0x61, 2, {0, 33})), reply_frame(kStatusAddressRange));
  EXPECT_EQ(reader.process_frame(zone(0x61, 2, {0, 32})).size(), 32u + 5);
}

// A card with a security code and two erase codes, each guarding a range:
// code 0 (01 02 03 04 at 40, four attempts in the counter at 44-45) guards
// 16-39, key 1 (B1 B2 at 58, one attempt at 60) guards 48-57; erase rows
// tell them apart by the selector's zone byte.
std::shared_ptr<MemoryCard> erase_code_card() {
  return std::make_shared<MemoryCard>(MemoryCardConfig{
      .name = "erase codes",
      .size = 64,
      .fold_addresses = false,
      .channels = {{0x7A, 0x7A}},
      .commands =
          {
              {0x61, CardOperation::kRead},
              {0x60, CardOperation::kWrite},
              {0x76, CardOperation::kErase},
              {0x64, CardOperation::kPresentCode},
              {0x68, CardOperation::kPresentEraseCode, 0x0001, 0, 0},
              {0x68, CardOperation::kPresentEraseCode, 0x0002, 0, 1},
          },
      .code = {.length = 2,
               .initial = {0x11, 0x22},
               .full_counter = 0x0F,
               .initial_counter = 0x0F,
               .memory_address = 8,
               .counter_address = 10},
      .erase_codes =
          {
              {.address = 40,
               .initial = {1, 2, 3, 4},
               .counter_address = 44,
               .counter_length = 2,
               .initial_counter = 0x03,
               .guarded_first = 16,
               .guarded_end = 40},
              {.address = 58,
               .initial = {0xB1, 0xB2},
               .counter_address = 60,
               .counter_length = 1,
               .initial_counter = 0x01,
               .guarded_first = 48,
               .guarded_end = 58},
          },
      .fill = 0x00,
  });
}

Bytes erase_code_frame(uint8_t zone, const Bytes& code) {
  Bytes payload = {0x7A, 0x00, zone, 0x00, 0x00};
  payload.insert(payload.end(), code.begin(), code.end());
  return command_frame(0x68, payload);
}

TEST(MemoryCardEraseCode, GuardsItsRangeAndCountsDown) {
  auto card = erase_code_card();
  Reader reader;
  reader.insert_card(card);
  const auto send = [&](const Bytes& frame) { return reader.process_frame(frame); };
  const Bytes erase_12_to_19 = read_frame(0x76, 0x7A, 12, 8);

  // Every erase needs the security code first, like a write.
  EXPECT_EQ(send(read_frame(0x76, 0x7A, 0, 4)), reply_frame(kStatusCodeNeeded));
  ASSERT_EQ(send(code_frame(0x64, 0x7A, {0x11, 0x22})), reply_frame(0));
  EXPECT_EQ(send(read_frame(0x76, 0x7A, 0, 4)), reply_frame(0));
  EXPECT_EQ(card->memory(0, 4), Bytes(4, 0xFF));

  // A transfer reaching a guarded byte erases nothing until its code is in.
  EXPECT_EQ(send(erase_12_to_19), reply_frame(kStatusCodeNeeded));
  EXPECT_EQ(card->memory(12, 8), Bytes(8, 0x00));

  // A wrong code clears one counter bit; the counter reads like memory and a
  // write leaves it alone.
  EXPECT_EQ(send(erase_code_frame(1, {1, 2, 3, 5})), reply_frame(kStatusCodeMismatch));
  EXPECT_EQ(card->erase_attempts_left(0), 3u);
  EXPECT_EQ(send(read_frame(0x61, 0x7A, 40, 6)), reply_frame(0, {1, 2, 3, 4, 0x02, 0x03}));
  EXPECT_EQ(send(write_frame(0x60, 0x7A, 44, {0xFF, 0xFF})), reply_frame(0));
  EXPECT_EQ(card->memory(44, 2), (Bytes{0x02, 0x03}));

  // The right code opens its range only, and does not fill the counter again.
  ASSERT_EQ(send(erase_code_frame(1, {1, 2, 3, 4})), reply_frame(0));
  EXPECT_TRUE(card->erase_code_presented(0));
  EXPECT_EQ(card->erase_attempts_left(0), 3u);
  EXPECT_EQ(send(erase_12_to_19), reply_frame(0));
  EXPECT_EQ(card->memory(12, 8), Bytes(8, 0xFF));
  EXPECT_EQ(send(read_frame(0x76, 0x7A, 50, 2)), reply_frame(kStatusCodeNeeded));

  // Power off forgets both codes.
  send(command_frame(0xB3, {0x80, 0, 0, 0, 0}));
  EXPECT_FALSE(card->erase_code_presented(0));
  EXPECT_FALSE(card->code_presented());
}

TEST(MemoryCardEraseCode, LastWrongAttemptLocksTheKeyForGood) {
  auto card = erase_code_card();
  Reader reader;
  reader.insert_card(card);
  const auto send = [&](const Bytes& frame) { return reader.process_frame(frame); };
  ASSERT_EQ(send(code_frame(0x64, 0x7A, {0x11, 0x22})), reply_frame(0));

  EXPECT_EQ(send(erase_code_frame(2, {0xB1, 0x00})), reply_frame(kStatusCardLocked));
  EXPECT_EQ(card->memory(60, 1), Bytes{0x00});
  EXPECT_EQ(send(erase_code_frame(2, {0xB1, 0xB2})), reply_frame(kStatusCardLocked));
  EXPECT_EQ(send(read_frame(0x76, 0x7A, 48, 1)), reply_frame(kStatusCodeNeeded));
  // The other zone's code is untouched by it.
  EXPECT_EQ(send(erase_code_frame(1, {1, 2, 3, 4})), reply_frame(0));
  EXPECT_EQ(send(erase_code_frame(3, {1, 2, 3, 4})), reply_frame(kStatusUnknownCommand));
}

TEST(ProcessorCardPower, PowerOffStartsTheBlockNumbersAfresh) {
  auto card = std::make_shared<ProcessorCard>();
  Reader reader;
  reader.insert_card(card);
  // NAD 00, PCB 00, LEN 4, the APDU 00 84 00 00, EDC.
  const Bytes exchange =
      command_frame(0x21, {0x20, 0, 0, 0, 0, 0x00, 0x00, 0x04, 0x00, 0x84, 0x00, 0x00, 0x80});
  const auto pcb = [&] {
    const Bytes reply = reader.process_frame(exchange);
    return reply.size() > 6 ? reply[5] : 0xFF;  // 55, status, length (2), NAD, PCB
  };
  EXPECT_EQ(pcb(), 0x00);
  reader.process_frame(command_frame(0xB3, {0x80, 0, 0, 0, 0}));
  EXPECT_EQ(card->power_offs(), 1);
  EXPECT_EQ(pcb(), 0x00);
  EXPECT_EQ(pcb(), 0x40);
}

TEST(CardCatalogue, EveryNameMakesItsCard) {
  struct Case {
    const char* name;
    size_t size;
    uint8_t first_channel, last_channel;
    size_t protectable, code_length;
  };
  const Case cases[] = {
      {"sle4442", 256, 0x79, 0x79, 32, 3},    {"sle4432", 256, 0x79, 0x79, 32, 0},
      {"sle4418", 1024, 0x76, 0x76, 1024, 0}, {"sle4428", 1024, 0x77, 0x77, 1024, 2},
      {"at24c01a", 128, 0x60, 0x66, 0, 0},    {"at24c02", 256, 0x60, 0x66, 0, 0},
      {"at24c04", 512, 0x60, 0x66, 0, 0},     {"at24c08", 1024, 0x60, 0x66, 0, 0},
      {"at24c16", 2048, 0x60, 0x66, 0, 0},    {"at24c32", 4096, 0x60, 0x66, 0, 0},
      {"at24c64", 8192, 0x60, 0x66, 0, 0},    {"sle4404", 52, 0x7A, 0x7A, 0, 2},
      {"sle4406", 13, 0x7B, 0x7B, 0, 3},      {"card101", 172, 0x71, 0x71, 0, 2},
      {"card102", 178, 0x72, 0x72, 0, 2},     {"card1604", 2007, 0x73, 0x73, 0, 2},
      {"card1604b", 2042, 0x73, 0x73, 0, 2},  {"card1604c", 2011, 0x73, 0x73, 0, 2},
      {"at93c46a", 128, 0x68, 0x68, 0, 0},    {"at93c46", 128, 0x69, 0x6B, 0, 0},
      {"at93c57", 256, 0x69, 0x6B, 0, 0},     {"at93c66", 512, 0x69, 0x6B, 0, 0},
  };
  // Some of the models of their own.
  const std::set<std::string> others = {"cpu", "at45d041", "ssf1101"};
  std::set<std::string> listed;
  for (const CardEntry& entry : card_catalogue()) listed.insert(entry.name);
  for (const Case& c : cases) {
    EXPECT_TRUE(listed.count(c.name)) << c.name;
    auto card = make_card(c.name);
    ASSERT_TRUE(card) << c.name;
    EXPECT_EQ(card->config().name, c.name);
    EXPECT_EQ(card->size(), c.size) << c.name;
    EXPECT_EQ(card->memory().size(), c.size) << c.name;
    ASSERT_EQ(card->channels().size(), 1u) << c.name;
    EXPECT_EQ(card->channels()[0].first, c.first_channel) << c.name;
    EXPECT_EQ(card->channels()[0].last, c.last_channel) << c.name;
    EXPECT_EQ(card->config().protectable_bytes, c.protectable) << c.name;
    EXPECT_EQ(card->security_code().size(), c.code_length) << c.name;
    EXPECT_TRUE(make_card_model(c.name)) << c.name;
    // Every make is a new card.
    const Bytes fresh = card->memory(0, 1);
    card->set_memory(0, {static_cast<uint8_t>(~fresh[0])});
    EXPECT_EQ(make_card(c.name)->memory(0, 1), fresh) << c.name;
  }
  // Every other name makes a model of its own, none a memory card.
  for (const std::string& name : listed) {
    const bool in_table = std::any_of(std::begin(cases), std::end(cases),
                                      [&](const Case& c) { return name == c.name; });
    if (in_table) continue;
    EXPECT_FALSE(make_card(name)) << name;
    EXPECT_TRUE(make_card_model(name)) << name;
  }
  for (const std::string& name : others) EXPECT_TRUE(listed.count(name)) << name;
  EXPECT_FALSE(make_card_model("sle9999"));
  EXPECT_FALSE(make_card("SLE4442"));
  EXPECT_FALSE(memory_card_config("cpu"));
}

TEST(CardCatalogue, AdjustedConfigurationMakesAVariant) {
  MemoryCardConfig config = *memory_card_config("sle4428");
  config.code.initial = {0x12, 0x34};
  MemoryCard card(config);
  EXPECT_EQ(card.security_code(), (Bytes{0x12, 0x34}));
  EXPECT_EQ(card.memory(1021, 3), (Bytes{0xFF, 0x12, 0x34}));
  EXPECT_EQ(card.memory(0, 4), (Bytes{0x92, 0x23, 0x10, 0x91}));
}

// Random card commands of every length to every memory card: each gets one
// well-formed reply frame, whatever the payload.
TEST(MemoryCardWire, AnyCommandGetsAWellFormedReply) {
  std::mt19937 random(20261215);
  std::uniform_int_distribution<int> byte(0, 255);
  std::uniform_int_distribution<int> length(1, 40);
  const std::set<uint8_t> statuses = {
      kStatusOk,           kStatusUnknownCommand, kStatusNoCard,
      kStatusAddressRange, kStatusCodeMismatch,   kStatusCardLocked,
      kStatusCodeNeeded,   kStatusFuseBurnt,      kStatusPersonalised};
  for (const CardEntry& entry : card_catalogue()) {
    auto card = make_card(entry.name);
    if (!card) continue;
    Reader reader;
    reader.insert_card(card);
    for (int i = 0; i < 1000; ++i) {
      Bytes payload(static_cast<size_t>(length(random)));
      for (uint8_t& b : payload) b = static_cast<uint8_t>(byte(random));
      if (i % 4 != 0 && payload.size() > 5) payload[5] &= 0x03;  // mostly short reads
      payload[0] = static_cast<uint8_t>(0x5E + byte(random) % 0x1E);
      if (i % 3 == 0 && payload.size() > 2) payload[1] = payload[2] = 0;
      if (i % 3 == 1 && payload.size() > 2) {  // the 1604B/C's variant and a zone
        payload[1] = 0x0B;
        payload[2] &= 0x07;
      }
      // Memory-card commands and the fuse command 0x80.
      const uint8_t code = static_cast<uint8_t>(0x5E + byte(random) % 0x24);
      const Bytes reply = reader.process_frame(command_frame(code, payload));
      ASSERT_GE(reply.size(), 5u) << entry.name;
      EXPECT_EQ(reply[0], 0x55);
      EXPECT_EQ(reply.size(), size_t{reply[2]} * 256 + reply[3] + 5);
      uint8_t x = 0;
      for (uint8_t b : reply) x ^= b;
      EXPECT_EQ(x, 0);
      EXPECT_TRUE(statuses.count(reply[1])) << entry.name << " " << std::hex << int(reply[1]);
      if (::testing::Test::HasFailure()) return;
    }
    EXPECT_EQ(card->memory().size(), card->size()) << entry.name;
  }
}

TEST(MemoryCardWire, LargestReadsStayWithinAFrame) {
  Slot slot("sle4418");
  // 0xFFFF card bytes with protection bits would be twice a frame's data.
  EXPECT_EQ(slot.send(read_frame(0x6E, 0x76, 0, 0xFFFF)), reply_frame(kStatusAddressRange));
  const Bytes whole = slot.send(read_frame(0x6E, 0x76, 0, 0x7FFF));
  EXPECT_EQ(whole.size(), 2u * 0x7FFF + 5);
  const Bytes plain = slot.send(read_frame(0x61, 0x76, 1000, 0xFFFF));
  ASSERT_EQ(plain.size(), 0xFFFFu + 5);
  EXPECT_EQ(plain[4 + 24], pattern_byte(0));  // 1000 + 24 folds to 0
}

}  // namespace
}  // namespace corvil_sim
