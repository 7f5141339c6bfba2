// The 1608 secure memory card in the simulated reader: the argument checks
// before any traffic, the frames of the zone-spanning reads and writes and
// of every fixed-size command, codes and their attempt counters, the
// access registers, the authentication handshake against the card model,
// the card check, and callers' buffers with guard bytes.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "code_card_support.h"
#include "corvil_sim/cards/card_registry.h"
#include "corvil_sim/cards/secure_memory_card.h"
#include "simulated_reader.h"

namespace corvil_test {
namespace {

// Checks the 1608 calls against a model card by comparing return codes, the frames the simulated
// reader received, and the bytes on the card or in the caller's buffer. Small builders produce the
// expected frames; the fixture puts the model, wrapped in a scriptable card, into the reader.
// Tests inspect or alter the model through card_ and force refusals through scripted_. Presented
// codes, attempt counters and cipher registers carry over from one call to the next, so the order
// of steps and of table rows matters. A status such as 0x94 from the reader comes back as -0x94.
constexpr uint8_t kChannel = 0x74;
using corvil_sim::SecureMemoryCard;

// The 0x00 in the third place selects user memory and the fourth names the zone. Address and count
// belong to one zone, so a transfer that crosses a zone end needs one such frame per zone.
Bytes user_read(int zone, int address, int count) {
  return counted_frame(0x61, kChannel, 0x00, static_cast<uint8_t>(zone), address, count);
}
// Takes no count: the data fixes the length, so the expected pieces must be cut to size before
// they are passed in.
Bytes user_write(int zone, int address, const Bytes& data) {
  return block_frame(0x60, kChannel, 0x00, static_cast<uint8_t>(zone), address, data);
}
// Same command code as user_read; the 0x01 in the third place selects configuration memory
// instead, and the zone place stays 0.
Bytes config_read(int address, int count) {
  return counted_frame(0x61, kChannel, 0x01, 0x00, address, count);
}
// Also the expected frame for code and access register writes, because both sit at configuration
// addresses: the register of zone 6 is at 0x10 + 6 = 0x16.
Bytes config_write(int address, const Bytes& data) {
  return block_frame(0x60, kChannel, 0x01, 0x00, address, data);
}
// For commands that name no zone or address: those places are 0, and what the command needs, such
// as the counter address ahead of a code, goes into the tail.
Bytes plain(uint8_t code, const Bytes& tail) {
  return block_frame(code, kChannel, 0, 0, 0, tail);
}
// The first argument is taken by value, so a named value such as q0 is unchanged and can be joined
// again later.
Bytes cat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The codes of a new model card.
const Bytes kMaster = {0x16, 0x08, 0x07};
// The last byte is the set number: set 5 has 16 08 05, and set 7's write code equals kMaster.
Bytes write_code(int set) {
  return {0x16, 0x08, static_cast<uint8_t>(set)};
}
// The top bit of the last byte tells a read code from the write code of its set: 16 08 85 against
// 16 08 05 for set 5.
Bytes read_code(int set) {
  return {0x16, 0x08, static_cast<uint8_t>(0x80 | set)};
}

// Gives each test a new card, so attempt counters are full and no code is presented at the start.
// The base SetUp runs first, because the card is then put into the reader that it provides.
class Card1608 : public SimulatedReader {
 protected:
  void SetUp() override {
    SimulatedReader::SetUp();
    card_ = std::make_shared<SecureMemoryCard>();
    // The wrapper and card_ share one card state: commands pass through the wrapper, where they
    // can be refused, and their effect is read from card_.
    scripted_ = std::make_shared<ScriptedCard>(card_);
    reader_.insert_card(scripted_);
  }
  // Presents set 7's write code, which access register writes depend on, and drops its frame so
  // that a test's expected list begins with its own traffic. A failed ASSERT returns from this
  // helper, not from the calling test.
  void open_master() {
    ASSERT_EQ(csc_1608(handle_, 7, 3, 0, kMaster.data()), 0);
    reader_.clear_received_frames();
  }
  std::shared_ptr<SecureMemoryCard> card_;
  std::shared_ptr<ScriptedCard> scripted_;
};

// In these rows -143 answers a bad count or length and -144 a bad zone, set or address, or a span
// past the end of the memory.
TEST_F(Card1608, RefusesArgumentsBeforeAnyTraffic) {
  GuardedBuffer out(300);
  // Input and output can share one buffer, since no call here may get as far as using it.
  const unsigned char* in = out.data();
  unsigned char* o = out.data();
  // Rows with two bad arguments pin the order of the checks. csc_1608 looks at the length before
  // the set, so set 8 with length 2 gives -143; wsc_1608 looks at the set first and gives -144 for
  // the same pair.
  struct Case {
    const char* call;
    std::function<int16_t(int32_t)> run;
    int16_t result;
  };
  // Zones 0 to 7 have 256 bytes and zone 8 has 128, 2176 in a row, so a read of 177 from 2000 ends
  // one byte too far. Writes starting below zone 8 must end by 2048: zone 7 at 200 with 100 bytes
  // would reach 1792 + 300 = 2092, although the same span is a valid read. Zone 0 at address 256
  // is inside the total range but has 256 - 256 = 0 bytes left in its zone, hence -143.
  const Case cases[] = {
      {"srd count 0", [&](int32_t h) { return srd_1608(h, 0, 0, 0, o); }, -143},
      {"srd zone 9", [&](int32_t h) { return srd_1608(h, 9, 0, 1, o); }, -144},
      {"srd zone -1", [&](int32_t h) { return srd_1608(h, -1, 0, 1, o); }, -144},
      {"srd address -1", [&](int32_t h) { return srd_1608(h, 1, -1, 2, o); }, -144},
      {"srd zone 8 129", [&](int32_t h) { return srd_1608(h, 8, 0, 129, o); }, -144},
      {"srd zone 0 to 2177", [&](int32_t h) { return srd_1608(h, 0, 2000, 177, o); }, -144},
      {"srd count before zone", [&](int32_t h) { return srd_1608(h, 9, 0, 0, o); }, -143},
      {"srd zone 0 address 256", [&](int32_t h) { return srd_1608(h, 0, 256, 1, o); }, -143},
      {"swr zone 7 200 100", [&](int32_t h) { return swr_1608(h, 7, 200, 100, in); }, -144},
      {"swr zone 8 0 129", [&](int32_t h) { return swr_1608(h, 8, 0, 129, in); }, -144},
      {"swr zone 0 to 2049", [&](int32_t h) { return swr_1608(h, 0, 1, 2048, in); }, -144},
      {"swr count -1", [&](int32_t h) { return swr_1608(h, 3, 0, -1, in); }, -143},
      {"reset length 3", [&](int32_t h) { return reset_1608(h, 3, o); }, -143},
      {"auth length 15", [&](int32_t h) { return init_auth_1608(h, 15, in); }, -143},
      {"csc set 8 length 3", [&](int32_t h) { return csc_1608(h, 8, 3, 0, in); }, -144},
      {"csc set 8 length 2", [&](int32_t h) { return csc_1608(h, 8, 2, 0, in); }, -143},
      {"csc set -1", [&](int32_t h) { return csc_1608(h, -1, 3, 1, in); }, -144},
      {"wsc set 8 length 2", [&](int32_t h) { return wsc_1608(h, 8, 2, 0, in); }, -144},
      {"wsc length 4", [&](int32_t h) { return wsc_1608(h, 0, 4, 0, in); }, -143},
      {"rsc set -1 length 2", [&](int32_t h) { return rsc_1608(h, -1, 2, 0, o); }, -144},
      {"rsc length 2", [&](int32_t h) { return rsc_1608(h, 7, 2, 1, o); }, -143},
      {"rsct set 8", [&](int32_t h) { return rsct_1608(h, 8, 1, 0, o); }, -144},
      {"rsct length 3", [&](int32_t h) { return rsct_1608(h, 0, 3, 0, o); }, -143},
      {"rac zone 8", [&](int32_t h) { return rac_1608(h, 8, 1, o); }, -144},
      {"rac length 0", [&](int32_t h) { return rac_1608(h, 0, 0, o); }, -143},
      {"wac zone -1 length 2", [&](int32_t h) { return wac_1608(h, -1, 2, in); }, -144},
      {"wac length 2", [&](int32_t h) { return wac_1608(h, 7, 2, in); }, -143},
      {"srfus length 4", [&](int32_t h) { return srfus_1608(h, 4, o); }, -143},
      {"srdconfig count 256", [&](int32_t h) { return srdconfig_1608(h, 0, 256, o); }, -143},
      {"srdconfig count -1", [&](int32_t h) { return srdconfig_1608(h, 0, -1, o); }, -143},
      {"srdconfig address -1", [&](int32_t h) { return srdconfig_1608(h, -1, 1, o); }, -144},
      {"swrconfig count 256", [&](int32_t h) { return swrconfig_1608(h, 0, 256, in); }, -143},
  };
  // Taken before the calls, so that the comparison after the loop notices a refused call that
  // cleared or filled the buffer.
  const Bytes before = out.contents();
  for (const Case& c : cases) {
    EXPECT_EQ(c.run(handle_), c.result) << c.call;
    // Taking the frames also empties the list, so a stray frame is charged to the row that sent
    // it.
    EXPECT_TRUE(reader_.take_received_frames().empty()) << c.call;
  }
  EXPECT_EQ(out.contents(), before);
  EXPECT_TRUE(out.guards_intact());
}

// A read is cut at each zone end and then into pieces of at most 144 bytes. 300 bytes from zone 0,
// address 250, become 6 up to the zone end, 144 + 112 for zone 1 and 38 in zone 2.
TEST_F(Card1608, ReadsRunOnIntoTheNextZonesInPiecesOf144) {
  struct Case {
    int zone, address, count;
    std::vector<std::array<int, 3>> frames;  // zone, address, count
  };
  const Case cases[] = {
      {7, 200, 100, {{7, 200, 56}, {8, 0, 44}}},
      {0, 0, 300, {{0, 0, 144}, {0, 144, 112}, {1, 0, 44}}},
      {8, 0, 128, {{8, 0, 128}}},
      {0, 255, 1, {{0, 255, 1}}},
      {0, 250, 300, {{0, 250, 6}, {1, 0, 144}, {1, 144, 112}, {2, 0, 38}}},
      {3, 100, 156, {{3, 100, 144}, {3, 244, 12}}},
      {6, 0, 640, {{6, 0, 144}, {6, 144, 112}, {7, 0, 144}, {7, 144, 112}, {8, 0, 128}}},
  };
  // One pattern laid over the whole memory lets the expected data of a read across zones be a
  // single slice starting at 256 * zone + address.
  const Bytes memory = pattern(2176, 3);
  for (int z = 0; z <= 8; ++z) {
    card_->set_user(static_cast<size_t>(z), 0,
                    slice(memory, static_cast<size_t>(256 * z), z == 8 ? 128 : 256));
  }
  for (const Case& c : cases) {
    // Exactly as large as the read, so a piece copied to a wrong offset shows in the contents or
    // in the guards.
    GuardedBuffer out(static_cast<size_t>(c.count));
    ASSERT_EQ(srd_1608(handle_, static_cast<int16_t>(c.zone), static_cast<int16_t>(c.address),
                       static_cast<int16_t>(c.count), out.data()),
              0)
        << c.zone << "/" << c.address;
    std::vector<Bytes> expected;
    for (const auto& f : c.frames) expected.push_back(user_read(f[0], f[1], f[2]));
    EXPECT_EQ(reader_.take_received_frames(), expected) << c.zone << "/" << c.address;
    EXPECT_EQ(out.contents(), slice(memory, static_cast<size_t>(256 * c.zone + c.address),
                                    static_cast<size_t>(c.count)));
    EXPECT_TRUE(out.guards_intact());
  }
}

// The rows end exactly at the limits: 312 bytes from zone 6, address 200, are 56 + 144 + 112 and
// fill zone 7 to its last byte, and 28 bytes from address 100 finish zone 8.
TEST_F(Card1608, WritesRunOnUpToZone7AndLandOnTheCard) {
  open_master();
  struct Case {
    int zone, address, count;
    std::vector<std::array<int, 3>> frames;
  };
  const Case cases[] = {
      {6, 200, 312, {{6, 200, 56}, {7, 0, 144}, {7, 144, 112}}},
      {0, 0, 300, {{0, 0, 144}, {0, 144, 112}, {1, 0, 44}}},
      {8, 100, 28, {{8, 100, 28}}},
  };
  uint8_t seed = 1;
  for (const Case& c : cases) {
    // A new seed for each row, so that data from an earlier row cannot pass for this one's.
    const Bytes data = pattern(static_cast<size_t>(c.count), seed++);
    ASSERT_EQ(swr_1608(handle_, static_cast<int16_t>(c.zone), static_cast<int16_t>(c.address),
                       static_cast<int16_t>(c.count), data.data()),
              0);
    std::vector<Bytes> expected;
    size_t at = 0;
    // Walks through the data by the frame lengths: in the first row the three frames carry bytes
    // 0-55, 56-199 and 200-311.
    for (const auto& f : c.frames) {
      expected.push_back(user_write(f[0], f[1], slice(data, at, static_cast<size_t>(f[2]))));
      at += static_cast<size_t>(f[2]);
    }
    EXPECT_EQ(reader_.take_received_frames(), expected);
    // Asks the model for the whole span at once, across zone ends, which shows that the pieces
    // join without a gap.
    EXPECT_EQ(card_->user(static_cast<size_t>(c.zone), static_cast<size_t>(c.address),
                          static_cast<size_t>(c.count)),
              data);
  }
}

TEST_F(Card1608, AFailingFrameEndsTheTransferAndKeepsWhatCameBefore) {
  card_->set_user(0, 0, pattern(256, 9));
  GuardedBuffer out(300, 0x5A);
  // One status for each coming frame: the first passes, the second is refused. The read would need
  // 144 + 112 + 44 bytes, so the two frames counted below show that the third is never sent.
  scripted_->refuse_in_turn({0, 0x94});
  EXPECT_EQ(srd_1608(handle_, 0, 0, 300, out.data()), -0x94);
  EXPECT_EQ(reader_.take_received_frames().size(), 2u);
  const Bytes got = out.contents();
  EXPECT_EQ(slice(got, 0, 144), slice(pattern(256, 9), 0, 144));
  // From byte 144 on the fill must be intact: the refused piece puts nothing into the buffer.
  EXPECT_EQ(slice(got, 144, 156), Bytes(156, 0x5A));
  EXPECT_TRUE(out.guards_intact());

  // A write: the frames before the refusal are on the card.
  open_master();
  const Bytes data = pattern(300, 4);
  // Set after open_master, whose own frame would otherwise use up the first 0. The pieces are 144
  // and 112 in zone 5 and 44 in zone 6, and the last is the one refused.
  scripted_->refuse_in_turn({0, 0, 0x91});
  EXPECT_EQ(swr_1608(handle_, 5, 0, 300, data.data()), -0x91);
  EXPECT_EQ(card_->user(5, 0, 256), slice(data, 0, 256));
  EXPECT_EQ(card_->user(6, 0, 44), Bytes(44, 0xFF));
  // An empty zone part after a transferred one: what was read stays.
  GuardedBuffer rest(4);
  // Zone 0 has no bytes left at address 256; the call ends there and does not move on to zone 1.
  EXPECT_EQ(srd_1608(handle_, 0, 256, 4, rest.data()), -143);
  EXPECT_TRUE(rest.guards_intact());
}

// The rows share one card and run in order. The code written to set 2 is read back by the next
// row, register 0x16 is read after its write, and the miss on set 3's read code leaves the 0xFE
// found in its counter later. Moving a row can break others.
TEST_F(Card1608, FixedSizeCommandsSendTheirFrames) {
  open_master();
  GuardedBuffer out(8);
  const Bytes code = {0xC1, 0xC2, 0xC3};
  const Bytes auth = pattern(16, 0x30);
  struct Case {
    const char* call;
    std::function<int16_t()> run;
    Bytes frame;
    int16_t result;
    Bytes data;  // what out holds after it (empty: not looked at)
  };
  // The counter of set s is at 0x40 + 8 * s, 4 higher for the read code, and the code follows one
  // byte after it: set 2's read code is at 0x50 + 4 + 1 = 0x55. The csc tail holds the counter
  // address, then the set with 8 added for the read code, so set 3 gives 58 03 or 5C 0B. In rsc
  // and rsct the selectors 5, 1 and -1 all mean the read code.
  const Case cases[] = {
      {"csc set 3 write code",
       [&] { return csc_1608(handle_, 3, 3, 0, write_code(3).data()); },
       plain(0x64, cat({0x58, 0x03}, write_code(3))),
       0,
       {}},
      {"csc set 3 read code",
       [&] { return csc_1608(handle_, 3, 3, 1, code.data()); },
       plain(0x64, cat({0x5C, 0x0B}, code)),
       -0x92,
       {}},
      {"csc set 0 selector 0x100",
       [&] { return csc_1608(handle_, 0, 3, 0x100, code.data()); },
       plain(0x64, cat({0x40, 0x08}, code)),
       -0x82,
       {}},
      {"wsc set 2 read code",
       [&] { return wsc_1608(handle_, 2, 3, 1, code.data()); },
       config_write(0x55, code),
       0,
       {}},
      {"rsc set 2 read code", [&] { return rsc_1608(handle_, 2, 3, 5, out.data()); },
       config_read(0x55, 3), 0, code},
      {"rsc set 6 write code", [&] { return rsc_1608(handle_, 6, 3, 0, out.data()); },
       config_read(0x71, 3), 0, write_code(6)},
      {"rsct set 4 read code",
       [&] { return rsct_1608(handle_, 4, 1, 1, out.data()); },
       config_read(0x64, 1),
       0,
       {0xFF}},
      {"rsct set 3 read code",
       [&] { return rsct_1608(handle_, 3, 1, -1, out.data()); },
       config_read(0x5C, 1),
       0,
       {0xFE}},
      {"wac zone 6",
       [&] { return wac_1608(handle_, 6, 1, code.data()); },
       config_write(0x16, {0xC1}),
       0,
       {}},
      {"rac zone 6",
       [&] { return rac_1608(handle_, 6, 1, out.data()); },
       config_read(0x16, 1),
       0,
       {0xC1}},
      {"srfus",
       [&] { return srfus_1608(handle_, 1, out.data()); },
       config_read(0x80, 1),
       0,
       {0xFF}},
      {"srdconfig",
       [&] { return srdconfig_1608(handle_, 0x28, 8, out.data()); },
       config_read(0x28, 8),
       0,
       {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88}},
      {"srdconfig of nothing",
       [&] { return srdconfig_1608(handle_, 0x28, 0, nullptr); },
       config_read(0x28, 0),
       0,
       {}},
      {"swrconfig",
       [&] { return swrconfig_1608(handle_, 0xF0, 3, code.data()); },
       config_write(0xF0, code),
       0,
       {}},
      {"swrconfig past 0xFF",
       [&] { return swrconfig_1608(handle_, 0x100, 1, code.data()); },
       config_write(0x100, {0xC1}),
       -0x91,
       {}},
      {"init_auth",
       [&] { return init_auth_1608(handle_, 16, auth.data()); },
       plain(0x6D, auth),
       -0x92,
       {}},
      {"psnl", [&] { return psnl_1608(handle_); }, plain(0x71, {}), 0, {}},
      // Last: the reset ends the master code's presentation.
      {"reset",
       [&] { return reset_1608(handle_, 4, out.data()); },
       plain(0x63, {0x00, 0x04}),
       0,
       {0x2C, 0xAA, 0x55, 0xA0}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.run(), c.result) << c.call;
    // One frame per call, including the calls the card refuses and the configuration read of 0
    // bytes.
    EXPECT_EQ(reader_.take_received_frames(), std::vector<Bytes>{c.frame}) << c.call;
    // Compares just the leading bytes, because out is shared and keeps older bytes behind a
    // shorter answer.
    if (!c.data.empty()) EXPECT_EQ(slice(out.contents(), 0, c.data.size()), c.data) << c.call;
    EXPECT_TRUE(out.guards_intact()) << c.call;
  }
  // The reset ran after psnl_1608, so this also shows that a reset does not undo the fuse.
  EXPECT_TRUE(card_->fuse_burnt());
  // The selector 0x100 gives a counter address that is not the read code's:
  // the card counts it.
  expected_violations_ = 1;
}

// Each miss clears the lowest remaining 1 bit of the counter: 0xFF becomes 0xFE, then 0xFC, down
// to 0x80 after seven. The eighth clears the last bit, and the status changes from -0x92 to -0x93.
TEST_F(Card1608, WrongCodesLockTheSetAcrossPowerOff) {
  // 0x44 matches neither the 0x04 of set 4's write code nor the 0x84 of its read code, so it
  // serves as the wrong value for both.
  const Bytes wrong = {0x16, 0x08, 0x44};
  GuardedBuffer counter(1);
  const uint8_t left[] = {0xFE, 0xFC, 0xF8, 0xF0, 0xE0, 0xC0, 0x80};
  for (uint8_t expected : left) {
    EXPECT_EQ(csc_1608(handle_, 4, 3, 0, wrong.data()), -0x92);
    ASSERT_EQ(rsct_1608(handle_, 4, 1, 0, counter.data()), 0);
    EXPECT_EQ(counter.contents(), Bytes{expected});
  }
  EXPECT_EQ(csc_1608(handle_, 4, 3, 0, wrong.data()), -0x93);
  // With no attempts left the right code is refused too, before and after the power cycle.
  EXPECT_EQ(csc_1608(handle_, 4, 3, 0, write_code(4).data()), -0x93);
  ASSERT_EQ(turn_off(handle_), 0);
  ASSERT_EQ(turn_on(handle_), 0);
  EXPECT_EQ(csc_1608(handle_, 4, 3, 0, write_code(4).data()), -0x93);
  ASSERT_EQ(rsct_1608(handle_, 4, 1, 0, counter.data()), 0);
  EXPECT_EQ(counter.contents(), Bytes{0x00});
  // The read code of that set and the other sets keep their attempts; a
  // right code fills its counter again.
  EXPECT_EQ(csc_1608(handle_, 4, 3, 1, wrong.data()), -0x92);
  EXPECT_EQ(csc_1608(handle_, 4, 3, 1, read_code(4).data()), 0);
  ASSERT_EQ(rsct_1608(handle_, 4, 1, 1, counter.data()), 0);
  EXPECT_EQ(counter.contents(), Bytes{0xFF});
  EXPECT_EQ(csc_1608(handle_, 5, 3, 0, write_code(5).data()), 0);
  EXPECT_TRUE(counter.guards_intact());
}

TEST_F(Card1608, AccessRegistersGateTheZones) {
  GuardedBuffer out(4);
  const Bytes data = {1, 2, 3, 4};
  // The registers are written once the master code is presented: zone 2
  // then takes writes with set 5's write code, reads with its read code.
  EXPECT_EQ(wac_1608(handle_, 2, 1, Bytes{0xE5}.data()), -0x94);
  open_master();
  ASSERT_EQ(wac_1608(handle_, 2, 1, Bytes{0xE5}.data()), 0);
  ASSERT_EQ(rac_1608(handle_, 2, 1, out.data()), 0);
  EXPECT_EQ(out.contents()[0], 0xE5);
  // The master code opened the register, not the zone. Set 5's read code then opens reading alone,
  // and writing needs its write code as well.
  EXPECT_EQ(srd_1608(handle_, 2, 0, 4, out.data()), -0x94);
  EXPECT_EQ(swr_1608(handle_, 2, 0, 4, data.data()), -0x94);
  ASSERT_EQ(csc_1608(handle_, 5, 3, 1, read_code(5).data()), 0);
  EXPECT_EQ(srd_1608(handle_, 2, 0, 4, out.data()), 0);
  EXPECT_EQ(swr_1608(handle_, 2, 0, 4, data.data()), -0x94);
  ASSERT_EQ(csc_1608(handle_, 5, 3, 0, write_code(5).data()), 0);
  EXPECT_EQ(swr_1608(handle_, 2, 0, 4, data.data()), 0);
  EXPECT_EQ(card_->user(2, 0, 4), data);
  // A read running on from open zone 1 stops at the closed zone 2, with
  // zone 1's bytes in place.
  ASSERT_EQ(turn_off(handle_), 0);
  // Power off dropped the codes, so zone 2 is closed again. The buffer starts at 0x00 because zone
  // 1 holds 0xFF, which makes copied and untouched bytes differ.
  GuardedBuffer across(260, 0x00);
  EXPECT_EQ(srd_1608(handle_, 1, 0, 260, across.data()), -0x94);
  EXPECT_EQ(slice(across.contents(), 0, 256), Bytes(256, 0xFF));
  EXPECT_EQ(slice(across.contents(), 256, 4), Bytes(4, 0x00));
  EXPECT_TRUE(across.guards_intact() && out.guards_intact());
}

// The host's side of the handshake: read the card's cryptogram, run the
// cipher with it, the host's random value and the shared secret, send the
// random value and the first output, and see the second output come back
// as the card's new cryptogram.
TEST_F(Card1608, AuthenticationHandshakeAgainstTheCard) {
  const Bytes seed = card_->config(SecureMemoryCard::kSeed, 8);
  // Zone 4 wants the card authenticated for reads and writes.
  card_->set_config(0x14, {0xDC});
  GuardedBuffer zone(16);
  // Refused because of the value just put at 0x14, which is 0x10 + 4, the access register of zone
  // 4.
  EXPECT_EQ(srd_1608(handle_, 4, 0, 16, zone.data()), -0x94);

  const Bytes q0 = {0x5E, 0xED, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06};
  // Reads the cryptogram afresh on each run, since a successful run replaces it. Uses EXPECT
  // throughout, as ASSERT does not compile in a lambda that returns a value. The second output is
  // returned so that the caller can compare it with the card's next cryptogram.
  auto handshake = [&](const Bytes& secret) {
    GuardedBuffer cryptogram(8), out1(8), out2(8);
    EXPECT_EQ(srdconfig_1608(handle_, SecureMemoryCard::kCryptogram, 8, cryptogram.data()), 0);
    EXPECT_EQ(SetInit(cryptogram.data(), q0.data(), secret.data()), 0);
    EXPECT_EQ(Authenticate(out1.data(), out2.data()), 0);
    const Bytes value = cat(q0, out1.contents());
    const int16_t result = init_auth_1608(handle_, 16, value.data());
    EXPECT_TRUE(cryptogram.guards_intact() && out1.guards_intact() && out2.guards_intact());
    return std::make_pair(result, out2.contents());
  };

  Bytes wrong_seed = seed;
  // A single flipped bit in the secret has to be enough for the card to refuse.
  wrong_seed[3] ^= 0x10;
  EXPECT_EQ(handshake(wrong_seed).first, -0x92);
  EXPECT_FALSE(card_->authenticated());
  EXPECT_EQ(card_->config(SecureMemoryCard::kAuthCounter, 1), Bytes{0xFE});

  const auto [result, next] = handshake(seed);
  ASSERT_EQ(result, 0);
  EXPECT_TRUE(card_->authenticated());
  GuardedBuffer now(8);
  ASSERT_EQ(srdconfig_1608(handle_, SecureMemoryCard::kCryptogram, 8, now.data()), 0);
  EXPECT_EQ(now.contents(), next);
  EXPECT_EQ(card_->config(SecureMemoryCard::kAuthCounter, 1), Bytes{0xFF});
  EXPECT_EQ(srd_1608(handle_, 4, 0, 16, zone.data()), 0);

  // Registers left advanced by that Authenticate give a value the card
  // refuses: the host must SetInit for every handshake.
  GuardedBuffer out1(8), out2(8);
  // Goes on from the registers that the last handshake left, with no SetInit in between.
  Authenticate(out1.data(), out2.data());
  const Bytes stale = cat(q0, out1.contents());
  EXPECT_EQ(init_auth_1608(handle_, 16, stale.data()), -0x92);
  // The refused attempt also ends the authentication gained before it.
  EXPECT_FALSE(card_->authenticated());
  // A fresh one works again, from the renewed cryptogram.
  EXPECT_EQ(handshake(seed).first, 0);
}

TEST_F(Card1608, CardCheckByTheAnswerToReset) {
  EXPECT_EQ(chk_1608(handle_), 0);
  EXPECT_EQ(reader_.take_received_frames(), std::vector<Bytes>{plain(0x63, {0x00, 0x04})});
  card_->set_config(3, {0xA1});
  // Configuration byte 3 supplies the last byte of the answer to reset, 0xA0 on a new card, so
  // changing it makes the answer a foreign one.
  EXPECT_EQ(chk_1608(handle_), -133);
  scripted_->refuse(0x63, 0x91);
  EXPECT_EQ(chk_1608(handle_), -133);
  GuardedBuffer answer(4);
  // reset_1608 passes the reader's status on, whereas chk_1608 answers -133.
  EXPECT_EQ(reset_1608(handle_, 4, answer.data()), -0x91);
  scripted_->clear();
  // Another card in the slot: the reader has nothing on channel 0x74.
  reader_.insert_card(corvil_sim::make_card("sle4442"));
  EXPECT_EQ(chk_1608(handle_), -133);
  EXPECT_EQ(reset_1608(handle_, 4, answer.data()), -0x89);
  EXPECT_TRUE(answer.guards_intact());
}

TEST_F(Card1608, ShortRepliesAreDamagedExchanges) {
  GuardedBuffer out(150, 0x5A);
  reader_.inject({.truncated_replies = 1});
  // Only the sign is checked, so no exact code is fixed for a cut-off reply.
  EXPECT_LT(srd_1608(handle_, 0, 0, 150, out.data()), 0);
  EXPECT_EQ(out.contents(), Bytes(150, 0x5A));
  // A reply with fewer data bytes than asked (its BCC right): nothing of it.
  scripted_->acknowledge_only(0x61);
  // The reply reports success but brings no data, so the call has to compare the length received
  // with the 8 bytes asked for as well as look at the status.
  EXPECT_EQ(srdconfig_1608(handle_, 0, 8, out.data()), -138);
  EXPECT_EQ(srfus_1608(handle_, 1, out.data()), -138);
  scripted_->acknowledge_only(0x63);
  EXPECT_EQ(chk_1608(handle_), -133);
  // The fill is intact after all three failed reads into this buffer.
  EXPECT_EQ(out.contents(), Bytes(150, 0x5A));
  EXPECT_TRUE(out.guards_intact());
}

}  // namespace
}  // namespace corvil_test
