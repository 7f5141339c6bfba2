// AT24C01A..AT24C64 cards in the simulated reader: limits and their codes,
// pieces on the wire, and every type check against every card size (cards
// fold addresses modulo their size), leaving the card as it was.
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <map>
#include <set>
#include <string>

#include "corvil_sim/cards/card_registry.h"
#include "failing_card.h"
#include "simulated_reader.h"

namespace corvil_test {
namespace {

using Transfer = int16_t (*)(int32_t, int16_t, int16_t, unsigned char*);
using Write = int16_t (*)(int32_t, int16_t, int16_t, const unsigned char*);
using Check = int16_t (*)(int32_t);

// One row ties a card size to its three exports. The name is also the key for make_card and for
// the table of accepted cards, so its spelling must match in all of them.
struct Type {
  const char* name;
  int16_t capacity;
  Transfer read;
  Write write;
  Check check;
};

// Capacities double from row to row. The tests that loop over this table use it both for the
// functions under test and for the cards to insert.
const Type kTypes[] = {
    {"at24c01a", 128, srd_24c01a, swr_24c01a, chk_24c01a},
    {"at24c02", 256, srd_24c02, swr_24c02, chk_24c02},
    {"at24c04", 512, srd_24c04, swr_24c04, chk_24c04},
    {"at24c08", 1024, srd_24c08, swr_24c08, chk_24c08},
    {"at24c16", 2048, srd_24c16, swr_24c16, chk_24c16},
    {"at24c32", 4096, srd_24c32, swr_24c32, chk_24c32},
    {"at24c64", 8192, srd_24c64, swr_24c64, chk_24c64},
};

class At24c : public SimulatedReader {
 protected:
  // The return type has to be void, because a failed ASSERT returns from the function without a
  // value. The reader and card_ share the card, so a test can set or inspect its memory without
  // going through the library.
  void insert(const char* name) {
    card_ = corvil_sim::make_card(name);
    ASSERT_NE(card_, nullptr);
    reader_.insert_card(card_);
  }
  std::shared_ptr<corvil_sim::MemoryCard> card_;
};

// The step of 13 is odd, so any 256 bytes within one page differ from each other. The term i >> 8
// shifts each page by one: with seed 0x21, byte 0 is 0x21 and byte 256 is 0x22, so an address
// folded by 256 gives a visibly wrong value.
Bytes pattern(size_t count, uint8_t seed) {
  Bytes b(count);
  for (size_t i = 0; i < count; ++i) b[i] = static_cast<uint8_t>(seed + i * 13 + (i >> 8));
  return b;
}

TEST_F(At24c, LimitsAndTheirCodes) {
  struct Case {
    int16_t offset;
    int16_t count;
    int16_t read_result;
    int16_t write_result;
  };
  // The largest card stays in for all types, so the in-range transfers of each one reach real
  // memory and the refusals come from the function's own limits.
  insert("at24c64");
  // The longest request is 8193 bytes, for the largest type plus one. The spare room covers it
  // even if a limit were not applied.
  Bytes buffer(8192 + 16, 0x00);
  for (const Type& t : kTypes) {
    const int16_t c = t.capacity;
    // Only this type reports a write past the end as -144. Its reads, and the other types in both
    // directions, give -143.
    const bool is_04 = std::string(t.name) == "at24c04";
    // An offset outside the card gives -144, and a count of zero or less gives -143. A valid
    // offset whose transfer runs past the end is the case that depends on type and direction.
    const Case cases[] = {
        {0, c, 0, 0},
        {static_cast<int16_t>(c - 1), 1, 0, 0},
        {static_cast<int16_t>(c - 1), 2, -143, static_cast<int16_t>(is_04 ? -144 : -143)},
        {0, static_cast<int16_t>(c + 1), -143, static_cast<int16_t>(is_04 ? -144 : -143)},
        {c, 1, -144, -144},
        {-1, 1, -144, -144},
        {0, 0, -143, -143},
        {0, -5, -143, -143},
    };
    for (const Case& k : cases) {
      SCOPED_TRACE(testing::Message() << t.name << " offset " << k.offset << " count " << k.count);
      reader_.clear_received_frames();
      EXPECT_EQ(t.read(handle_, k.offset, k.count, buffer.data()), k.read_result);
      // The log must be empty exactly when the call is refused, which proves that limits are
      // checked before anything is sent. Taking the frames also empties the log, so the write
      // below starts afresh.
      EXPECT_EQ(reader_.take_received_frames().empty(), k.read_result != 0);
      EXPECT_EQ(t.write(handle_, k.offset, k.count, buffer.data()), k.write_result);
      EXPECT_EQ(reader_.take_received_frames().empty(), k.write_result != 0);
    }
  }
  // The worked examples.
  struct Example {
    const char* what;
    std::function<int16_t()> call;
    int16_t expected;
  };
  uint8_t* b = buffer.data();
  // Each request starts on the card and ends beyond it: 8000 + 300 is 8300 against 8192, 500 + 20
  // is 520 against 512, and 2000 + 300 is 2300 against 2048.
  const Example examples[] = {
      {"swr_24c64 300 at 8000", [&] { return swr_24c64(handle_, 8000, 300, b); }, -143},
      {"swr_24c04 20 at 500", [&] { return swr_24c04(handle_, 500, 20, b); }, -144},
      {"srd_24c04 20 at 500", [&] { return srd_24c04(handle_, 500, 20, b); }, -143},
      {"srd_24c16 300 at 2000", [&] { return srd_24c16(handle_, 2000, 300, b); }, -143},
  };
  for (const Example& e : examples) {
    reader_.clear_received_frames();
    EXPECT_EQ(e.call(), e.expected) << e.what;
    EXPECT_TRUE(reader_.take_received_frames().empty()) << e.what;
  }
}

TEST_F(At24c, TransfersGoInPiecesAtAbsoluteAddresses) {
  struct Case {
    const char* what;
    std::function<int16_t(int32_t, uint8_t*)> call;
    uint8_t channel;
    int16_t offset;
    int16_t count;
    std::vector<std::pair<uint16_t, uint8_t>> pieces;  // address, count
  };
  // Pieces hold at most 144 bytes, and each address counts from the start of the card, not from
  // the offset. For 300 bytes at 1700 they start at 1700, 1844 and 1988, and the last carries the
  // remaining 12.
  const Case cases[] = {
      {"srd_24c01a 128 at 0",
       [](int32_t h, uint8_t* o) { return srd_24c01a(h, 0, 128, o); },
       0x60,
       0,
       128,
       {{0x0000, 128}}},
      {"srd_24c02 256 at 0",
       [](int32_t h, uint8_t* o) { return srd_24c02(h, 0, 256, o); },
       0x61,
       0,
       256,
       {{0x0000, 144}, {0x0090, 112}}},
      {"srd_24c16 300 at 1700",
       [](int32_t h, uint8_t* o) { return srd_24c16(h, 1700, 300, o); },
       0x64,
       1700,
       300,
       {{0x06A4, 144}, {0x0734, 144}, {0x07C4, 12}}},
      {"srd_24c08 300 at 700",
       [](int32_t h, uint8_t* o) { return srd_24c08(h, 700, 300, o); },
       0x62,
       700,
       300,
       {{0x02BC, 144}, {0x034C, 144}, {0x03DC, 12}}},
      {"srd_24c64 145 at 8000",
       [](int32_t h, uint8_t* o) { return srd_24c64(h, 8000, 145, o); },
       0x66,
       8000,
       145,
       {{0x1F40, 144}, {0x1FD0, 1}}},
  };
  insert("at24c64");
  const Bytes stored = pattern(8192, 0x21);
  card_->set_memory(0, stored);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    reader_.clear_received_frames();
    // The four extra 0xEE bytes are a guard: they are expected back unchanged, so a read that runs
    // over its count fails the comparison.
    Bytes out(static_cast<size_t>(c.count) + 4, 0xEE);
    ASSERT_EQ(c.call(handle_, out.data()), 0);
    std::vector<Bytes> expected;
    for (auto [address, n] : c.pieces) {
      // The address goes high byte first and the count comes last, so 8000 is sent as 0x1F, 0x40.
      expected.push_back(command_frame(0x61, {c.channel, 0, 0, static_cast<uint8_t>(address >> 8),
                                              static_cast<uint8_t>(address), 0, n}));
    }
    EXPECT_EQ(reader_.take_received_frames(), expected);
    Bytes want(stored.begin() + c.offset, stored.begin() + c.offset + c.count);
    want.insert(want.end(), 4, 0xEE);
    EXPECT_EQ(out, want);
  }

  // Writes: the AT24C01A's whole transfer in one frame, the others in
  // pieces of 144 with write command 0x62.
  const Bytes data = pattern(128, 0x90);
  reader_.clear_received_frames();
  ASSERT_EQ(swr_24c01a(handle_, 0, 128, data.data()), 0);
  auto frames = reader_.take_received_frames();
  ASSERT_EQ(frames.size(), 1u);
  // The length 133 is the 128 data bytes plus five for the channel, two zeros and the address.
  EXPECT_EQ(Bytes(frames[0].begin(), frames[0].begin() + 9),
            (Bytes{0xAA, 0x62, 0x00, 133, 0x60, 0x00, 0x00, 0x00, 0x00}));
  EXPECT_EQ(card_->memory(0, 128), data);

  const Bytes more = pattern(300, 0x07);
  ASSERT_EQ(swr_24c32(handle_, 3000, 300, more.data()), 0);
  frames = reader_.take_received_frames();
  ASSERT_EQ(frames.size(), 3u);
  const uint16_t addresses[] = {3000, 3144, 3288};
  const size_t sizes[] = {144, 144, 12};
  for (size_t k = 0; k < 3; ++k) {
    EXPECT_EQ(Bytes(frames[k].begin(), frames[k].begin() + 9),
              (Bytes{0xAA, 0x62, 0x00, static_cast<uint8_t>(sizes[k] + 5), 0x65, 0x00, 0x00,
                     static_cast<uint8_t>(addresses[k] >> 8), static_cast<uint8_t>(addresses[k])}));
    // The ten bytes beyond the data are the start byte, the command, two length bytes, the five
    // channel and address bytes, and the closing check byte.
    EXPECT_EQ(frames[k].size(), sizes[k] + 10);
  }
  EXPECT_EQ(card_->memory(3000, 300), more);
}

// Which card sizes each check accepts, with the probes at their fixed
// addresses: the 4096-byte probe (top 4095, fold address 3840) never sees
// a fold, so chk_24c16 refuses every card and chk_24c32 takes every card up
// to 4096 bytes.
TEST_F(At24c, EveryCheckAgainstEveryCardSize) {
  // These are the results the checks really give, not a one-to-one match of names. The empty set
  // and the long one are intended, so correcting a probe address in the library means changing
  // this table too.
  const std::map<std::string, std::set<std::string>> accepts = {
      {"at24c01a", {"at24c01a"}},
      {"at24c02", {"at24c02"}},
      {"at24c04", {"at24c04"}},
      {"at24c08", {"at24c08"}},
      {"at24c16", {}},
      {"at24c32", {"at24c01a", "at24c02", "at24c04", "at24c08", "at24c16", "at24c32"}},
      {"at24c64", {"at24c64"}},
  };
  for (const Type& card : kTypes) {
    insert(card.name);
    const Bytes stored = pattern(static_cast<size_t>(card.capacity), 0x3C);
    card_->set_memory(0, stored);
    for (const Type& check : kTypes) {
      SCOPED_TRACE(testing::Message() << check.name << " on " << card.name);
      const bool accepted = accepts.at(check.name).count(card.name) > 0;
      EXPECT_EQ(check.check(handle_), accepted ? 0 : -133);
      // Comparing the whole memory after each check catches a marker left anywhere. It also means
      // the next check starts from the same contents without a refill.
      EXPECT_EQ(card_->memory(), stored);
    }
  }
}

// The probe writes the top byte, reads it back and looks at the fold
// address, then restores: the exact exchanges of chk_24c02 on a 256-byte
// card, its own probe and then the 512-byte probe.
TEST_F(At24c, CheckSendsTheSpecifiedProbes) {
  insert("at24c02");
  card_->set_memory(0, pattern(256, 0x10));
  // 0x41 at the fold address makes the first marker 0x42, and 0x99 at the top makes the second one
  // 0x9A. Different values let the frames show which byte each marker came from.
  card_->set_memory(127, {0x41});
  card_->set_memory(255, {0x99});
  reader_.clear_received_frames();
  ASSERT_EQ(chk_24c02(handle_), 0);
  auto read = [](uint8_t ch, uint16_t a) {
    return command_frame(0x61,
                         {ch, 0, 0, static_cast<uint8_t>(a >> 8), static_cast<uint8_t>(a), 0, 1});
  };
  auto write = [](uint8_t ch, uint16_t a, uint8_t v) {
    return command_frame(0x62,
                         {ch, 0, 0, static_cast<uint8_t>(a >> 8), static_cast<uint8_t>(a), v});
  };
  // Own probe: the marker is the byte at 127 plus one. The 512-byte probe
  // on a 256-byte card: 511 folds onto 255, so 255 shows its marker.
  const std::vector<Bytes> expected = {
      read(0x61, 255), read(0x61, 127), write(0x61, 255, 0x42),
      read(0x61, 255), read(0x61, 127), write(0x61, 255, 0x99),
      read(0x62, 511), read(0x62, 255), write(0x62, 511, 0x9A),
      read(0x62, 511), read(0x62, 255), write(0x62, 511, 0x99),
  };
  // The whole sequence is compared in order, so an extra read or a restore that comes too early
  // fails as well. Both probes must end by writing 0x99 back.
  EXPECT_EQ(reader_.take_received_frames(), expected);
  EXPECT_EQ(card_->memory(255, 1), Bytes{0x99});
}

// chk_24c64's marker skips the value at 7936 when it equals the value at
// 4095 plus one; chk_24c16 saves byte 15 and writes it back.
TEST_F(At24c, ProbeDetails) {
  insert("at24c64");
  // The value at 4095 plus one is 0x11, which 7936 already holds. Used as the marker it would look
  // like a fold, so the check has to move on to 0x12.
  card_->set_memory(4095, {0x10});
  card_->set_memory(7936, {0x11});
  card_->set_memory(8191, {0x77});
  reader_.clear_received_frames();
  ASSERT_EQ(chk_24c64(handle_), 0);
  auto frames = reader_.take_received_frames();
  // The fourth frame is indexed next, so a shorter log must end the test here.
  ASSERT_GE(frames.size(), 4u);
  EXPECT_EQ(frames[3], command_frame(0x62, {0x66, 0, 0, 0x1F, 0xFF, 0x12}));
  EXPECT_EQ(frames.back(), command_frame(0x62, {0x66, 0, 0, 0x1F, 0xFF, 0x77}));

  insert("at24c16");
  card_->set_memory(15, {0x5E});
  reader_.clear_received_frames();
  // The refusal is the expected result even on a card of the matching size. The point here is that
  // byte 15 is read first and written back last all the same.
  EXPECT_EQ(chk_24c16(handle_), -133);
  frames = reader_.take_received_frames();
  ASSERT_FALSE(frames.empty());
  EXPECT_EQ(frames.front(), command_frame(0x61, {0x64, 0, 0, 0, 15, 0, 1}));
  EXPECT_EQ(frames.back(), command_frame(0x62, {0x64, 0, 0, 0, 15, 0x5E}));
  EXPECT_EQ(card_->memory(15, 1), Bytes{0x5E});
}

// A check that fails half-way gives -133 and still restores the top byte.
TEST_F(At24c, FailedExchangeInsideACheckIsARefusalAndTheByteIsRestored) {
  auto card = corvil_sim::make_card("at24c02");
  card->set_memory(255, {0x33});
  // The wrapper passes exchanges on to the inner card and can make chosen ones fail. Keeping the
  // inner card at hand lets the test read its memory without using up a planned status.
  auto failing = std::make_shared<FailingCard>(card);
  reader_.attach_card(0x60, 0x66, failing);
  struct Case {
    const char* step;
    size_t exchange;  // 0-based exchange that fails
  } cases[] = {{"read of the top", 0},
               {"read of the fold address", 1},
               {"write", 2},
               {"read-back", 3},
               {"fold look-up", 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.step);
    // The zeros let the earlier exchanges through and 0x91 fails the next one, so exchange 2 gives
    // 0, 0, 0x91. Nothing follows the failure in the list, which lets the restoring write succeed.
    std::deque<uint8_t> statuses(c.exchange, 0);
    statuses.push_back(0x91);
    failing->fail_exchanges(statuses);
    // The caller sees the wrong-card code and not one derived from status 0x91, so a check does
    // not tell a failed exchange from a card of another size.
    EXPECT_EQ(chk_24c02(handle_), -133);
    EXPECT_EQ(card->memory(255, 1), Bytes{0x33});
  }
}

}  // namespace
}  // namespace corvil_test
