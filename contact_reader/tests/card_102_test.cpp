// The 102 card in the simulated reader: three zones addressed by zone and
// offset, the zone limits of reads, writes and erases, the security code in
// zone 0, one erase key per application zone, the flag bytes and the card
// check.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "code_card_support.h"
#include "corvil_sim/cards/card_registry.h"
#include "simulated_reader.h"

namespace corvil_test {
namespace {

// Leads the body of each 102 frame, followed by a zero byte, the zone and the address. The limit
// tests below find the zone at frame index 6 and the address at 7 and 8.
constexpr uint8_t k102 = 0x72;
// Absolute start of each zone. The library's calls take offsets but its frames carry absolute
// addresses, so zone 2 offset 85 must go out as 92 + 85 = 177, the last of the card's 178 bytes.
constexpr int kZoneBase[3] = {0, 22, 92};

// Takes the absolute address, not the offset in the zone. The zone byte goes along unchanged, so a
// read that runs from zone 1 into zone 2 still names zone 1 in its second piece.
Bytes read_frame(int zone, int address, int count) {
  return counted_frame(0x61, k102, 0, static_cast<uint8_t>(zone), address, count);
}
Bytes write_frame(int zone, int address, const Bytes& data) {
  return block_frame(0x60, k102, 0, static_cast<uint8_t>(zone), address, data);
}
// Same layout as write_frame but with command 0x66. The code writes wsc and wesc must use this
// one, while swr sends 0x60 even when its range covers a key.
Bytes code_area_frame(int zone, int address, const Bytes& data) {
  return block_frame(0x66, k102, 0, static_cast<uint8_t>(zone), address, data);
}
Bytes erase_frame(int zone, int address, int count) {
  return counted_frame(0x76, k102, 0, static_cast<uint8_t>(zone), address, count);
}

// Fixture that puts a new card in the reader before each test. Tests drive the library through
// handle_, and use card_ to look at or change the memory directly, which leaves no frame in the
// reader's record.
class Card102 : public SimulatedReader {
 protected:
  // The base class goes first because insert() needs its reader_.
  void SetUp() override {
    SimulatedReader::SetUp();
    insert();
  }
  // Replaces both pointers together, so that scripted_ wraps the same card that card_ inspects.
  // Tests call it again whenever they need a card with its initial codes.
  void insert() {
    card_ = corvil_sim::make_card("card102");
    ASSERT_NE(card_, nullptr);
    scripted_ = std::make_shared<ScriptedCard>(card_);
    reader_.insert_card(scripted_);
  }
  // Comes from the configuration, not from memory, so it keeps giving the initial code after
  // wsc_102 has stored another one.
  Bytes security_code() const { return card_->config().code.initial; }
  // The erase key of zone 1 or 2 as a new card has it.
  Bytes erase_key(int zone) const {
    // Keys are found by absolute address: 86 is zone 1 offset 64 and 156 is zone 2 offset 64.
    // Without an entry at that address the result is empty, which unlock() reports as a failure.
    for (const auto& e : card_->config().erase_codes) {
      if (e.address == static_cast<size_t>(zone == 1 ? 86 : 156)) return e.initial;
    }
    return {};
  }
  // Presents the security code and then both erase keys, so that writes and erases in either
  // application zone go through. It uses the initial values and therefore has to run before a test
  // changes the codes in memory.
  void unlock() {
    const Bytes code = security_code();
    ASSERT_EQ(csc_102(handle_, 2, code.data()), 0);
    for (int zone : {1, 2}) {
      const Bytes key = erase_key(zone);
      ASSERT_FALSE(key.empty()) << zone;
      ASSERT_EQ(cesc_102(handle_, static_cast<int16_t>(zone), static_cast<int16_t>(key.size()),
                         key.data()),
                0)
          << zone;
    }
    // Drops the three presentation frames, since tests compare the complete list of frames their
    // own call produced.
    reader_.clear_received_frames();
  }

  // Shared with scripted_, which forwards to it; a change made here is what the library sees on
  // its next read.
  std::shared_ptr<corvil_sim::MemoryCard> card_;
  std::shared_ptr<ScriptedCard> scripted_;
};

using Call = std::function<int16_t(int32_t)>;
using Setup = std::function<void(corvil_sim::MemoryCard&)>;

// One table row: an optional change to the card, the library call, its result and the exact frames
// in order. The last two fields add a check of the card's memory afterwards.
struct Exchange {
  const char* what;
  Setup setup;
  Call call;
  int16_t result;
  std::vector<Bytes> frames;
  // Absolute address of the bytes to compare; the default of -1 skips the memory check, as address
  // 0 is a valid place to look.
  int changed_at = -1;
  // Its size also sets how many bytes are compared, so a row can check just the start of what it
  // wrote.
  Bytes changed_to{};
};

const uint8_t kCode[2] = {0x4C, 0x7E};
// The lengths are part of the rules: zone 1 takes a key of 6 bytes and zone 2 one of 4, and any
// other length tried below gives -143.
const uint8_t kKey6[6] = {1, 2, 3, 4, 5, 6};
const uint8_t kKey4[4] = {9, 8, 7, 6};

// Captures by value, because the returned function runs long after the arguments are gone.
Setup flag_at(size_t address, uint8_t value) {
  return [=](corvil_sim::MemoryCard& c) { c.set_memory(address, {value}); };
}

// Transfers are cut into pieces of 144 bytes. Reading 156 bytes from zone 1 gives 144 at address
// 22 and 12 at 166; erasing 157 bytes from 21 gives 144 at 21 and 13 at 165. The flag calls read
// first and write only if their bit is set: clrpr clears 0x80, so 0xC0 becomes 0x40, and clrrd
// clears 0x40. With the bit already clear, the read is the only frame.
TEST_F(Card102, EveryOperationPutsItsFramesOnTheWire) {
  // Covers all of zone 2, so the write also runs over the key at 156 and the counter at 160. The
  // row therefore compares just the 64 bytes before them.
  const Bytes data86 = pattern(86, 0x31);
  // clang-format off
  const Exchange rows[] = {
      {"srd zone 1 offset 0 count 156 runs on to the end", {},
       [](int32_t h) { uint8_t b[156]; return srd_102(h, 1, 0, 156, b); }, 0,
       {read_frame(1, 22, 144), read_frame(1, 166, 12)}},
      {"srd zone 0 whole card", {}, [](int32_t h) { uint8_t b[178]; return srd_102(h, 0, 0, 178, b); }, 0,
       {read_frame(0, 0, 144), read_frame(0, 144, 34)}},
      {"srd zone 2 last byte", {}, [](int32_t h) { uint8_t b[1]; return srd_102(h, 2, 85, 1, b); }, 0,
       {read_frame(2, 177, 1)}},
      {"swr zone 2 whole zone in one frame", {},
       [&](int32_t h) { return swr_102(h, 2, 0, 86, data86.data()); }, 0,
       {write_frame(2, 92, data86)}, 92, slice(data86, 0, 64)},  // the key and counter follow
      {"swr zone 1 last byte", {}, [](int32_t h) { return swr_102(h, 1, 69, 1, kCode); }, 0,
       {write_frame(1, 91, {0x4C})}},
      {"ser zone 0 offset 21 to the end", {}, [](int32_t h) { return ser_102(h, 0, 21, 157); }, 0,
       {erase_frame(0, 21, 144), erase_frame(0, 165, 13)}},
      {"csc", {}, [&](int32_t h) { Bytes c = security_code(); return csc_102(h, 2, c.data()); }, 0,
       {block_frame(0x64, k102, 0, 0, 0x0A, security_code())}},
      {"wsc erases then writes the code area", {}, [](int32_t h) { return wsc_102(h, 2, kCode); }, 0,
       {erase_frame(0, 10, 2), code_area_frame(0, 10, {0x4C, 0x7E})}, 10, {0x4C, 0x7E}},
      {"rsc", {}, [](int32_t h) { uint8_t b[2]; return rsc_102(h, 2, b); }, 0, {read_frame(0, 10, 2)}},
      {"rsct", {}, [](int32_t h) { int16_t n; return rsct_102(h, &n); }, 0, {read_frame(0, 12, 1)}},
      {"cesc zone 1", {}, [&](int32_t h) { Bytes k = erase_key(1); return cesc_102(h, 1, 6, k.data()); }, 0,
       {block_frame(0x68, k102, 0, 1, 86, erase_key(1))}},
      {"cesc zone 2", {}, [&](int32_t h) { Bytes k = erase_key(2); return cesc_102(h, 2, 4, k.data()); }, 0,
       {block_frame(0x68, k102, 0, 2, 156, erase_key(2))}},
      {"wesc zone 1", {}, [](int32_t h) { return wesc_102(h, 1, 6, kKey6); }, 0,
       {erase_frame(1, 86, 6), code_area_frame(1, 86, {1, 2, 3, 4, 5, 6})}, 86, {1, 2, 3, 4, 5, 6}},
      {"wesc zone 2", {}, [](int32_t h) { return wesc_102(h, 2, 4, kKey4); }, 0,
       {erase_frame(2, 156, 4), code_area_frame(2, 156, {9, 8, 7, 6})}, 156, {9, 8, 7, 6}},
      {"resc zone 1", {}, [](int32_t h) { uint8_t b[6]; return resc_102(h, 1, 6, b); }, 0,
       {read_frame(1, 86, 6)}},
      {"resc zone 2", {}, [](int32_t h) { uint8_t b[4]; return resc_102(h, 2, 4, b); }, 0,
       {read_frame(2, 156, 4)}},
      {"resct zone 2", {}, [](int32_t h) { int16_t n; return resct_102(h, 2, &n); }, 0,
       {read_frame(2, 160, 16)}},
      {"clrpr zone 1 on 0x80", flag_at(22, 0x80), [](int32_t h) { return clrpr_102(h, 1); }, 0,
       {read_frame(1, 22, 1), write_frame(1, 22, {0x00})}, 22, {0x00}},
      {"clrpr zone 2 on 0xC0", flag_at(92, 0xC0), [](int32_t h) { return clrpr_102(h, 2); }, 0,
       {read_frame(2, 92, 1), write_frame(2, 92, {0x40})}, 92, {0x40}},
      {"clrpr zone 2 on 0x40", flag_at(92, 0x40), [](int32_t h) { return clrpr_102(h, 2); }, 0,
       {read_frame(2, 92, 1)}, 92, {0x40}},
      {"clrrd zone 2 on 0x40", flag_at(92, 0x40), [](int32_t h) { return clrrd_102(h, 2); }, 0,
       {read_frame(2, 92, 1), write_frame(2, 92, {0x00})}, 92, {0x00}},
      {"clrrd zone 1 on 0x80", flag_at(22, 0x80), [](int32_t h) { return clrrd_102(h, 1); }, 0,
       {read_frame(1, 22, 1)}, 22, {0x80}},
      {"fakefus 5", {}, [](int32_t h) { return fakefus_102(h, 5); }, 0,
       {block_frame(0x80, k102, 0, 0, 0, {0xFF})}},
      {"fakefus 0", {}, [](int32_t h) { return fakefus_102(h, 0); }, 0,
       {block_frame(0x80, k102, 0, 0, 0, {0x00})}},
      {"psnl", {}, [](int32_t h) { return psnl_102(h); }, 0, {block_frame(0x73, k102, 0, 0, 0xC2, {})}},
      {"chk", {}, [](int32_t h) { return chk_102(h); }, 0, {read_frame(0, 0, 2)}},
  };
  // clang-format on
  for (const Exchange& row : rows) {
    SCOPED_TRACE(row.what);
    // A new card for each row, because rows such as wsc and wesc replace codes, and unlock() would
    // then present initial values the card no longer holds.
    insert();
    unlock();
    // Runs after unlock() so that nothing comes between the prepared flag byte and the call. Rows
    // without a setup hold an empty std::function, which would throw if called.
    if (row.setup) row.setup(*card_);
    EXPECT_EQ(row.call(handle_), row.result);
    // Compares the whole list, so an extra, missing or reordered frame fails as well as a wrong
    // one.
    EXPECT_EQ(reader_.take_received_frames(), row.frames);
    if (row.changed_at >= 0) {
      EXPECT_EQ(card_->memory(static_cast<size_t>(row.changed_at), row.changed_to.size()),
                row.changed_to);
    }
  }
}

// A call with its expected code. Erases and flag calls ignore the buffer argument, which is there
// so that all rows share one signature.
struct Limit {
  std::string what;
  std::function<int16_t(int32_t, uint8_t*)> call;
  int16_t expected;
  int zone = -1;  // accepted transfers: the zone and address of the first frame
  int address = 0;
};

using Transfer = std::function<int16_t(int32_t, int16_t, int16_t, int16_t, uint8_t*)>;

// The zone limits as rows: at each zone's highest offset the largest count
// passes and one more is refused, the offset past it is refused, and so on.
std::vector<Limit> zone_limits(const char* name, const Transfer& t, const int (&highest)[3],
                               const int (&bound)[3]) {
  std::vector<Limit> rows;
  for (int z = 0; z < 3; ++z) {
    // The offset limit h and the end b are separate values. For reads in zone 1 they are 69 and
    // 156: a read must start inside the zone but may run on to the end of the card.
    const int h = highest[z], b = bound[z];
    // The helper itself captures by reference and is used only within this loop pass, but the call
    // it stores captures by copy, including the transfer, so the rows stay valid after the
    // function returns.
    auto row = [&](int offset, int count, int16_t expected) {
      const auto zone = static_cast<int16_t>(z);
      const auto o = static_cast<int16_t>(offset);
      const auto c = static_cast<int16_t>(count);
      rows.push_back({std::string(name) + " zone " + std::to_string(z) + " " +
                          std::to_string(offset) + "+" + std::to_string(count),
                      [=](int32_t handle, uint8_t* buf) { return t(handle, zone, o, c, buf); },
                      expected, expected == 0 ? z : -1, kZoneBase[z] + offset});
    };
    // The largest count at the highest offset is b - h: 156 - 69 = 87 bytes for a zone 1 read,
    // which ends on the card's last byte.
    row(h, b - h, 0);
    row(h, b - h + 1, -143);
    // For writes h + 1 equals b, so this row breaks the count limit too; the expected -144 shows
    // that the offset is looked at first.
    row(h + 1, 1, -144);
    row(0, b, 0);
    row(0, b + 1, -143);
    row(-1, 1, -144);
    // A count of zero is refused like a negative one; it is not an empty transfer that succeeds.
    row(0, 0, -143);
    row(0, -1, -143);
  }
  return rows;
}

TEST_F(Card102, LimitsAndTheirCodes) {
  const Transfer srd = [](int32_t h, int16_t z, int16_t o, int16_t c, uint8_t* b) {
    return srd_102(h, z, o, c, b);
  };
  const Transfer swr = [](int32_t h, int16_t z, int16_t o, int16_t c, uint8_t* b) {
    return swr_102(h, z, o, c, b);
  };
  // An erase has no data, so the buffer is dropped here to let it share the rows of the other
  // transfers.
  const Transfer ser = [](int32_t h, int16_t z, int16_t o, int16_t c, uint8_t*) {
    return ser_102(h, z, o, c);
  };
  // Read bounds are the distance to the end of the card: 178, 178 - 22 = 156 and 178 - 92 = 86.
  // Erases use the same numbers.
  std::vector<Limit> rows = zone_limits("srd", srd, {21, 69, 85}, {178, 156, 86});
  for (auto& r : zone_limits("ser", ser, {21, 69, 85}, {178, 156, 86})) rows.push_back(r);
  // Writes have to stay in their own zone: 22 bytes, 92 - 22 = 70 and 86. That is why swr refuses
  // the 156 bytes from zone 1 that srd accepts.
  for (auto& r : zone_limits("swr", swr, {21, 69, 85}, {22, 70, 86})) rows.push_back(r);
  // clang-format off
  const Limit fixed[] = {
      {"srd zone 3", [](int32_t h, uint8_t* b) { return srd_102(h, 3, 0, 1, b); }, -144},
      {"srd zone -1", [](int32_t h, uint8_t* b) { return srd_102(h, -1, 0, 1, b); }, -144},
      {"ser zone 3", [](int32_t h, uint8_t*) { return ser_102(h, 3, 0, 1); }, -143},
      {"swr zone 3", [](int32_t h, uint8_t* b) { return swr_102(h, 3, 0, 1, b); }, -143},
      {"swr zone 1 offset 0 count 156", [](int32_t h, uint8_t* b) { return swr_102(h, 1, 0, 156, b); }, -143},
      {"csc count 3", [](int32_t h, uint8_t* b) { return csc_102(h, 3, b); }, -143},
      {"wsc count 1", [](int32_t h, uint8_t* b) { return wsc_102(h, 1, b); }, -143},
      {"rsc count 0", [](int32_t h, uint8_t* b) { return rsc_102(h, 0, b); }, -143},
      {"cesc zone 1 length 4", [](int32_t h, uint8_t* b) { return cesc_102(h, 1, 4, b); }, -143},
      {"cesc zone 2 length 6", [](int32_t h, uint8_t* b) { return cesc_102(h, 2, 6, b); }, -143},
      {"cesc zone 0", [](int32_t h, uint8_t* b) { return cesc_102(h, 0, 6, b); }, -144},
      {"cesc zone 3", [](int32_t h, uint8_t* b) { return cesc_102(h, 3, 4, b); }, -144},
      {"cesc length 0 before the zone", [](int32_t h, uint8_t* b) { return cesc_102(h, 0, 0, b); }, -143},
      {"wesc length -1 before the zone", [](int32_t h, uint8_t* b) { return wesc_102(h, 5, -1, b); }, -143},
      {"wesc zone 0", [](int32_t h, uint8_t* b) { return wesc_102(h, 0, 4, b); }, -144},
      {"wesc zone 1 length 5", [](int32_t h, uint8_t* b) { return wesc_102(h, 1, 5, b); }, -143},
      {"resc zone 2 length 6", [](int32_t h, uint8_t* b) { return resc_102(h, 2, 6, b); }, -143},
      {"resc zone 3", [](int32_t h, uint8_t* b) { return resc_102(h, 3, 6, b); }, -144},
      {"resc length 0 before the zone", [](int32_t h, uint8_t* b) { return resc_102(h, 3, 0, b); }, -143},
      {"resct zone 1", [](int32_t h, uint8_t* b) { return resct_102(h, 1, reinterpret_cast<int16_t*>(b)); }, -144},
      {"resct zone 0", [](int32_t h, uint8_t* b) { return resct_102(h, 0, reinterpret_cast<int16_t*>(b)); }, -144},
      {"clrpr zone 0", [](int32_t h, uint8_t*) { return clrpr_102(h, 0); }, -144},
      {"clrpr zone 3", [](int32_t h, uint8_t*) { return clrpr_102(h, 3); }, -144},
      {"clrrd zone 0", [](int32_t h, uint8_t*) { return clrrd_102(h, 0); }, -144},
      {"clrrd zone 3", [](int32_t h, uint8_t*) { return clrrd_102(h, 3); }, -144},
  };
  // clang-format on
  for (const Limit& r : fixed) rows.push_back(r);

  // One unlock serves the accepted rows of the whole table; the refused ones never reach the card.
  unlock();
  alignas(8) Bytes buffer(256, 0x00);
  for (const Limit& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(row.call(handle_, buffer.data()), row.expected);
    const auto frames = reader_.take_received_frames();
    // The codes -143 and -144 come from the library before it sends anything, so a refused call
    // must leave no frame.
    EXPECT_EQ(frames.empty(), row.expected != 0);
    if (row.zone >= 0 && !frames.empty()) {
      EXPECT_EQ(frames[0][6], row.zone);
      // The address is sent high byte first and is absolute: zone 1 offset 69 is expected as 0,
      // 91. Only the first piece is looked at here.
      EXPECT_EQ(frames[0][7] << 8 | frames[0][8], row.address);
    }
  }
}

// Each application zone has its own erase key: presenting one allows the
// erases of its zone only. Zone 2's key counts its wrong presentations in
// the erase counter, zone 1's has no counter.
TEST_F(Card102, EraseKeysGuardTheirOwnZones) {
  const Bytes code = security_code();
  ASSERT_EQ(csc_102(handle_, 2, code.data()), 0);
  // The library hands back a status of the card as a negative number, which keeps it apart from
  // the 0 of success.
  const int16_t needed = -corvil_sim::kStatusCodeNeeded;
  const int16_t wrong_status = -corvil_sim::kStatusCodeMismatch;
  // The security code alone does not allow erases in the application zones.
  EXPECT_EQ(ser_102(handle_, 1, 1, 1), needed);
  EXPECT_EQ(ser_102(handle_, 2, 1, 1), needed);

  Bytes key1 = erase_key(1), key2 = erase_key(2);
  ASSERT_EQ(key1.size(), 6u);
  ASSERT_EQ(key2.size(), 4u);
  EXPECT_EQ(cesc_102(handle_, 1, 6, key1.data()), 0);
  EXPECT_EQ(ser_102(handle_, 1, 1, 1), 0);
  // Zone 1's key has just been accepted, and zone 2 must still refuse.
  EXPECT_EQ(ser_102(handle_, 2, 1, 1), needed);

  int16_t left = 0;
  ASSERT_EQ(resct_102(handle_, 2, &left), 0);
  // The counter has 16 bytes of 8 bits, and each bit still set is one attempt left: 16 * 8 = 128.
  EXPECT_EQ(left, 128);
  Bytes wrong2 = key2;
  wrong2[1] ^= 0x40;
  EXPECT_EQ(cesc_102(handle_, 2, 4, wrong2.data()), wrong_status);
  ASSERT_EQ(resct_102(handle_, 2, &left), 0);
  EXPECT_EQ(left, 127);
  EXPECT_EQ(cesc_102(handle_, 2, 4, key2.data()), 0);
  EXPECT_EQ(ser_102(handle_, 2, 1, 1), 0);

  Bytes wrong1 = key1;
  wrong1[5] ^= 0x01;
  // Ten wrong keys in a row all give the plain mismatch, so zone 1 never locks.
  for (int i = 0; i < 10; ++i) EXPECT_EQ(cesc_102(handle_, 1, 6, wrong1.data()), wrong_status);
  // The 127 also shows that the right key presented above did not refill zone 2's counter, unlike
  // the security code, whose counter goes back to 4.
  ASSERT_EQ(resct_102(handle_, 2, &left), 0);
  EXPECT_EQ(left, 127);  // zone 1's wrong keys are counted nowhere

  // A new key for zone 2, read back and taken after power off; the old one
  // is refused.
  const uint8_t new_key[4] = {0x20, 0x26, 0x01, 0x02};
  // Allowed because zone 2's key was accepted earlier in this power cycle.
  ASSERT_EQ(wesc_102(handle_, 2, 4, new_key), 0);
  GuardedBuffer back(4);
  ASSERT_EQ(resc_102(handle_, 2, 4, back.data()), 0);
  EXPECT_EQ(back.contents(), Bytes(new_key, new_key + 4));
  EXPECT_TRUE(back.guards_intact());
  // Power off closes what the codes had opened: below, the erase needs zone 2's key again even
  // after the security code has been presented.
  ASSERT_EQ(turn_off(handle_), 0);
  ASSERT_EQ(turn_on(handle_), 0);
  ASSERT_EQ(csc_102(handle_, 2, code.data()), 0);
  EXPECT_EQ(ser_102(handle_, 2, 1, 1), needed);
  EXPECT_EQ(cesc_102(handle_, 2, 4, key2.data()), wrong_status);
  EXPECT_EQ(cesc_102(handle_, 2, 4, new_key), 0);
  EXPECT_EQ(ser_102(handle_, 2, 1, 1), 0);
}

TEST_F(Card102, SecurityCodeAttemptsAndLock) {
  const Bytes right = security_code();
  Bytes wrong = right;
  // Changes one bit in the second byte, so a comparison that stopped after the first byte would be
  // noticed.
  wrong[1] ^= 0x10;
  int16_t left = 0;
  EXPECT_EQ(csc_102(handle_, 2, wrong.data()), -corvil_sim::kStatusCodeMismatch);
  ASSERT_EQ(rsct_102(handle_, &left), 0);
  EXPECT_EQ(left, 3);
  EXPECT_EQ(csc_102(handle_, 2, right.data()), 0);
  ASSERT_EQ(rsct_102(handle_, &left), 0);
  // The right code refills the counter from 3 to 4, so the loop below starts with all attempts
  // available.
  EXPECT_EQ(left, 4);
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(csc_102(handle_, 2, wrong.data()), -corvil_sim::kStatusCodeMismatch);
  // The fourth wrong code uses the last attempt and already reports the lock, not a mismatch.
  EXPECT_EQ(csc_102(handle_, 2, wrong.data()), -corvil_sim::kStatusCardLocked);
  ASSERT_EQ(turn_off(handle_), 0);
  ASSERT_EQ(turn_on(handle_), 0);
  // Neither a power cycle nor the right code opens a locked card.
  EXPECT_EQ(csc_102(handle_, 2, right.data()), -corvil_sim::kStatusCardLocked);
  ASSERT_EQ(rsct_102(handle_, &left), 0);
  EXPECT_EQ(left, 0);
}

TEST_F(Card102, CodeWritesEraseFirstAndWriteNothingWhenTheEraseFails) {
  unlock();
  struct Row {
    const char* what;
    Call call;
    Bytes erase;
    size_t address;
    size_t length;
  } rows[] = {
      {"wsc", [](int32_t h) { return wsc_102(h, 2, kCode); }, erase_frame(0, 10, 2), 10, 2},
      {"wesc zone 1", [](int32_t h) { return wesc_102(h, 1, 6, kKey6); }, erase_frame(1, 86, 6), 86,
       6},
      {"wesc zone 2", [](int32_t h) { return wesc_102(h, 2, 4, kKey4); }, erase_frame(2, 156, 4),
       156, 4},
  };
  // Stays in force for all three rows, so each erase is answered with 0x9C and the call must
  // return -0x9C.
  scripted_->refuse(0x76, 0x9C);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const Bytes before = card_->memory(row.address, row.length);
    EXPECT_EQ(row.call(handle_), -0x9C);
    // A single frame proves that no 0x66 write followed the refused erase, and the unchanged
    // memory below confirms it.
    EXPECT_EQ(reader_.take_received_frames(), std::vector<Bytes>{row.erase});
    EXPECT_EQ(card_->memory(row.address, row.length), before);
  }
}

// The security counter is the upper four bits of its byte: 0x9F is 1001 1111 and counts 2, while
// 0x0F counts 0. The erase counter uses all bits of its 16 bytes, so sixteen times 0x10 gives 16.
TEST_F(Card102, CountersCountTheirBits) {
  struct Row {
    const char* what;
    bool erase;
    Bytes bytes;
    int16_t expected;
  } rows[] = {
      {"rsct 0xF0", false, {0xF0}, 4},
      {"rsct 0x9F", false, {0x9F}, 2},
      {"rsct 0x0F", false, {0x0F}, 0},
      {"resct full", true, Bytes(16, 0xFF), 128},
      {"resct one bit per byte", true, Bytes(16, 0x10), 16},
      {"resct empty", true, Bytes(16, 0x00), 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const size_t address = row.erase ? 160 : 12;
    card_->set_memory(address, row.bytes);
    // Sets the bytes on both sides to all ones, so that reading from a shifted address or one byte
    // too many would raise the count, most visibly in the rows that expect 0.
    card_->set_memory(address - 1, {0xFF});
    card_->set_memory(address + row.bytes.size(), {0xFF});
    GuardedBuffer count(2);
    EXPECT_EQ(
        row.erase ? resct_102(handle_, 2, count.as_count()) : rsct_102(handle_, count.as_count()),
        0);
    EXPECT_EQ(*count.as_count(), row.expected);
    EXPECT_TRUE(count.guards_intact());
    EXPECT_EQ(reader_.take_received_frames(),
              std::vector<Bytes>{read_frame(row.erase ? 2 : 0, static_cast<int>(address),
                                            static_cast<int>(row.bytes.size()))});
    scripted_->refuse(0x61, 0x9C);
    // Starts at a value that is neither 0 nor a count from the rows, so the 0 below must have been
    // stored by the call.
    int16_t n = 77;
    EXPECT_EQ(row.erase ? resct_102(handle_, 2, &n) : rsct_102(handle_, &n), -0x9C);
    EXPECT_EQ(n, 0);  // set to 0 before the read
    // Without this the next row's read would still be refused.
    scripted_->clear();
    reader_.clear_received_frames();
  }
  // A zone other than 2 is refused before the count is touched.
  int16_t n = 77;
  EXPECT_EQ(resct_102(handle_, 1, &n), -144);
  EXPECT_EQ(n, 77);
}

TEST_F(Card102, ReadsFillExactlyTheCallersBuffer) {
  using Read = std::function<int16_t(int32_t, unsigned char*)>;
  struct Row {
    const char* what;
    Read read;
    size_t address;
    size_t size;
  } rows[] = {
      {"srd zone 0 whole card",
       [](int32_t h, unsigned char* b) { return srd_102(h, 0, 0, 178, b); }, 0, 178},
      {"srd zone 1 to the end",
       [](int32_t h, unsigned char* b) { return srd_102(h, 1, 0, 156, b); }, 22, 156},
      {"srd zone 2", [](int32_t h, unsigned char* b) { return srd_102(h, 2, 0, 86, b); }, 92, 86},
      {"rsc", [](int32_t h, unsigned char* b) { return rsc_102(h, 2, b); }, 10, 2},
      {"resc zone 1", [](int32_t h, unsigned char* b) { return resc_102(h, 1, 6, b); }, 86, 6},
      {"resc zone 2", [](int32_t h, unsigned char* b) { return resc_102(h, 2, 4, b); }, 156, 4},
  };
  unlock();
  // The pattern also covers the code and both keys, so unlock() has to come first, while the card
  // still holds the initial ones.
  card_->set_memory(0, pattern(178, 0x13));
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const Bytes stored = card_->memory(row.address, row.size);
    // Sized to exactly what the call should deliver; a single byte too many damages a guard.
    GuardedBuffer buffer(row.size);
    EXPECT_EQ(row.read(handle_, buffer.data()), 0);
    EXPECT_EQ(buffer.contents(), stored);
    EXPECT_TRUE(buffer.guards_intact());

    // A reply with more data than asked for (the card's bytes, then
    // zeros): the bytes asked for are taken, nothing past them.
    GuardedBuffer longer(row.size);
    reader_.inject({.oversized_replies = 1, .oversized_length = 150});
    EXPECT_EQ(row.read(handle_, longer.data()), 0);
    EXPECT_EQ(longer.contents(), stored);
    EXPECT_TRUE(longer.guards_intact());
    // A reply longer than any reply frame the library takes is refused and
    // nothing of it is copied.
    GuardedBuffer refused(row.size);
    reader_.inject({.oversized_replies = 1, .oversized_length = 400});
    EXPECT_EQ(row.read(handle_, refused.data()), -139);
    // A new GuardedBuffer is filled with 0x5A, so this shows no byte was stored. For the 178-byte
    // read it also means that no second piece was fetched after the first had failed.
    EXPECT_EQ(refused.contents(), Bytes(row.size, 0x5A));
    EXPECT_TRUE(refused.guards_intact());
  }
}

// The two identification bytes must match as a pair. 0x71 0x55 and 0x77 0x57 are accepted, but
// 0x71 0x57, mixed from both, gives -133.
TEST_F(Card102, CardCheck) {
  const std::pair<Bytes, int16_t> rows[] = {
      {{0x0F, 0x0F}, 0},    {{0x71, 0x55}, 0},    {{0x17, 0xAA}, 0},    {{0x77, 0x57}, 0},
      {{0x12, 0x34}, -133}, {{0x71, 0x57}, -133}, {{0x0F, 0xAA}, -133},
  };
  for (const auto& [id, expected] : rows) {
    SCOPED_TRACE(testing::Message() << std::hex << int(id[0]) << " " << int(id[1]));
    card_->set_memory(0, id);
    EXPECT_EQ(chk_102(handle_), expected);
  }
  // Slot 0 widens the check: a built-in pair registered there widens
  // nothing, a new pair is accepted.
  const uint8_t built_in[2] = {0x71, 0x55};
  ASSERT_EQ(set_code(0, 1, 2, built_in), 0);
  card_->set_memory(0, {0x12, 0x34});
  EXPECT_EQ(chk_102(handle_), -133);
  const uint8_t registered[4] = {0x71, 0x55, 0x12, 0x34};
  // The arguments after the slot are the number of pairs and the length in bytes, here 2 and 4.
  // The card still holds 0x12 0x34 and is now accepted through the second pair.
  ASSERT_EQ(set_code(0, 2, 4, registered), 0);
  EXPECT_EQ(chk_102(handle_), 0);
  // Zero pairs empty the slot again. set_code takes no handle, so the registration should not be
  // left behind for other tests.
  ASSERT_EQ(set_code(0, 0, 0, registered), 0);
  EXPECT_EQ(chk_102(handle_), -133);

  // A failed read has to come back with the card's own status, not as -133 for an unknown card.
  scripted_->refuse(0x61, 0x9C);
  EXPECT_EQ(chk_102(handle_), -0x9C);
}

}  // namespace
}  // namespace corvil_test
