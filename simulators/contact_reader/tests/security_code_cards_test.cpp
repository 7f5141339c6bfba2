// The security-code memory cards of the catalogue (sle4404, sle4406,
// card101, card102 and the three 1604 variants), driven by command frames
// through the reader: identification bytes, their commands and the broken
// ones the reader counts, bits that a write only clears and an erase sets,
// codes that lock for good, the fuse, personalisation, zones and variants.
#include "corvil_sim/cards/security_code_cards.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "command_frames.h"
#include "corvil_sim/cards/card_registry.h"
#include "corvil_sim/cards/memory_card.h"
#include "corvil_sim/reader.h"

namespace corvil_sim {
namespace {

using Bytes = std::vector<uint8_t>;
using testing::command_frame;
using testing::reply_frame;

// Addresses and counts travel high byte first: 1222 is 0x04C6 and is sent as 04 C6. Bits above the
// sixteenth are dropped.
uint8_t hi(size_t v) {
  return static_cast<uint8_t>(v >> 8);
}
uint8_t lo(size_t v) {
  return static_cast<uint8_t>(v & 0xFF);
}

// The addressing block: channel, selector bytes s1 s2, address, then a
// count (reads, erases) or the tail (writes, codes, the fuse value).
Bytes block(uint8_t code, uint8_t channel, uint8_t s1, uint8_t s2, size_t address,
            const Bytes& tail = {}) {
  // These five bytes come first in each card command here; the frame code decides how the card
  // reads the tail. An empty tail is a valid form for some commands, such as personalisation.
  Bytes payload = {channel, s1, s2, hi(address), lo(address)};
  payload.insert(payload.end(), tail.begin(), tail.end());
  return command_frame(code, payload);
}
// The count becomes a two-byte tail, so a count of 3 is sent as 00 03. Commands that take no count
// use `block` directly, because even a count of 0 would add two bytes.
Bytes counted(uint8_t code, uint8_t channel, uint8_t s1, uint8_t s2, size_t address, size_t count) {
  return block(code, channel, s1, s2, address, {hi(count), lo(count)});
}

const Bytes kPowerOff = command_frame(0xB3, {0x80, 0, 0, 0, 0});

// The card comes from the catalogue by name, so the tests also cover the names. `send` gives the
// whole reply for comparison with `reply_frame`, while `status` gives only its second byte, or
// 0xFF when the reply is too short to have one. The shared pointer lets a test look into the card
// while the reader holds it.
struct Slot {
  explicit Slot(const std::string& name) : card(make_card(name)) {
    EXPECT_TRUE(card) << name;
    reader.insert_card(card);
  }
  Bytes send(const Bytes& frame) { return reader.process_frame(frame); }
  uint8_t status(const Bytes& frame) {
    const Bytes reply = send(frame);
    return reply.size() > 1 ? reply[1] : 0xFF;
  }
  Reader reader;
  std::shared_ptr<MemoryCard> card;
};

// One command to a new card: its reply, and whether the reader counted the
// command as the host's protocol violation.
TEST(SecurityCodeCardWire, CommandsOfEachCard) {
  struct Case {
    const char* what;
    const char* card;
    Bytes frame;
    Bytes reply;
    // Only the rows of broken commands spell this out; the others rely on the default.
    bool violation = false;
  };
  const uint8_t kNeeded = kStatusCodeNeeded, kUnknown = kStatusUnknownCommand,
                kRange = kStatusAddressRange;
  // A row is counted when its form, zone or address breaks the card's command rules, and not
  // counted when a well-formed command is refused for a code, for the variant or for passing the
  // card's end. Thus 51 + 2 on the 4404 passes its 52 bytes uncounted, while a 102 write of two
  // bytes at 21 leaves zone 0, which ends there, and is counted. Reads may run on past the zone
  // they name. In the 1604C counter row the bytes start at address 12, so the two zeros are the
  // hidden code 1 at 21 and 22.
  const Case cases[] = {
      // Identification bytes and the code that reads as zeros.
      {"4404 identification", "sle4404", counted(0x61, 0x7A, 0, 0, 0, 3),
       reply_frame(0, {0xB7, 0xA0, 0xFF})},
      {"4404 code hidden", "sle4404", counted(0x61, 0x7A, 0, 0, 8, 3),
       reply_frame(0, {0, 0, 0xF0})},
      {"4404 erase code and counter", "sle4404", counted(0x61, 0x7A, 0, 0, 40, 6),
       reply_frame(0, {0xE4, 0x04, 0xE4, 0x04, 0xFF, 0xFF})},
      {"4406 identification", "sle4406", counted(0x61, 0x7B, 0, 0, 0, 3),
       reply_frame(0, {0x98, 0x20, 0x22})},
      {"4406 flag, counter, hidden code", "sle4406", counted(0x61, 0x7B, 0, 0, 8, 5),
       reply_frame(0, {0xFF, 0xFF, 0, 0, 0})},
      {"101 identification", "card101", counted(0x61, 0x71, 0, 0, 0, 2),
       reply_frame(0, {0x0F, 0x0F})},
      {"102 identification", "card102", counted(0x61, 0x72, 0, 0, 0, 2),
       reply_frame(0, {0x0F, 0x0F})},
      {"1604 identification", "card1604", counted(0x61, 0x73, 0, 0, 0, 2),
       reply_frame(0, {0x31, 0x3A})},
      {"1604B identification", "card1604b", counted(0x61, 0x73, 0x0B, 0, 0, 2),
       reply_frame(0, {0x72, 0x55})},
      {"1604C identification", "card1604c", counted(0x61, 0x73, 0x0B, 0, 0, 2),
       reply_frame(0, {0x72, 0x55})},
      {"1604C counters of codes 0 and 1", "card1604c", counted(0x61, 0x73, 0x0B, 0, 12, 12),
       reply_frame(0, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0xFF})},
      // Commands refused as a card refuses them, not counted.
      {"4404 write before the code", "sle4404", block(0x60, 0x7A, 0, 0, 20, {0x00}),
       reply_frame(kNeeded)},
      {"4404 wrong code", "sle4404", block(0x64, 0x7A, 0, 0, 0, {0x04, 0x44}),
       reply_frame(kStatusCodeMismatch)},
      {"4404 right code", "sle4404", block(0x64, 0x7A, 0, 0, 0, {0x44, 0x04}), reply_frame(0)},
      {"4404 right erase code", "sle4404", block(0x68, 0x7A, 0, 0, 0, {0xE4, 0x04, 0xE4, 0x04}),
       reply_frame(0)},
      {"4404 read past the end", "sle4404", counted(0x61, 0x7A, 0, 0, 51, 2), reply_frame(kRange)},
      {"4406 erase of byte 8 before the code", "sle4406", block(0x70, 0x7B, 0, 0, 8),
       reply_frame(kNeeded)},
      {"101 fuse left alone", "card101", block(0x80, 0x71, 0, 0, 0, {0x00}), reply_frame(0)},
      {"102 read of zone 1", "card102", counted(0x61, 0x72, 0, 1, 22, 1), reply_frame(0, {0xFF})},
      {"102 read of zone 0 to the card's end", "card102", counted(0x61, 0x72, 0, 0, 0, 178),
       reply_frame(0,
                   [] {
                     // The expected image of a new 102: erased bytes are 0xFF, and the lines below
                     // put in what differs.
                     Bytes whole(178, 0xFF);
                     whole[0] = whole[1] = 0x0F;
                     whole[10] = whole[11] = 0;  // the code, hidden
                     // Four attempts are the four high bits of the counter; the low half starts
                     // clear.
                     whole[12] = 0xF0;
                     // The erase keys are repeated pairs and, unlike the code, can be read: E1 02
                     // three times at 86 to 91 for zone 1, and E2 02 twice at 156 to 159 for zone
                     // 2.
                     for (size_t i = 0; i < 6; ++i) whole[86 + i] = i % 2 ? 0x02 : 0xE1;
                     for (size_t i = 0; i < 4; ++i) whole[156 + i] = i % 2 ? 0x02 : 0xE2;
                     return whole;
                   }())},
      {"102 later piece of a zone 1 read", "card102", counted(0x61, 0x72, 0, 1, 166, 1),
       reply_frame(0, {0xFF})},
      {"1604 later piece of a zone 1 read", "card1604", counted(0x61, 0x73, 0, 1, 1900, 1),
       reply_frame(0, {0xFF})},
      {"102 right key of zone 1", "card102",
       block(0x68, 0x72, 0, 1, 86, {0xE1, 0x02, 0xE1, 0x02, 0xE1, 0x02}), reply_frame(0)},
      {"102 personalisation before the code", "card102", block(0x73, 0x72, 0, 0, 0xC2),
       reply_frame(kNeeded)},
      {"1604 read of zone 2", "card1604", counted(0x61, 0x73, 0, 2, 1227, 1),
       reply_frame(0, {0xFF})},
      {"1604 with the 1604B's variant", "card1604", counted(0x61, 0x73, 0x0B, 0, 0, 2),
       reply_frame(kStatusNoCard)},
      {"1604B with the 1604's variant", "card1604b", counted(0x61, 0x73, 0, 0, 0, 2),
       reply_frame(kStatusNoCard)},
      {"1604C zone 4 beyond its memory", "card1604c", counted(0x61, 0x73, 0x0B, 4, 1578 + 440, 1),
       reply_frame(kRange)},
      {"1604C code 0 with variant 00", "card1604c", block(0x64, 0x73, 0, 0, 10, {0x16, 0x00}),
       reply_frame(0)},
      {"1604 code 2 at its address", "card1604", block(0x64, 0x73, 0, 2, 1222, {0x16, 0x02}),
       reply_frame(0)},
      {"1604B code 4 at its address", "card1604b", block(0x64, 0x73, 0x0B, 4, 1575, {0x16, 0x04}),
       reply_frame(0)},
      {"1604 erase code 1 with index 0", "card1604", block(0x68, 0x73, 0, 0, 24, {0xE6, 0x01}),
       reply_frame(0)},
      {"1604C erase code 3 with index 2", "card1604c",
       block(0x68, 0x73, 0x0B, 2, 1058, {0xE6, 0x03}), reply_frame(0)},
      {"1604 personalisation before the code", "card1604", block(0x73, 0x73, 0, 0, 0x7F4),
       reply_frame(kNeeded)},
      {"1604B personalisation before the code", "card1604b", block(0x73, 0x73, 0x0B, 0, 0x7FC),
       reply_frame(kNeeded)},
      // Broken commands: refused and counted.
      {"4404 code at an address", "sle4404", block(0x64, 0x7A, 0, 0, 1, {0x44, 0x04}),
       reply_frame(kRange), true},
      {"4404 code too short", "sle4404", block(0x64, 0x7A, 0, 0, 0, {0x44}), reply_frame(kUnknown),
       true},
      {"4404 code too long", "sle4404", block(0x64, 0x7A, 0, 0, 0, {0x44, 0x04, 0x00}),
       reply_frame(kUnknown), true},
      {"4404 read with a byte too many", "sle4404", block(0x61, 0x7A, 0, 0, 0, {0, 2, 0}),
       reply_frame(kUnknown), true},
      {"4404 selector bytes", "sle4404", counted(0x61, 0x7A, 0, 1, 0, 2), reply_frame(kUnknown),
       true},
      {"4404 has no write-code-area", "sle4404", block(0x66, 0x7A, 0, 0, 8, {0x00}),
       reply_frame(kUnknown), true},
      {"4404 write without data", "sle4404", block(0x60, 0x7A, 0, 0, 8), reply_frame(kUnknown),
       true},
      {"4406 0x70 below byte 8", "sle4406", block(0x70, 0x7B, 0, 0, 7), reply_frame(kRange), true},
      {"4406 0x70 with a count", "sle4406", counted(0x70, 0x7B, 0, 0, 8, 1), reply_frame(kUnknown),
       true},
      {"4406 has no erase", "sle4406", counted(0x76, 0x7B, 0, 0, 8, 1), reply_frame(kUnknown),
       true},
      {"4406 has no fuse", "sle4406", block(0x80, 0x7B, 0, 0, 0, {0xFF}), reply_frame(kUnknown),
       true},
      {"101 fuse value 12", "card101", block(0x80, 0x71, 0, 0, 0, {0x12}), reply_frame(kUnknown),
       true},
      {"101 has no 0x71 personalisation", "card101", block(0x71, 0x71, 0, 0, 0),
       reply_frame(kUnknown), true},
      {"102 zone 1 at a zone 0 address", "card102", counted(0x61, 0x72, 0, 1, 5, 1),
       reply_frame(kRange), true},
      {"102 zone 3", "card102", counted(0x61, 0x72, 0, 3, 92, 1), reply_frame(kUnknown), true},
      {"102 write across the end of zone 0", "card102", block(0x60, 0x72, 0, 0, 21, {0, 0}),
       reply_frame(kRange), true},
      {"102 code at the counter's address", "card102", block(0x64, 0x72, 0, 0, 0x0B, {1, 2}),
       reply_frame(kRange), true},
      {"102 zone 1 key of zone 2's length", "card102", block(0x68, 0x72, 0, 1, 86, {1, 2, 3, 4}),
       reply_frame(kUnknown), true},
      {"102 personalisation elsewhere", "card102", block(0x73, 0x72, 0, 0, 0xC3),
       reply_frame(kRange), true},
      {"1604 unknown variant", "card1604", counted(0x61, 0x73, 0x05, 0, 0, 2),
       reply_frame(kUnknown), true},
      {"1604 zone 1 at a zone 0 address", "card1604", counted(0x61, 0x73, 0, 1, 10, 1),
       reply_frame(kRange), true},
      {"1604 zone 5", "card1604", counted(0x61, 0x73, 0, 5, 1749, 1), reply_frame(kUnknown), true},
      {"1604 plain write on code 1", "card1604", block(0x60, 0x73, 0, 0, 21, {0x00}),
       reply_frame(kRange), true},
      {"1604 erase running into zone 1", "card1604", counted(0x76, 0x73, 0, 0, 26, 2),
       reply_frame(kRange), true},
      {"1604 code 2 at code 3's address", "card1604", block(0x64, 0x73, 0, 2, 1483, {0x16, 0x02}),
       reply_frame(kRange), true},
      {"1604C code with variant 0B", "card1604c", block(0x64, 0x73, 0x0B, 0, 10, {0x16, 0x00}),
       reply_frame(kUnknown), true},
      {"1604B erase code index 4", "card1604b", block(0x68, 0x73, 0x0B, 4, 1578, {0xE6, 0x04}),
       reply_frame(kUnknown), true},
      {"1604 personalisation at the 1604B's address", "card1604", block(0x73, 0x73, 0, 0, 0x7FC),
       reply_frame(kRange), true},
  };
  for (const Case& c : cases) {
    // A new card per row, so that a code accepted or an attempt spent in one row can't change the
    // answer of the next.
    Slot slot(c.card);
    EXPECT_EQ(slot.send(c.frame), c.reply) << c.what;
    EXPECT_EQ(slot.reader.violations(), c.violation ? 1u : 0u)
        << c.what << ": " << slot.reader.last_violation();
  }
}

// How a test unlocks a card and where it writes: per card, the frames that
// present the codes a write and an erase of `address` need, and a code the
// card writes (erase first, then its write command) and presents again.
struct Unlocked {
  // Has to match a catalogue name: it builds the `Slot`, and other tests find their row by it.
  const char* card;
  // The order matters to other tests: the first frame must present the code that personalisation
  // asks for, since `OnceWithTheCode` sends only that one.
  std::vector<Bytes> unlock;  // each answers 0
  // Plain function pointers are enough because the lambdas in the table capture nothing. Where a
  // card has zones, they work out the zone byte from the address, so a test passes only the
  // address.
  Bytes (*write)(size_t address, const Bytes& data);
  // The 4406 erases one byte per command and its builder ignores `count`, so shared tests must
  // erase byte by byte.
  Bytes (*erase)(size_t address, size_t count);
  size_t address;  // a byte of the data area, 0xFF on a new card
  // Where the code lies in memory, which need not be the address it is presented with: the 4404
  // keeps its code at 8 but takes it at address 0.
  size_t code_address;
  Bytes new_code;
  // Apart from `write` because the 101, 102 and 1604 cards write their codes with 0x66, while the
  // 4404 and 4406 use the plain 0x60.
  Bytes (*write_code)(size_t address, const Bytes& data);
  Bytes (*present_new_code)(const Bytes& code);
};

// The table is built on the first call and lives to the end of the program, so the tests may hold
// references to its rows.
const std::vector<Unlocked>& unlocked_cards() {
  // Zone 1 begins at 22 on the 102 and at 27 on the 1604 cards, hence the two comparisons in the
  // builders. Erase codes of the 1604 cards are sent with an index one below their number, so
  // erase code 1 goes with index 0. The 1604C takes its codes with variant 00 but its erase codes,
  // writes and erases with 0B, so its row mixes the two.
  static const std::vector<Unlocked> cards = {
      {"sle4404",
       {block(0x64, 0x7A, 0, 0, 0, {0x44, 0x04}),
        block(0x68, 0x7A, 0, 0, 0, {0xE4, 0x04, 0xE4, 0x04})},
       [](size_t a, const Bytes& d) { return block(0x60, 0x7A, 0, 0, a, d); },
       [](size_t a, size_t n) { return counted(0x76, 0x7A, 0, 0, a, n); },
       30,
       8,
       {0x12, 0x34},
       [](size_t a, const Bytes& d) { return block(0x60, 0x7A, 0, 0, a, d); },
       [](const Bytes& c) { return block(0x64, 0x7A, 0, 0, 0, c); }},
      {"sle4406",
       {block(0x64, 0x7B, 0, 0, 0, {0xFF, 0xFF, 0xFF})},
       [](size_t a, const Bytes& d) { return block(0x60, 0x7B, 0, 0, a, d); },
       [](size_t a, size_t) { return block(0x70, 0x7B, 0, 0, a); },
       8,
       10,
       {0x12, 0x34, 0x56},
       [](size_t a, const Bytes& d) { return block(0x60, 0x7B, 0, 0, a, d); },
       [](const Bytes& c) { return block(0x64, 0x7B, 0, 0, 0, c); }},
      {"card101",
       {block(0x64, 0x71, 0, 0, 0, {0x01, 0x01}),
        block(0x68, 0x71, 0, 0, 0, {0xE1, 0x01, 0xE1, 0x01})},
       [](size_t a, const Bytes& d) { return block(0x60, 0x71, 0, 0, a, d); },
       [](size_t a, size_t n) { return counted(0x76, 0x71, 0, 0, a, n); },
       100,
       10,
       {0x12, 0x34},
       [](size_t a, const Bytes& d) { return block(0x66, 0x71, 0, 0, a, d); },
       [](const Bytes& c) { return block(0x64, 0x71, 0, 0, 0, c); }},
      {"card102",
       {block(0x64, 0x72, 0, 0, 0x0A, {0x01, 0x02}),
        block(0x68, 0x72, 0, 1, 86, {0xE1, 0x02, 0xE1, 0x02, 0xE1, 0x02})},
       [](size_t a, const Bytes& d) { return block(0x60, 0x72, 0, a < 22 ? 0 : 1, a, d); },
       [](size_t a, size_t n) { return counted(0x76, 0x72, 0, a < 22 ? 0 : 1, a, n); },
       40,
       10,
       {0x12, 0x34},
       [](size_t a, const Bytes& d) { return block(0x66, 0x72, 0, 0, a, d); },
       [](const Bytes& c) { return block(0x64, 0x72, 0, 0, 0x0A, c); }},
      // Zone 1 needs code 1 and erase code 1; code 1 lives in zone 0, whose
      // writes need code 0.
      {"card1604",
       {block(0x64, 0x73, 0, 0, 10, {0x16, 0x00}), block(0x64, 0x73, 0, 1, 21, {0x16, 0x01}),
        block(0x68, 0x73, 0, 0, 24, {0xE6, 0x01})},
       [](size_t a, const Bytes& d) { return block(0x60, 0x73, 0, a < 27 ? 0 : 1, a, d); },
       [](size_t a, size_t n) { return counted(0x76, 0x73, 0, a < 27 ? 0 : 1, a, n); },
       100,
       21,
       {0x12, 0x34},
       [](size_t a, const Bytes& d) { return block(0x66, 0x73, 0, 0, a, d); },
       [](const Bytes& c) { return block(0x64, 0x73, 0, 1, 21, c); }},
      {"card1604b",
       {block(0x64, 0x73, 0x0B, 0, 10, {0x16, 0x00}), block(0x64, 0x73, 0x0B, 1, 21, {0x16, 0x01}),
        block(0x68, 0x73, 0x0B, 0, 24, {0xE6, 0x01})},
       [](size_t a, const Bytes& d) { return block(0x60, 0x73, 0x0B, a < 27 ? 0 : 1, a, d); },
       [](size_t a, size_t n) { return counted(0x76, 0x73, 0x0B, a < 27 ? 0 : 1, a, n); },
       100,
       21,
       {0x12, 0x34},
       [](size_t a, const Bytes& d) { return block(0x66, 0x73, 0x0B, 0, a, d); },
       [](const Bytes& c) { return block(0x64, 0x73, 0x0B, 1, 21, c); }},
      {"card1604c",
       {block(0x64, 0x73, 0, 0, 10, {0x16, 0x00}), block(0x64, 0x73, 0, 1, 21, {0x16, 0x01}),
        block(0x68, 0x73, 0x0B, 0, 24, {0xE6, 0x01})},
       [](size_t a, const Bytes& d) { return block(0x60, 0x73, 0x0B, a < 27 ? 0 : 1, a, d); },
       [](size_t a, size_t n) { return counted(0x76, 0x73, 0x0B, a < 27 ? 0 : 1, a, n); },
       100,
       21,
       {0x12, 0x34},
       [](size_t a, const Bytes& d) { return block(0x66, 0x73, 0x0B, 0, a, d); },
       [](const Bytes& c) { return block(0x64, 0x73, 0, 1, 21, c); }},
  };
  return cards;
}

TEST(SecurityCodeCardMemory, WritesClearBitsErasesSetThemAndCodesAreRewrittenByErasing) {
  for (const Unlocked& u : unlocked_cards()) {
    Slot slot(u.card);
    const size_t a = u.address;
    // Sent before the unlock frames, to show that the erase depends on them.
    EXPECT_EQ(slot.send(u.erase(a, 1)), reply_frame(kStatusCodeNeeded)) << u.card;
    for (const Bytes& frame : u.unlock) ASSERT_EQ(slot.status(frame), 0) << u.card;

    EXPECT_EQ(slot.send(u.write(a, {0xF0})), reply_frame(0)) << u.card;
    EXPECT_EQ(slot.card->memory(a, 1), Bytes{0xF0}) << u.card;
    // The byte holds 0xF0 by now, and 0xF0 AND 0x3C is 0x30: bits 2 and 3 are already clear and a
    // write can't set them.
    EXPECT_EQ(slot.send(u.write(a, {0x3C})), reply_frame(0)) << u.card;
    EXPECT_EQ(slot.card->memory(a, 1), Bytes{0x30}) << u.card << ": old AND data";
    EXPECT_EQ(slot.send(u.erase(a, 1)), reply_frame(0)) << u.card;
    EXPECT_EQ(slot.card->memory(a, 1), Bytes{0xFF}) << u.card;
    // The same data as before now arrives whole, because the erase has set the bits again.
    EXPECT_EQ(slot.send(u.write(a, {0x3C})), reply_frame(0)) << u.card;
    EXPECT_EQ(slot.card->memory(a, 1), Bytes{0x3C}) << u.card;

    // A new code written over the old one without an erase is the AND of
    // both; erased first, it is the new code.
    const size_t n = u.new_code.size();
    // Taken from the card itself, since a read command would show a hidden code as zeros.
    const Bytes old_code = slot.card->memory(u.code_address, n);
    ASSERT_EQ(slot.send(u.write_code(u.code_address, u.new_code)), reply_frame(0)) << u.card;
    Bytes anded(n);
    // On the 4404, 44 04 AND 12 34 gives 00 04, which is neither code. On the 4406 the old code is
    // FF FF FF, so the new one comes through unchanged even without an erase.
    for (size_t i = 0; i < n; ++i) anded[i] = old_code[i] & u.new_code[i];
    EXPECT_EQ(slot.card->memory(u.code_address, n), anded) << u.card;
    // One byte per command, as the 4406 can erase no other way. The codes presented earlier still
    // hold although the code bytes are changing under them.
    for (size_t i = 0; i < n; ++i)
      ASSERT_EQ(slot.send(u.erase(u.code_address + i, 1)), reply_frame(0)) << u.card;
    EXPECT_EQ(slot.card->memory(u.code_address, n), Bytes(n, 0xFF)) << u.card;
    ASSERT_EQ(slot.send(u.write_code(u.code_address, u.new_code)), reply_frame(0)) << u.card;
    // Power off drops the codes taken so far, so the next command is checked against the bytes now
    // in memory.
    slot.send(kPowerOff);
    EXPECT_EQ(slot.send(u.present_new_code(u.new_code)), reply_frame(0)) << u.card;
    EXPECT_EQ(slot.reader.violations(), 0u) << u.card << ": " << slot.reader.last_violation();
  }
}

// The 101 and 102 write their codes with 0x66; their plain write passes the
// code bytes by.
TEST(SecurityCodeCardMemory, PlainWritesPassTheCodeBytesBy) {
  for (const char* name : {"card101", "card102"}) {
    // The name is made a `std::string` because comparing two `const char*` would compare pointers.
    // It must be in the table, as the result is dereferenced at once.
    const Unlocked& u =
        *std::find_if(unlocked_cards().begin(), unlocked_cards().end(),
                      [&](const Unlocked& c) { return c.card == std::string(name); });
    Slot slot(name);
    for (const Bytes& frame : u.unlock) ASSERT_EQ(slot.status(frame), 0) << name;
    const Bytes code = slot.card->memory(10, 2);
    // Four zeros cover bytes 9 to 12, but only byte 9 takes them. The code at 10 and 11 stays, and
    // so does the attempt counter at 12, which would otherwise be emptied by a plain write.
    EXPECT_EQ(slot.send(u.write(9, {0x00, 0x00, 0x00, 0x00})), reply_frame(0)) << name;
    EXPECT_EQ(slot.card->memory(9, 4), (Bytes{0x00, code[0], code[1], 0xF0})) << name;
  }
}

// Every code and erase code: a wrong one costs an attempt and a right one
// gives it back (not for erase codes); the last wrong one locks it, and a
// locked code refuses the right one too, after power off and a new
// insertion as well. Codes without a counter never lock.
TEST(SecurityCodeCardCodes, WrongCodesLockForGood) {
  struct Case {
    const char* what;
    const char* card;
    Bytes (*present)(const Bytes& code);
    Bytes right;
    size_t attempts;  // 0: no counter
    bool refills;     // a right code gives the attempts back
    // The last byte of the counter, the one that empties last. The 4404's erase counter has 64
    // bits in the eight bytes 44 to 51, so 51 is given; the 102's for zone 2 has 128 bits in 160
    // to 175. Rows without a counter leave the test before this is used.
    size_t counter_address;
    uint8_t locked_counter;
  };
  // Three counter sizes appear: four attempts in the high half of a byte, eight in a whole byte,
  // and 64 or 128 over several bytes. Main codes refill, erase codes do not. The 102's key of zone
  // 1 and the 1604's code 3 have no counter at all.
  const Case cases[] = {
      {"4404 code",
       "sle4404",
       [](const Bytes& c) { return block(0x64, 0x7A, 0, 0, 0, c); },
       {0x44, 0x04},
       4,
       true,
       10,
       0x00},
      {"4404 erase code",
       "sle4404",
       [](const Bytes& c) { return block(0x68, 0x7A, 0, 0, 0, c); },
       {0xE4, 0x04, 0xE4, 0x04},
       64,
       false,
       51,
       0x00},
      {"4406 code",
       "sle4406",
       [](const Bytes& c) { return block(0x64, 0x7B, 0, 0, 0, c); },
       {0xFF, 0xFF, 0xFF},
       8,
       true,
       9,
       0x00},
      {"101 code",
       "card101",
       [](const Bytes& c) { return block(0x64, 0x71, 0, 0, 0, c); },
       {0x01, 0x01},
       4,
       true,
       12,
       0x00},
      {"101 erase code",
       "card101",
       [](const Bytes& c) { return block(0x68, 0x71, 0, 0, 0, c); },
       {0xE1, 0x01, 0xE1, 0x01},
       128,
       false,
       169,
       0x00},
      {"102 code",
       "card102",
       [](const Bytes& c) { return block(0x64, 0x72, 0, 0, 0x0A, c); },
       {0x01, 0x02},
       4,
       true,
       12,
       0x00},
      {"102 key of zone 1",
       "card102",
       [](const Bytes& c) { return block(0x68, 0x72, 0, 1, 86, c); },
       {0xE1, 0x02, 0xE1, 0x02, 0xE1, 0x02},
       0,
       false,
       0,
       0},
      {"102 key of zone 2",
       "card102",
       [](const Bytes& c) { return block(0x68, 0x72, 0, 2, 156, c); },
       {0xE2, 0x02, 0xE2, 0x02},
       128,
       false,
       175,
       0x00},
      {"1604 code 0",
       "card1604",
       [](const Bytes& c) { return block(0x64, 0x73, 0, 0, 10, c); },
       {0x16, 0x00},
       8,
       true,
       12,
       0x00},
      {"1604 code 1",
       "card1604",
       [](const Bytes& c) { return block(0x64, 0x73, 0, 1, 21, c); },
       {0x16, 0x01},
       8,
       true,
       23,
       0x00},
      {"1604 code 3",
       "card1604",
       [](const Bytes& c) { return block(0x64, 0x73, 0, 3, 1483, c); },
       {0x16, 0x03},
       0,
       true,
       0,
       0},
      {"1604 erase code 4",
       "card1604",
       [](const Bytes& c) { return block(0x68, 0x73, 0, 3, 1746, c); },
       {0xE6, 0x04},
       8,
       false,
       1748,
       0x00},
      {"1604B code 2",
       "card1604b",
       [](const Bytes& c) { return block(0x64, 0x73, 0x0B, 2, 539, c); },
       {0x16, 0x02},
       8,
       true,
       541,
       0x00},
      {"1604B erase code 2",
       "card1604b",
       [](const Bytes& c) { return block(0x68, 0x73, 0x0B, 1, 542, c); },
       {0xE6, 0x02},
       8,
       false,
       544,
       0x00},
      {"1604C code 0",
       "card1604c",
       [](const Bytes& c) { return block(0x64, 0x73, 0, 0, 10, c); },
       {0x16, 0x00},
       8,
       true,
       12,
       0x00},
      {"1604C erase code 2",
       "card1604c",
       [](const Bytes& c) { return block(0x68, 0x73, 0x0B, 1, 541, c); },
       {0xE6, 0x02},
       8,
       false,
       543,
       0x00},
  };
  for (const Case& c : cases) {
    Slot slot(c.card);
    Bytes wrong = c.right;
    // One bit is changed and the length kept, so the card compares the code and answers a
    // mismatch; a wrong length would be a broken command and raise the violation count.
    wrong.back() ^= 0x01;
    EXPECT_EQ(slot.status(c.present(wrong)), kStatusCodeMismatch) << c.what;
    EXPECT_EQ(slot.status(c.present(c.right)), 0) << c.what;
    // How many wrong codes are left after one wrong and one right. The 4404's code is back at 4,
    // its erase code stays at 63 of 64. The inner test keeps 0 attempts from wrapping round in the
    // unsigned subtraction.
    const size_t left = c.refills ? c.attempts : c.attempts - (c.attempts ? 1 : 0);
    if (c.attempts == 0) {
      // Far more tries than the small counters allow, and the right code must still be taken
      // afterwards.
      for (int i = 0; i < 40; ++i)
        ASSERT_EQ(slot.status(c.present(wrong)), kStatusCodeMismatch) << c.what;
      EXPECT_EQ(slot.status(c.present(c.right)), 0) << c.what << ": no counter, no lock";
      continue;
    }
    // Starts at 1 so that one attempt remains: with 4 left it sends three wrong codes, and the
    // fourth, sent below, is the one that answers locked.
    for (size_t i = 1; i < left; ++i)
      ASSERT_EQ(slot.status(c.present(wrong)), kStatusCodeMismatch) << c.what << " " << i;
    EXPECT_EQ(slot.status(c.present(wrong)), kStatusCardLocked) << c.what;
    EXPECT_EQ(slot.card->memory(c.counter_address, 1), Bytes{c.locked_counter}) << c.what;
    EXPECT_EQ(slot.status(c.present(c.right)), kStatusCardLocked) << c.what;
    slot.send(kPowerOff);
    EXPECT_EQ(slot.status(c.present(c.right)), kStatusCardLocked) << c.what << " after power off";
    // The same card object goes back in, so the lock has to be kept by the card and not by the
    // reader's session.
    slot.reader.remove_card();
    slot.reader.insert_card(slot.card);
    EXPECT_EQ(slot.status(c.present(c.right)), kStatusCardLocked) << c.what << " reinserted";
    EXPECT_EQ(slot.reader.violations(), 0u) << c.what << ": " << slot.reader.last_violation();
  }
}

// The fuse, on the cards that have one: v = 00 leaves it, FF burns it for
// good; burnt, it keeps the identification and issuer bytes from writes and
// erases (0x97), and nothing unburns it.
TEST(SecurityCodeCardFuse, BurntFuseStaysBurnt) {
  struct Case {
    const char* card;
    uint8_t channel, variant;
    // `guarded` must lie where the fuse protects and `free` outside it, clear of the code and its
    // counter, because the test writes zeros there.
    size_t guarded, free;  // a byte the fuse guards and one it does not
  };
  // The 4406 has no row because it refuses the fuse command as unknown. On the 101, 102 and 1604
  // cards byte 12 is the attempt counter, so their free byte is 13; the 4404 has its counter at 10
  // and can use 12.
  const Case cases[] = {
      {"sle4404", 0x7A, 0, 4, 12},      {"card101", 0x71, 0, 4, 13},
      {"card102", 0x72, 0, 4, 13},      {"card1604", 0x73, 0, 4, 13},
      {"card1604b", 0x73, 0x0B, 4, 13}, {"card1604c", 0x73, 0x0B, 4, 13},
  };
  for (const Case& c : cases) {
    const Unlocked& u =
        *std::find_if(unlocked_cards().begin(), unlocked_cards().end(),
                      [&](const Unlocked& x) { return x.card == std::string(c.card); });
    Slot slot(c.card);
    // The variant goes into the first selector byte, which only the 1604B and 1604C rows set to
    // 0B.
    const auto fuse = [&](uint8_t v) { return block(0x80, c.channel, c.variant, 0, 0, {v}); };
    // A failed assertion in here leaves only the lambda, not the test. It is used again after
    // power off, which forgets the codes.
    const auto present = [&] {
      for (const Bytes& frame : u.unlock) ASSERT_EQ(slot.status(frame), 0) << c.card;
    };
    present();
    EXPECT_EQ(slot.send(fuse(0x00)), reply_frame(0)) << c.card;
    EXPECT_FALSE(slot.card->fuse_burnt()) << c.card;
    // 0x7F is neither erased nor zero, so the check after the burn can tell whether a write of 00
    // or an erase got through.
    EXPECT_EQ(slot.send(u.write(c.guarded, {0x7F})), reply_frame(0)) << c.card;

    EXPECT_EQ(slot.send(fuse(0xFF)), reply_frame(0)) << c.card;
    EXPECT_EQ(slot.send(u.write(c.guarded, {0x00})), reply_frame(kStatusFuseBurnt)) << c.card;
    EXPECT_EQ(slot.send(u.erase(c.guarded, 1)), reply_frame(kStatusFuseBurnt)) << c.card;
    EXPECT_EQ(slot.card->memory(c.guarded, 1), Bytes{0x7F}) << c.card;
    // The codes are still good and the write still works here, so the refusals above come from the
    // fuse alone.
    EXPECT_EQ(slot.send(u.write(c.free, {0x00})), reply_frame(0)) << c.card;

    // Both values are still accepted on a burnt fuse, but 00 doesn't restore it, as the checks
    // after reinsertion show.
    EXPECT_EQ(slot.send(fuse(0x00)), reply_frame(0)) << c.card;
    EXPECT_EQ(slot.send(fuse(0xFF)), reply_frame(0)) << c.card;
    slot.send(kPowerOff);
    slot.reader.remove_card();
    slot.reader.insert_card(slot.card);
    // The codes are presented again so that the refused write below is due to the fuse and not to
    // a missing code.
    present();
    EXPECT_TRUE(slot.card->fuse_burnt()) << c.card;
    EXPECT_EQ(slot.send(u.write(c.guarded, {0x00})), reply_frame(kStatusFuseBurnt)) << c.card;
    EXPECT_EQ(slot.reader.violations(), 0u) << c.card << ": " << slot.reader.last_violation();
  }
}

TEST(SecurityCodeCardPersonalisation, OnceWithTheCode) {
  struct Case {
    const char* card;
    Bytes frame;
  };
  // The 4404 is personalised with 0x71, the others with 0x73. The 102 and the 1604 cards each want
  // a fixed address, and the 1604's 0x7F4 differs from the 0x7FC of its B and C variants.
  const Case cases[] = {
      {"sle4404", block(0x71, 0x7A, 0, 0, 0)},
      {"card101", block(0x73, 0x71, 0, 0, 0)},
      {"card102", block(0x73, 0x72, 0, 0, 0xC2)},
      {"card1604", block(0x73, 0x73, 0, 0, 0x7F4)},
      {"card1604b", block(0x73, 0x73, 0x0B, 0, 0x7FC)},
      {"card1604c", block(0x73, 0x73, 0x0B, 0, 0x7FC)},
  };
  for (const Case& c : cases) {
    const Unlocked& u =
        *std::find_if(unlocked_cards().begin(), unlocked_cards().end(),
                      [&](const Unlocked& x) { return x.card == std::string(c.card); });
    Slot slot(c.card);
    // A refused attempt must not use up the one personalisation, which still succeeds once the
    // code is in.
    EXPECT_EQ(slot.send(c.frame), reply_frame(kStatusCodeNeeded)) << c.card;
    // Only the first unlock frame is sent: the main code is enough, and no erase code is needed.
    ASSERT_EQ(slot.status(u.unlock.front()), 0) << c.card;
    EXPECT_EQ(slot.send(c.frame), reply_frame(0)) << c.card;
    EXPECT_TRUE(slot.card->personalised()) << c.card;
    EXPECT_EQ(slot.send(c.frame), reply_frame(kStatusPersonalised)) << c.card;
    slot.send(kPowerOff);
    // With the code presented again, the refusal can only come from the stored state, which has
    // outlived power off.
    ASSERT_EQ(slot.status(u.unlock.front()), 0) << c.card;
    EXPECT_EQ(slot.send(c.frame), reply_frame(kStatusPersonalised)) << c.card;
    EXPECT_EQ(slot.reader.violations(), 0u) << c.card << ": " << slot.reader.last_violation();
  }
}

// The codes of a zoned card guard their own zones: the 102's erase keys
// per zone (an erase of zone 1 may run on into zone 2 and then needs both),
// the 1604's code k and erase code k zone k.
TEST(SecurityCodeCardZones, EachCodeGuardsItsZone) {
  {
    Slot slot("card102");
    ASSERT_EQ(slot.status(block(0x64, 0x72, 0, 0, 0x0A, {0x01, 0x02})), 0);
    // Zone 2 begins at 92, so bytes 82 to 91 belong to zone 1 and 92 to 121 to zone 2.
    const Bytes across = counted(0x76, 0x72, 0, 1, 22 + 60, 40);            // 82-121
    EXPECT_EQ(slot.send(counted(0x76, 0x72, 0, 0, 0, 2)), reply_frame(0));  // zone 0: no key
    ASSERT_EQ(slot.status(block(0x68, 0x72, 0, 1, 86, {0xE1, 0x02, 0xE1, 0x02, 0xE1, 0x02})), 0);
    // One key of the two is not enough, even for the part of the range that lies in zone 1.
    EXPECT_EQ(slot.send(across), reply_frame(kStatusCodeNeeded));
    EXPECT_EQ(slot.card->memory(82, 1), Bytes{0xFF});
    // A new card is 0xFF here and an erase would leave no trace, so a zero is put in directly to
    // make the next erase visible.
    slot.card->set_memory(82, {0x00});
    ASSERT_EQ(slot.status(block(0x68, 0x72, 0, 2, 156, {0xE2, 0x02, 0xE2, 0x02})), 0);
    EXPECT_EQ(slot.send(across), reply_frame(0));
    EXPECT_EQ(slot.card->memory(82, 1), Bytes{0xFF});
    EXPECT_EQ(slot.reader.violations(), 0u) << slot.reader.last_violation();
  }
  {
    Slot slot("card1604");
    const Bytes zone2_write = block(0x60, 0x73, 0, 2, 1300, {0x00});
    // Code 1 is presented without code 0, as each code stands alone. It opens zone 1 but neither
    // zone 0 nor zone 2, as the next three writes show.
    ASSERT_EQ(slot.status(block(0x64, 0x73, 0, 1, 21, {0x16, 0x01})), 0);
    EXPECT_EQ(slot.send(block(0x60, 0x73, 0, 1, 100, {0x00})), reply_frame(0));
    EXPECT_EQ(slot.send(block(0x60, 0x73, 0, 0, 15, {0x00})), reply_frame(kStatusCodeNeeded));
    EXPECT_EQ(slot.send(zone2_write), reply_frame(kStatusCodeNeeded));
    ASSERT_EQ(slot.status(block(0x64, 0x73, 0, 2, 1222, {0x16, 0x02})), 0);
    EXPECT_EQ(slot.send(zone2_write), reply_frame(0));
    // Erasing zone 2 needs erase code 2 (index 1); erase code 1 opens zone 1.
    const Bytes zone2_erase = counted(0x76, 0x73, 0, 2, 1300, 1);
    // Index 0 means erase code 1. It lets the erase of zone 1 pass, while that of zone 2 is
    // refused although code 2 has been presented.
    ASSERT_EQ(slot.status(block(0x68, 0x73, 0, 0, 24, {0xE6, 0x01})), 0);
    EXPECT_EQ(slot.send(zone2_erase), reply_frame(kStatusCodeNeeded));
    EXPECT_EQ(slot.send(counted(0x76, 0x73, 0, 1, 100, 1)), reply_frame(0));
    ASSERT_EQ(slot.status(block(0x68, 0x73, 0, 1, 1224, {0xE6, 0x02})), 0);
    EXPECT_EQ(slot.send(zone2_erase), reply_frame(0));
    // The earlier write had put 00 here, so 0xFF shows that the erase took effect.
    EXPECT_EQ(slot.card->memory(1300, 1), Bytes{0xFF});
    // Power off forgets every code the zones took.
    slot.send(kPowerOff);
    // This same frame was accepted before power off, so only the forgotten code can make the
    // difference.
    EXPECT_EQ(slot.send(zone2_write), reply_frame(kStatusCodeNeeded));
    EXPECT_FALSE(slot.card->code_presented(2));
    EXPECT_EQ(slot.reader.violations(), 0u) << slot.reader.last_violation();
  }
}

// The generic card's fault hooks reach these cards too.
TEST(SecurityCodeCardFaults, DelayedAndWithheldReplies) {
  Slot slot("card1604b");
  const Bytes read = counted(0x61, 0x73, 0x0B, 0, 0, 2);
  // The count is spent by the next answer, an empty frame. If it were not, the delayed read after
  // it would come back empty as well.
  slot.card->withhold_replies(1);
  EXPECT_TRUE(slot.reader.answer_frame(read).frame.empty());
  slot.card->delay_replies(1, 250);
  // `answer_frame` is used here because it gives the delay beside the frame, while `process_frame`
  // gives only the bytes. A delayed reply carries the same data as a prompt one.
  const Answer late = slot.reader.answer_frame(read);
  EXPECT_EQ(late.frame, reply_frame(0, {0x72, 0x55}));
  EXPECT_EQ(late.first_byte_delay_ms, 250u);
}

}  // namespace
}  // namespace corvil_sim
