// SLE4404, SLE4406 and 101 cards in the simulated reader: the frames every
// operation puts on the wire, the limits and their codes, the composite
// code writes, counters and flag operations, the card checks, and the
// cards' codes, counters and erases as the simulated cards keep them.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "code_card_support.h"
#include "corvil_sim/cards/card_registry.h"
#include "simulated_reader.h"

namespace corvil_test {
namespace {

// Runs the calls for three code-protected card types against simulated cards and compares return
// codes, frames sent and the bytes left on the card. Most tests are tables: a row names a card,
// insert() puts a new one into the reader, unlock() presents its codes where needed, and a lambda
// makes the call. Checks read the card directly through card_, while scripted_ can refuse a
// command or answer it without data. Codes, counters, fuse and memory live in the card, so steps
// on one inserted card depend on those before them. Refusals mostly come back as the negated
// status; psnl_4404 and some card checks differ.
constexpr uint8_t k4404 = 0x7A;
constexpr uint8_t k4406 = 0x7B;
constexpr uint8_t k101 = 0x71;

// These cards are addressed as one flat memory, so the two places ahead of the address stay 0 here
// and in the three builders that follow.
Bytes read_frame(uint8_t channel, int address, int count) {
  return counted_frame(0x61, channel, 0, 0, address, count);
}
Bytes write_frame(uint8_t channel, int address, const Bytes& data) {
  return block_frame(0x60, channel, 0, 0, address, data);
}
// An ordinary write frame except for 0x66 in place of 0x60. In these tables the 101's wsc and wesc
// use it; the 4404 and 4406 write their codes with the 0x60 frame.
Bytes code_area_frame(uint8_t channel, int address, const Bytes& data) {
  return block_frame(0x66, channel, 0, 0, address, data);
}
// An erase states a count and carries no data, so it has the shape of a read request.
Bytes erase_frame(uint8_t channel, int address, int count) {
  return counted_frame(0x76, channel, 0, 0, address, count);
}

// insert() has to run before the other helpers, because card_ and name_ are empty until then. Each
// call builds another card, so memory, counters and fuse start afresh for every row that calls it.
class CodeCards : public SimulatedReader {
 protected:
  void insert(const std::string& name) {
    name_ = name;
    card_ = corvil_sim::make_card(name);
    // Stops before a null card is wrapped and used. The ASSERT returns from insert(), not from the
    // test that called it.
    ASSERT_NE(card_, nullptr) << name;
    scripted_ = std::make_shared<ScriptedCard>(card_);
    reader_.insert_card(scripted_);
  }
  // Comes from the card's configuration, not from its memory, so it stands for the code of a new
  // card. Use it on a card whose code has not been rewritten.
  Bytes security_code() const { return card_->config().code.initial; }
  // Empty for a card without erase codes, so a caller that indexes the result must have picked a
  // card with one. Where there are several, the first is used.
  Bytes erase_code() const {
    const auto& codes = card_->config().erase_codes;
    return codes.empty() ? Bytes{} : codes[0].initial;
  }
  // Presents the codes a new card has, so that writes and erases go through;
  // the frames of that are not the test's.
  void unlock() {
    // Both codes are fetched for any card, and the branches then present what its type has. The
    // 4406 branch has no erase code to present.
    const Bytes code = security_code();
    const Bytes erase = erase_code();
    if (name_ == "sle4404") {
      ASSERT_EQ(csc_4404(handle_, 2, code.data()), 0);
      ASSERT_EQ(cesc_4404(handle_, 4, erase.data()), 0);
    } else if (name_ == "sle4406") {
      ASSERT_EQ(csc_4406(handle_, 3, code.data()), 0);
    } else if (name_ == "card101") {
      ASSERT_EQ(csc_101(handle_, 2, code.data()), 0);
      ASSERT_EQ(cesc_101(handle_, 4, erase.data()), 0);
    }
    // Clears the whole list rather than a fixed number of frames, since the types differ: csc_4406
    // alone sends two, the code and its read-back.
    reader_.clear_received_frames();
  }

  std::string name_;
  std::shared_ptr<corvil_sim::MemoryCard> card_;
  std::shared_ptr<ScriptedCard> scripted_;
};

using Call = std::function<int16_t(int32_t)>;
using Setup = std::function<void(corvil_sim::MemoryCard&)>;

// One row of the frame table. The card is inserted and unlocked, setup edits it directly, the call
// runs, and then result, frames and card bytes are compared in that order.
struct Exchange {
  const char* card;
  const char* what;
  Setup setup;  // may be empty
  Call call;
  int16_t result;
  // In sending order. There is more than one where a call has several steps, such as the erase
  // ahead of a code write, or where a transfer is cut into pieces of at most 144 bytes.
  std::vector<Bytes> frames;
  // The default of -1 turns the memory check off; 0 could not serve for that, being a valid
  // address.
  int changed_at = -1;  // when >= 0: the card bytes there afterwards
  Bytes changed_to{};
};

// Three sizes because the codes differ in length: 2 bytes for the 4404 and 101, 3 for the 4406,
// and 4 for the erase codes of the 4404 and 101.
const uint8_t kNewCode2[2] = {0x12, 0x34};
const uint8_t kNewCode3[3] = {0x21, 0x43, 0x65};
const uint8_t kNewCode4[4] = {0xA1, 0xB2, 0xC3, 0xD4};
const uint8_t kData[3] = {0x01, 0x02, 0x03};

// Prepares a flag byte for the calls that read it and write it back only if their bit is still 1.
// clrpr clears bit 7, so 0xC0 becomes 0x40, while 0x7F is read and left alone. clrrd clears bit 6,
// so 0xC0 becomes 0x80, while 0xBF is left alone. psnl_4406 treats bit 7 of byte 8 in the same
// way.
Setup flag_at(size_t address, uint8_t value) {
  // Captures by value, because the lambda is stored in a row and runs after flag_at has returned.
  return [=](corvil_sim::MemoryCard& c) { c.set_memory(address, {value}); };
}

// Each row on a new card with its codes presented: the frames the call
// sends, its result and what it left on the card.
TEST_F(CodeCards, EveryOperationPutsItsFramesOnTheWire) {
  // clang-format off
  const Exchange rows[] = {
      {"sle4404", "srd_4404 whole card", {}, [](int32_t h) { uint8_t b[52]; return srd_4404(h, 0, 52, b); }, 0,
       {read_frame(k4404, 0, 52)}},
      {"sle4404", "swr_4404 at 20", {}, [](int32_t h) { return swr_4404(h, 20, 3, kData); }, 0,
       {write_frame(k4404, 20, {1, 2, 3})}, 20, {1, 2, 3}},
      {"sle4404", "ser_4404 at 13 count 1", {}, [](int32_t h) { return ser_4404(h, 13, 1); }, 0,
       {erase_frame(k4404, 13, 1)}},
      {"sle4404", "ser_4404 at 40 count 12", {}, [](int32_t h) { return ser_4404(h, 40, 12); }, 0,
       {erase_frame(k4404, 40, 12)}},
      {"sle4404", "wsc_4404 erases then writes", {}, [](int32_t h) { return wsc_4404(h, 2, kNewCode2); }, 0,
       {erase_frame(k4404, 8, 2), write_frame(k4404, 8, {0x12, 0x34})}, 8, {0x12, 0x34}},
      {"sle4404", "rsc_4404", {}, [](int32_t h) { uint8_t b[2]; return rsc_4404(h, 2, b); }, 0,
       {read_frame(k4404, 8, 2)}},
      {"sle4404", "rsct_4404", {}, [](int32_t h) { int16_t n; return rsct_4404(h, &n); }, 0,
       {read_frame(k4404, 10, 1)}},
      {"sle4404", "wesc_4404 erases then writes", {}, [](int32_t h) { return wesc_4404(h, 4, kNewCode4); }, 0,
       {erase_frame(k4404, 40, 4), write_frame(k4404, 40, {0xA1, 0xB2, 0xC3, 0xD4})}, 40, {0xA1, 0xB2, 0xC3, 0xD4}},
      {"sle4404", "resc_4404", {}, [](int32_t h) { uint8_t b[4]; return resc_4404(h, 4, b); }, 0,
       {read_frame(k4404, 40, 4)}},
      {"sle4404", "resct_4404", {}, [](int32_t h) { int16_t n; return resct_4404(h, &n); }, 0,
       {read_frame(k4404, 44, 8)}},
      {"sle4404", "clrpr_4404 on 0xC0", flag_at(14, 0xC0), [](int32_t h) { return clrpr_4404(h); }, 0,
       {read_frame(k4404, 14, 1), write_frame(k4404, 14, {0x40})}, 14, {0x40}},
      {"sle4404", "clrpr_4404 on 0x7F", flag_at(14, 0x7F), [](int32_t h) { return clrpr_4404(h); }, 0,
       {read_frame(k4404, 14, 1)}, 14, {0x7F}},
      {"sle4404", "clrrd_4404 on 0xC0", flag_at(14, 0xC0), [](int32_t h) { return clrrd_4404(h); }, 0,
       {read_frame(k4404, 14, 1), write_frame(k4404, 14, {0x80})}, 14, {0x80}},
      {"sle4404", "clrrd_4404 on 0xBF", flag_at(14, 0xBF), [](int32_t h) { return clrrd_4404(h); }, 0,
       {read_frame(k4404, 14, 1)}, 14, {0xBF}},
      {"sle4404", "fakefus_4404 1", {}, [](int32_t h) { return fakefus_4404(h, 1); }, 0,
       {block_frame(0x80, k4404, 0, 0, 0, {0xFF})}},
      {"sle4404", "fakefus_4404 0", {}, [](int32_t h) { return fakefus_4404(h, 0); }, 0,
       {block_frame(0x80, k4404, 0, 0, 0, {0x00})}},
      {"sle4404", "fakefus_4404 0x100", {}, [](int32_t h) { return fakefus_4404(h, 0x100); }, 0,
       {block_frame(0x80, k4404, 0, 0, 0, {0xFF})}},
      {"sle4404", "psnl_4404", {}, [](int32_t h) { return psnl_4404(h); }, 0,
       {block_frame(0x71, k4404, 0, 0, 0, {})}},
      {"sle4404", "chk_4404", {}, [](int32_t h) { return chk_4404(h); }, 0,
       {read_frame(k4404, 0, 3)}},

      {"sle4406", "srd_4406 whole card", {}, [](int32_t h) { uint8_t b[13]; return srd_4406(h, 0, 13, b); }, 0,
       {read_frame(k4406, 0, 13)}},
      {"sle4406", "swr_4406 at 3", {}, [](int32_t h) { return swr_4406(h, 3, 3, kData); }, 0,
       {write_frame(k4406, 3, {1, 2, 3})}, 3, {1, 2, 3}},
      {"sle4406", "eswc_4406 at 8", {}, [](int32_t h) { return eswc_4406(h, 8); }, 0,
       {block_frame(0x70, k4406, 0, 0, 8, {})}},
      {"sle4406", "eswc_4406 at 12", {}, [](int32_t h) { return eswc_4406(h, 12); }, 0,
       {block_frame(0x70, k4406, 0, 0, 12, {})}},
      {"sle4406", "wsc_4406 writes without an erase", {}, [](int32_t h) { return wsc_4406(h, 3, kNewCode3); }, 0,
       {write_frame(k4406, 10, {0x21, 0x43, 0x65})}, 10, {0x21, 0x43, 0x65}},
      {"sle4406", "rsc_4406", {}, [](int32_t h) { uint8_t b[3]; return rsc_4406(h, 3, b); }, 0,
       {read_frame(k4406, 10, 3)}},
      {"sle4406", "rsct_4406", {}, [](int32_t h) { int16_t n; return rsct_4406(h, &n); }, 0,
       {read_frame(k4406, 9, 1)}},
      {"sle4406", "psnl_4406 on 0x80", flag_at(8, 0x80), [](int32_t h) { return psnl_4406(h); }, 0,
       {read_frame(k4406, 8, 1), write_frame(k4406, 8, {0x00})}, 8, {0x00}},
      {"sle4406", "psnl_4406 on 0x7F", flag_at(8, 0x7F), [](int32_t h) { return psnl_4406(h); }, 0,
       {read_frame(k4406, 8, 1)}, 8, {0x7F}},
      {"sle4406", "chk_4406", {}, [](int32_t h) { return chk_4406(h); }, 0,
       {read_frame(k4406, 0, 3)}},

      {"card101", "srd_101 whole card", {}, [](int32_t h) { uint8_t b[172]; return srd_101(h, 0, 172, b); }, 0,
       {read_frame(k101, 0, 144), read_frame(k101, 144, 28)}},
      {"card101", "swr_101 whole card", {}, [](int32_t h) { Bytes d = pattern(172, 3); return swr_101(h, 0, 172, d.data()); }, 0,
       {write_frame(k101, 0, slice(pattern(172, 3), 0, 144)),
        write_frame(k101, 144, slice(pattern(172, 3), 144, 28))}},
      {"card101", "ser_101 from 20", {}, [](int32_t h) { return ser_101(h, 20, 152); }, 0,
       {erase_frame(k101, 20, 144), erase_frame(k101, 164, 8)}},
      {"card101", "wsc_101 erases then writes the code area", {}, [](int32_t h) { return wsc_101(h, 2, kNewCode2); }, 0,
       {erase_frame(k101, 10, 2), code_area_frame(k101, 10, {0x12, 0x34})}, 10, {0x12, 0x34}},
      {"card101", "rsc_101", {}, [](int32_t h) { uint8_t b[2]; return rsc_101(h, 2, b); }, 0,
       {read_frame(k101, 10, 2)}},
      {"card101", "rsct_101", {}, [](int32_t h) { int16_t n; return rsct_101(h, &n); }, 0,
       {read_frame(k101, 12, 1)}},
      {"card101", "wesc_101 erases then writes the code area", {}, [](int32_t h) { return wesc_101(h, 4, kNewCode4); }, 0,
       {erase_frame(k101, 150, 4), code_area_frame(k101, 150, {0xA1, 0xB2, 0xC3, 0xD4})}, 150, {0xA1, 0xB2, 0xC3, 0xD4}},
      {"card101", "resc_101", {}, [](int32_t h) { uint8_t b[4]; return resc_101(h, 4, b); }, 0,
       {read_frame(k101, 150, 4)}},
      {"card101", "resct_101", {}, [](int32_t h) { int16_t n; return resct_101(h, &n); }, 0,
       {read_frame(k101, 154, 16)}},
      {"card101", "clrpr_101 on 0xFF", flag_at(22, 0xFF), [](int32_t h) { return clrpr_101(h); }, 0,
       {read_frame(k101, 22, 1), write_frame(k101, 22, {0x7F})}, 22, {0x7F}},
      {"card101", "clrrd_101 on 0x40", flag_at(22, 0x40), [](int32_t h) { return clrrd_101(h); }, 0,
       {read_frame(k101, 22, 1), write_frame(k101, 22, {0x00})}, 22, {0x00}},
      {"card101", "clrrd_101 on 0x80", flag_at(22, 0x80), [](int32_t h) { return clrrd_101(h); }, 0,
       {read_frame(k101, 22, 1)}, 22, {0x80}},
      {"card101", "fakefus_101 -1", {}, [](int32_t h) { return fakefus_101(h, -1); }, 0,
       {block_frame(0x80, k101, 0, 0, 0, {0xFF})}},
      {"card101", "psnl_101", {}, [](int32_t h) { return psnl_101(h); }, 0,
       {block_frame(0x73, k101, 0, 0, 0, {})}},
      {"card101", "chk_101", {}, [](int32_t h) { return chk_101(h); }, 0,
       {read_frame(k101, 0, 2)}},
  };
  // clang-format on
  for (const Exchange& row : rows) {
    SCOPED_TRACE(row.what);
    insert(row.card);
    unlock();
    // An empty std::function tests false, and calling it would throw. Setup goes straight to the
    // card's memory, so it adds no frame to the list compared below.
    if (row.setup) row.setup(*card_);
    // The fuse rows show that the whole flag is tested against 0: 1, 0x100 and -1 all send 0xFF,
    // and 0 sends 0x00. Testing just the low byte would turn 0x100 into 0.
    EXPECT_EQ(row.call(handle_), row.result);
    // Compares whole lists, so an extra, missing or reordered frame fails. On the 101, 172 bytes
    // travel as 144 + 28, and an erase of 152 bytes from address 20 as 144 at 20 and 8 at 164.
    EXPECT_EQ(reader_.take_received_frames(), row.frames);
    // Also covers the flag rows with nothing to clear, where the byte must still be what setup put
    // there.
    if (row.changed_at >= 0) {
      EXPECT_EQ(card_->memory(static_cast<size_t>(row.changed_at), row.changed_to.size()),
                row.changed_to);
    }
  }
}

// The presenting commands carry the code in the frame after an address of
// 0; the codes here are the cards' own, so each is accepted.
TEST_F(CodeCards, CodesArePresentedInTheirFrames) {
  // The erase flag selects both the call and the code to present. In the frames the two differ by
  // the command code, 0x64 for the security code and 0x68 for the erase code.
  struct Row {
    const char* card;
    uint8_t code;  // command code
    uint8_t channel;
    bool erase;
  } rows[] = {{"sle4404", 0x64, k4404, false},
              {"sle4404", 0x68, k4404, true},
              {"sle4406", 0x64, k4406, false},
              {"card101", 0x64, k101, false},
              {"card101", 0x68, k101, true}};
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << row.card << (row.erase ? " erase code" : " code"));
    insert(row.card);
    // unlock() is left out, since presenting the code is the very step under test.
    const Bytes code = row.erase ? erase_code() : security_code();
    // Guards the calls below, which are told a fixed length and need that many bytes behind
    // data().
    ASSERT_FALSE(code.empty());
    const std::string card = row.card;
    int16_t result = 1;
    if (card == "sle4404") {
      result = row.erase ? cesc_4404(handle_, 4, code.data()) : csc_4404(handle_, 2, code.data());
    } else if (card == "sle4406") {
      result = csc_4406(handle_, 3, code.data());
    } else {
      result = row.erase ? cesc_101(handle_, 4, code.data()) : csc_101(handle_, 2, code.data());
    }
    EXPECT_EQ(result, 0);
    auto frames = reader_.take_received_frames();
    ASSERT_FALSE(frames.empty());
    // The address is 0 whatever the card, although the 4404 keeps its code at byte 8 and the other
    // two at byte 10. The place of the code matters for reading and writing it, not for presenting
    // it.
    EXPECT_EQ(frames[0], block_frame(row.code, row.channel, 0, 0, 0, code));
    if (card == "sle4406") {  // the code is read back from bytes 10-12
      EXPECT_EQ(frames, (std::vector<Bytes>{frames[0], read_frame(k4406, 10, 3)}));
    } else {
      // For the 4404 and 101 the reader's status decides alone, so one frame is the whole
      // exchange.
      EXPECT_EQ(frames.size(), 1u);
    }
  }
}

using BufferCall = std::function<int16_t(int32_t, uint8_t*)>;

// An address outside the card gives -144; a bad count, or one that runs past the end from a valid
// address, gives -143. On the 52-byte 4404, 51+2 is therefore -143 and 52+1 is -144. Its erase has
// a gap in the middle: addresses 13 and 40 are accepted, 14 and 39 give -144. A code call with the
// wrong length gives -143.
struct Limit {
  const char* card;
  const char* what;
  // Receives the shared buffer as a parameter, because the table is built before the buffer
  // exists. The erase rows ignore it.
  BufferCall call;
  int16_t expected;
};

// Accepted edges reach the card; refused ones send nothing.
TEST_F(CodeCards, LimitsAndTheirCodes) {
  // clang-format off
  const Limit rows[] = {
      {"sle4404", "srd 0+52", [](int32_t h, uint8_t* b) { return srd_4404(h, 0, 52, b); }, 0},
      {"sle4404", "srd 51+1", [](int32_t h, uint8_t* b) { return srd_4404(h, 51, 1, b); }, 0},
      {"sle4404", "srd 51+2", [](int32_t h, uint8_t* b) { return srd_4404(h, 51, 2, b); }, -143},
      {"sle4404", "srd 52+1", [](int32_t h, uint8_t* b) { return srd_4404(h, 52, 1, b); }, -144},
      {"sle4404", "srd -1+1", [](int32_t h, uint8_t* b) { return srd_4404(h, -1, 1, b); }, -144},
      {"sle4404", "srd 0+0", [](int32_t h, uint8_t* b) { return srd_4404(h, 0, 0, b); }, -143},
      {"sle4404", "srd 0-1", [](int32_t h, uint8_t* b) { return srd_4404(h, 0, -1, b); }, -143},
      {"sle4404", "swr 51+1", [](int32_t h, uint8_t* b) { return swr_4404(h, 51, 1, b); }, 0},
      {"sle4404", "swr 52+1", [](int32_t h, uint8_t* b) { return swr_4404(h, 52, 1, b); }, -144},
      {"sle4404", "swr 1+52", [](int32_t h, uint8_t* b) { return swr_4404(h, 1, 52, b); }, -143},
      {"sle4404", "swr 0+52", [](int32_t h, uint8_t* b) { return swr_4404(h, 0, 52, b); }, 0},
      {"sle4404", "swr -1+1", [](int32_t h, uint8_t* b) { return swr_4404(h, -1, 1, b); }, -144},
      {"sle4404", "ser -1+1", [](int32_t h, uint8_t*) { return ser_4404(h, -1, 1); }, -144},
      {"sle4404", "ser 0+1", [](int32_t h, uint8_t*) { return ser_4404(h, 0, 1); }, 0},
      {"sle4404", "ser 13+1", [](int32_t h, uint8_t*) { return ser_4404(h, 13, 1); }, 0},
      {"sle4404", "ser 14+1", [](int32_t h, uint8_t*) { return ser_4404(h, 14, 1); }, -144},
      {"sle4404", "ser 39+1", [](int32_t h, uint8_t*) { return ser_4404(h, 39, 1); }, -144},
      {"sle4404", "ser 40+12", [](int32_t h, uint8_t*) { return ser_4404(h, 40, 12); }, 0},
      {"sle4404", "ser 40+13", [](int32_t h, uint8_t*) { return ser_4404(h, 40, 13); }, -143},
      {"sle4404", "ser 51+1", [](int32_t h, uint8_t*) { return ser_4404(h, 51, 1); }, 0},
      {"sle4404", "ser 52+1", [](int32_t h, uint8_t*) { return ser_4404(h, 52, 1); }, -144},
      {"sle4404", "ser 13+0", [](int32_t h, uint8_t*) { return ser_4404(h, 13, 0); }, -143},
      {"sle4404", "csc count 1", [](int32_t h, uint8_t* b) { return csc_4404(h, 1, b); }, -143},
      {"sle4404", "csc count 3", [](int32_t h, uint8_t* b) { return csc_4404(h, 3, b); }, -143},
      {"sle4404", "wsc count 4", [](int32_t h, uint8_t* b) { return wsc_4404(h, 4, b); }, -143},
      {"sle4404", "rsc count 0", [](int32_t h, uint8_t* b) { return rsc_4404(h, 0, b); }, -143},
      {"sle4404", "cesc count 2", [](int32_t h, uint8_t* b) { return cesc_4404(h, 2, b); }, -143},
      {"sle4404", "wesc count 5", [](int32_t h, uint8_t* b) { return wesc_4404(h, 5, b); }, -143},
      {"sle4404", "resc count 3", [](int32_t h, uint8_t* b) { return resc_4404(h, 3, b); }, -143},

      {"sle4406", "srd 0+13", [](int32_t h, uint8_t* b) { return srd_4406(h, 0, 13, b); }, 0},
      {"sle4406", "srd 12+1", [](int32_t h, uint8_t* b) { return srd_4406(h, 12, 1, b); }, 0},
      {"sle4406", "srd 12+2", [](int32_t h, uint8_t* b) { return srd_4406(h, 12, 2, b); }, -143},
      {"sle4406", "srd 13+1", [](int32_t h, uint8_t* b) { return srd_4406(h, 13, 1, b); }, -144},
      {"sle4406", "srd -1+1", [](int32_t h, uint8_t* b) { return srd_4406(h, -1, 1, b); }, -144},
      {"sle4406", "srd 0+0", [](int32_t h, uint8_t* b) { return srd_4406(h, 0, 0, b); }, -143},
      {"sle4406", "swr 0+13", [](int32_t h, uint8_t* b) { return swr_4406(h, 0, 13, b); }, 0},
      {"sle4406", "swr 12+1", [](int32_t h, uint8_t* b) { return swr_4406(h, 12, 1, b); }, 0},
      {"sle4406", "swr 0+14", [](int32_t h, uint8_t* b) { return swr_4406(h, 0, 14, b); }, -143},
      {"sle4406", "swr -1+1", [](int32_t h, uint8_t* b) { return swr_4406(h, -1, 1, b); }, -144},
      {"sle4406", "eswc 7", [](int32_t h, uint8_t*) { return eswc_4406(h, 7); }, -144},
      {"sle4406", "eswc 13", [](int32_t h, uint8_t*) { return eswc_4406(h, 13); }, -144},
      {"sle4406", "csc count 2", [](int32_t h, uint8_t* b) { return csc_4406(h, 2, b); }, -143},
      {"sle4406", "wsc count 4", [](int32_t h, uint8_t* b) { return wsc_4406(h, 4, b); }, -143},
      {"sle4406", "rsc count 2", [](int32_t h, uint8_t* b) { return rsc_4406(h, 2, b); }, -143},

      {"card101", "srd 0+172", [](int32_t h, uint8_t* b) { return srd_101(h, 0, 172, b); }, 0},
      {"card101", "srd 171+1", [](int32_t h, uint8_t* b) { return srd_101(h, 171, 1, b); }, 0},
      {"card101", "srd 171+2", [](int32_t h, uint8_t* b) { return srd_101(h, 171, 2, b); }, -143},
      {"card101", "srd 172+1", [](int32_t h, uint8_t* b) { return srd_101(h, 172, 1, b); }, -144},
      {"card101", "srd -1+1", [](int32_t h, uint8_t* b) { return srd_101(h, -1, 1, b); }, -144},
      {"card101", "srd 0+0", [](int32_t h, uint8_t* b) { return srd_101(h, 0, 0, b); }, -143},
      {"card101", "swr 0+172", [](int32_t h, uint8_t* b) { return swr_101(h, 0, 172, b); }, 0},
      {"card101", "swr -1+1", [](int32_t h, uint8_t* b) { return swr_101(h, -1, 1, b); }, -144},
      {"card101", "ser 0+172", [](int32_t h, uint8_t*) { return ser_101(h, 0, 172); }, 0},
      {"card101", "swr 171+1", [](int32_t h, uint8_t* b) { return swr_101(h, 171, 1, b); }, 0},
      {"card101", "swr 0+173", [](int32_t h, uint8_t* b) { return swr_101(h, 0, 173, b); }, -143},
      {"card101", "swr 172+1", [](int32_t h, uint8_t* b) { return swr_101(h, 172, 1, b); }, -144},
      {"card101", "ser 171+1", [](int32_t h, uint8_t*) { return ser_101(h, 171, 1); }, 0},
      {"card101", "ser 100+73", [](int32_t h, uint8_t*) { return ser_101(h, 100, 73); }, -143},
      {"card101", "ser -1+1", [](int32_t h, uint8_t*) { return ser_101(h, -1, 1); }, -144},
      {"card101", "csc count 3", [](int32_t h, uint8_t* b) { return csc_101(h, 3, b); }, -143},
      {"card101", "wsc count 1", [](int32_t h, uint8_t* b) { return wsc_101(h, 1, b); }, -143},
      {"card101", "rsc count 4", [](int32_t h, uint8_t* b) { return rsc_101(h, 4, b); }, -143},
      {"card101", "cesc count 2", [](int32_t h, uint8_t* b) { return cesc_101(h, 2, b); }, -143},
      {"card101", "wesc count 6", [](int32_t h, uint8_t* b) { return wesc_101(h, 6, b); }, -143},
      {"card101", "resc count 0", [](int32_t h, uint8_t* b) { return resc_101(h, 0, b); }, -143},
  };
  // clang-format on
  std::string current;
  // Larger than the biggest accepted transfer, 172 bytes. The rows share it, so a write sends
  // whatever earlier reads left there; this does not matter here, as the data is not compared.
  Bytes buffer(256, 0x00);
  for (const Limit& row : rows) {
    SCOPED_TRACE(testing::Message() << row.card << " " << row.what);
    // Rows are grouped by card, and one unlocked card serves the whole group, keeping what its
    // accepted writes and erases did. A row placed outside its group would get a new card.
    if (current != row.card) {
      current = row.card;
      insert(row.card);
      // Without the codes the accepted writes and erases would reach the card and be refused, and
      // the rows that expect 0 would fail.
      unlock();
    }
    EXPECT_EQ(row.call(handle_, buffer.data()), row.expected);
    // Ties the traffic to the result: a row expecting 0 must have sent at least one frame, any
    // other row none. Taking the frames also clears them for the next row.
    EXPECT_EQ(reader_.take_received_frames().empty(), row.expected != 0);
  }
}

// A code write erases the code bytes first; when the erase is refused its
// status comes back and nothing is written.
TEST_F(CodeCards, CodeWritesEraseFirstAndWriteNothingWhenTheEraseFails) {
  // address and length name the code bytes whose contents must survive the refused erase.
  struct Row {
    const char* card;
    const char* what;
    Call call;
    // The whole expected traffic of the call: an erase of exactly the code bytes and no write
    // after it.
    Bytes erase;
    size_t address;
    size_t length;
  };
  const Row rows[] = {
      {"sle4404", "wsc_4404", [](int32_t h) { return wsc_4404(h, 2, kNewCode2); },
       erase_frame(k4404, 8, 2), 8, 2},
      {"sle4404", "wesc_4404", [](int32_t h) { return wesc_4404(h, 4, kNewCode4); },
       erase_frame(k4404, 40, 4), 40, 4},
      {"card101", "wsc_101", [](int32_t h) { return wsc_101(h, 2, kNewCode2); },
       erase_frame(k101, 10, 2), 10, 2},
      {"card101", "wesc_101", [](int32_t h) { return wesc_101(h, 4, kNewCode4); },
       erase_frame(k101, 150, 4), 150, 4},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    insert(row.card);
    unlock();
    // Read from the card model and not through the reader, so it adds nothing to the frames
    // compared below.
    const Bytes before = card_->memory(row.address, row.length);
    // Refuses erase commands and nothing else. A write would still be accepted, so its absence
    // below is the decision of the call and not of the card.
    scripted_->refuse(0x76, 0x9C);
    EXPECT_EQ(row.call(handle_), -0x9C);
    EXPECT_EQ(reader_.take_received_frames(), std::vector<Bytes>{row.erase});
    // Checks the outcome as well as the traffic: the old code is still complete, so the card can
    // still be opened with it.
    EXPECT_EQ(card_->memory(row.address, row.length), before);
  }
  // The 4406 writes its code without an erase: a refused write is the result.
  insert("sle4406");
  unlock();
  scripted_->refuse(0x60, 0x9C);
  // The result comes from the write itself; there is no earlier step whose status could be
  // returned instead.
  EXPECT_EQ(wsc_4406(handle_, 3, kNewCode3), -0x9C);
  EXPECT_EQ(reader_.take_received_frames(),
            std::vector<Bytes>{write_frame(k4406, 10, {0x21, 0x43, 0x65})});
}

// csc_4406 reads bytes 10-12 back after the reader accepted the code.
TEST_F(CodeCards, Csc4406ReadsTheCodeBack) {
  insert("sle4406");
  const Bytes right = security_code();
  ASSERT_EQ(right.size(), 3u);
  // Flipping bits of the real first byte makes the value differ from the card's code, whatever
  // that code is.
  const Bytes present = {static_cast<uint8_t>(right[0] ^ 0x11), right[1], right[2]};
  const std::vector<Bytes> both = {block_frame(0x64, k4406, 0, 0, 0, present),
                                   read_frame(k4406, 10, 3)};

  // A reader that takes any code: the bytes read back are the card's code,
  // not the one presented.
  scripted_->acknowledge_only(0x64);
  // -129 is the result of the comparison: both exchanges succeeded, but the 3 bytes read back are
  // not the 3 presented.
  EXPECT_EQ(csc_4406(handle_, 3, present.data()), -129);
  EXPECT_EQ(reader_.take_received_frames(), both);

  // The read-back itself refused: its status.
  scripted_->refuse(0x61, 0x9C);
  // The acknowledgement of 0x64 set above is still in force. Without it the card would reject this
  // wrong code at the first frame, and the refused read would never be reached.
  EXPECT_EQ(csc_4406(handle_, 3, present.data()), -0x9C);
  EXPECT_EQ(reader_.take_received_frames(), both);
  scripted_->clear();

  // A wrong code is the reader's verdict, and nothing is read back.
  EXPECT_EQ(csc_4406(handle_, 3, present.data()), -corvil_sim::kStatusCodeMismatch);
  EXPECT_EQ(reader_.take_received_frames(), std::vector<Bytes>{both[0]});
  // One miss does not lock the card, so the right code still passes, and this time the bytes read
  // back agree with it.
  EXPECT_EQ(csc_4406(handle_, 3, right.data()), 0);
}

// Each counter is set to 0, then counts the 1 bits of its bytes (the 4404's
// attempt counter only bits 4-7); a failed read leaves 0.
TEST_F(CodeCards, CountersCountTheirBits) {
  using Count = std::function<int16_t(int32_t, int16_t*)>;
  // bytes is placed at address as the counter's contents, and its size is also the length of the
  // read that the call is expected to send.
  struct Row {
    const char* card;
    const char* what;
    Count count;
    size_t address;
    Bytes bytes;
    int16_t expected;
  };
  const Count rsct4404 = [](int32_t h, int16_t* n) { return rsct_4404(h, n); };
  const Count resct4404 = [](int32_t h, int16_t* n) { return resct_4404(h, n); };
  const Count rsct4406 = [](int32_t h, int16_t* n) { return rsct_4406(h, n); };
  const Count rsct101 = [](int32_t h, int16_t* n) { return rsct_101(h, n); };
  const Count resct101 = [](int32_t h, int16_t* n) { return resct_101(h, n); };
  // The 14 full bytes in the middle give 112 bits, and 0x01 and 0x80 at the two ends add one each:
  // 114. The single bits sit at the outer edges, so a count that misses the first or last byte, or
  // an end bit of one, gives another number.
  Bytes erase_101(16, 0xFF);
  erase_101[0] = 0x01;
  erase_101[15] = 0x80;
  // clang-format off
  const Row rows[] = {
      {"sle4404", "rsct_4404 0xF0", rsct4404, 10, {0xF0}, 4},
      {"sle4404", "rsct_4404 0x0F", rsct4404, 10, {0x0F}, 0},
      {"sle4404", "rsct_4404 0xA5", rsct4404, 10, {0xA5}, 2},
      {"sle4404", "resct_4404 full", resct4404, 44, Bytes(8, 0xFF), 64},
      {"sle4404", "resct_4404 mixed", resct4404, 44, {0x01, 0x03, 0x07, 0x0F, 0x00, 0x00, 0x80, 0xFF}, 19},
      {"sle4404", "resct_4404 empty", resct4404, 44, Bytes(8, 0x00), 0},
      {"sle4406", "rsct_4406 0x5A", rsct4406, 9, {0x5A}, 4},
      {"sle4406", "rsct_4406 0xFF", rsct4406, 9, {0xFF}, 8},
      {"sle4406", "rsct_4406 0x00", rsct4406, 9, {0x00}, 0},
      // Bits 4-7 or all eight: the same count for these bytes.
      {"card101", "rsct_101 0xF0", rsct101, 12, {0xF0}, 4},
      {"card101", "rsct_101 0x30", rsct101, 12, {0x30}, 2},
      {"card101", "rsct_101 0x00", rsct101, 12, {0x00}, 0},
      {"card101", "resct_101 full", resct101, 154, Bytes(16, 0xFF), 128},
      {"card101", "resct_101 mixed", resct101, 154, erase_101, 114},
  };
  // clang-format on
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // There is no unlock() here: the counters can be read before any code is presented.
    insert(row.card);
    card_->set_memory(row.address, row.bytes);
    // The bytes around the counter hold bits that must not be counted.
    card_->set_memory(row.address - 1, {0xFF});
    card_->set_memory(row.address + row.bytes.size(), {0xFF});
    // Two guarded bytes, the size of one int16_t, so a call that stores a wider value would damage
    // the guards.
    GuardedBuffer count(2);
    EXPECT_EQ(row.count(handle_, count.as_count()), 0);
    // The mixed 4404 row adds up 1 + 2 + 3 + 4 + 0 + 0 + 1 + 8 = 19. As the 4404's attempt
    // counter, 0xA5 gives 2, because just its upper half 1010 is counted, while the 4406 counts
    // the whole of 0x5A and gives 4.
    EXPECT_EQ(*count.as_count(), row.expected);
    EXPECT_TRUE(count.guards_intact());
    // The channel comes from the card's own configuration, so one expression serves all three
    // types.
    EXPECT_EQ(reader_.take_received_frames(),
              std::vector<Bytes>{read_frame(card_->config().channels[0].first,
                                            static_cast<int>(row.address),
                                            static_cast<int>(row.bytes.size()))});
    scripted_->refuse(0x61, 0x9C);
    // Starts at 77, so the 0 found afterwards can only have been stored by the call.
    int16_t n = 77;
    EXPECT_EQ(row.count(handle_, &n), -0x9C);
    EXPECT_EQ(n, 0);
    // The refused read was sent too, and would otherwise turn up in the next row's list.
    reader_.clear_received_frames();
  }
}

// Personalisation: the 4404 gives a reader status back as it is, the 101
// negated.
TEST_F(CodeCards, PersonalisationStatuses) {
  insert("sle4404");
  scripted_->refuse(0x71, 0x9C);
  // The status is positive here, so a caller has to compare the result with 0; a test for a
  // negative value would not notice the refusal.
  EXPECT_EQ(psnl_4404(handle_), 0x9C);
  scripted_->clear();
  // With the script cleared this is the card's own answer: it will not be personalised until its
  // code has been presented.
  EXPECT_EQ(psnl_4404(handle_), corvil_sim::kStatusCodeNeeded);  // before the code
  unlock();
  EXPECT_EQ(psnl_4404(handle_), 0);
  EXPECT_TRUE(card_->personalised());
  // Personalising works once. The code is still presented at this point, so the refusal comes from
  // the card's state and not from a missing code.
  EXPECT_EQ(psnl_4404(handle_), corvil_sim::kStatusPersonalised);

  insert("card101");
  // The 101 is personalised with command 0x73 and not 0x71, so the refusal has to name that one.
  scripted_->refuse(0x73, 0x9C);
  EXPECT_EQ(psnl_101(handle_), -0x9C);
  scripted_->clear();
  unlock();
  EXPECT_EQ(psnl_101(handle_), 0);
  EXPECT_EQ(psnl_101(handle_), -corvil_sim::kStatusPersonalised);
}

// Caller buffers exactly as large as each read: the card's bytes arrive,
// nothing past them is touched; a reply longer than asked for is refused
// and nothing of it is copied.
TEST_F(CodeCards, ReadsFillExactlyTheCallersBuffer) {
  using Read = std::function<int16_t(int32_t, unsigned char*)>;
  // address and size say where the card keeps the bytes that the call should return, such as 3
  // bytes at 10 for the 4406 code, so the expected data can be taken from the card itself.
  struct Row {
    const char* card;
    const char* what;
    Read read;
    size_t address;
    size_t size;
  };
  // clang-format off
  const Row rows[] = {
      {"sle4404", "srd_4404", [](int32_t h, unsigned char* b) { return srd_4404(h, 0, 52, b); }, 0, 52},
      {"sle4404", "rsc_4404", [](int32_t h, unsigned char* b) { return rsc_4404(h, 2, b); }, 8, 2},
      {"sle4404", "resc_4404", [](int32_t h, unsigned char* b) { return resc_4404(h, 4, b); }, 40, 4},
      {"sle4406", "srd_4406", [](int32_t h, unsigned char* b) { return srd_4406(h, 0, 13, b); }, 0, 13},
      {"sle4406", "rsc_4406", [](int32_t h, unsigned char* b) { return rsc_4406(h, 3, b); }, 10, 3},
      {"card101", "srd_101", [](int32_t h, unsigned char* b) { return srd_101(h, 0, 172, b); }, 0, 172},
      {"card101", "srd_101 tail", [](int32_t h, unsigned char* b) { return srd_101(h, 150, 22, b); }, 150, 22},
      {"card101", "rsc_101", [](int32_t h, unsigned char* b) { return rsc_101(h, 2, b); }, 10, 2},
      {"card101", "resc_101", [](int32_t h, unsigned char* b) { return resc_101(h, 4, b); }, 150, 4},
  };
  // clang-format on
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    insert(row.card);
    unlock();  // the code bytes read as zeros until presented
    // Taken from the card model, so it does not depend on the read path being tested.
    const Bytes stored = card_->memory(row.address, row.size);
    GuardedBuffer buffer(row.size);
    EXPECT_EQ(row.read(handle_, buffer.data()), 0);
    EXPECT_EQ(buffer.contents(), stored);
    EXPECT_TRUE(buffer.guards_intact());

    // A reply with more data than asked for (the card's bytes, then
    // zeros): the bytes asked for are taken, nothing past them.
    GuardedBuffer longer(row.size);
    // 150 is above the 144 bytes of the largest single request in these rows, so the first reply
    // is longer than asked for in each of them. Only one reply is altered; the second frame of the
    // 172-byte read is answered normally.
    reader_.inject({.oversized_replies = 1, .oversized_length = 150});
    EXPECT_EQ(row.read(handle_, longer.data()), 0);
    EXPECT_EQ(longer.contents(), stored);
    EXPECT_TRUE(longer.guards_intact());
    // A reply longer than any reply frame the library takes is refused and
    // nothing of it is copied.
    GuardedBuffer refused(row.size);
    reader_.inject({.oversized_replies = 1, .oversized_length = 400});
    EXPECT_EQ(row.read(handle_, refused.data()), -139);
    // 0x5A is the fill that GuardedBuffer uses when none is given, so this shows that the call
    // copied no byte before it refused the reply.
    EXPECT_EQ(refused.contents(), Bytes(row.size, 0x5A));
    EXPECT_TRUE(refused.guards_intact());
  }
}

TEST_F(CodeCards, CardChecks) {
  using Check = int16_t (*)(int32_t);
  // The expected value is 0 for an accepted card and -133 for a foreign one.
  struct Row {
    const char* card;
    Check check;
    // Placed at address 0, where the checks read. Bytes are matched as a unit: the 4404 takes B7
    // A0 or 81 24, but a mix of the two such as B7 24 is refused. The 4406 takes 98 20 at the
    // start, or 00 00 22, and the order counts, since 20 98 fails.
    Bytes id;
    int16_t expected;
  };
  const Row rows[] = {
      {"sle4404", chk_4404, {0xB7, 0xA0, 0x00}, 0},
      {"sle4404", chk_4404, {0x81, 0x24, 0x00}, 0},
      {"sle4404", chk_4404, {0xB7, 0x24, 0x00}, -133},
      {"sle4404", chk_4404, {0x81, 0xA0, 0x00}, -133},
      {"sle4406", chk_4406, {0x98, 0x20, 0x00}, 0},
      {"sle4406", chk_4406, {0x00, 0x00, 0x22}, 0},
      {"sle4406", chk_4406, {0x98, 0x21, 0x21}, -133},
      {"sle4406", chk_4406, {0x20, 0x98, 0x00}, -133},
      {"card101", chk_101, {0x0F, 0x0F}, 0},
      {"card101", chk_101, {0x0F, 0x0E}, -133},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message()
                 << row.card << " " << std::hex << int(row.id[0]) << " " << int(row.id[1]));
    // A new card for each row, so the bytes under test are its one difference from a card as
    // delivered.
    insert(row.card);
    card_->set_memory(0, row.id);
    EXPECT_EQ(row.check(handle_), row.expected);
  }

  // Registered codes: slot 3 widens chk_4404, slot 4 chk_4406; the 101 has
  // no slot.
  const uint8_t extra[4] = {0x12, 0x34, 0x56, 0x78};
  // The rows below use the four bytes as two pairs, 12 34 and 56 78: chk_4404 accepts the second,
  // chk_4406 the first, and 12 78, made up from both, is refused. Slots 0 to 4 are all filled, so
  // the 101's refusal cannot be put down to the slot chosen.
  for (int slot = 0; slot < 5; ++slot)
    ASSERT_EQ(set_code(static_cast<int16_t>(slot), 2, 4, extra), 0);
  const Row registered[] = {
      {"sle4404", chk_4404, {0x56, 0x78, 0x00}, 0},
      {"sle4404", chk_4404, {0x12, 0x78, 0x00}, -133},
      {"sle4406", chk_4406, {0x12, 0x34, 0x00}, 0},
      {"card101", chk_101, {0x12, 0x34}, -133},
  };
  for (const Row& row : registered) {
    SCOPED_TRACE(testing::Message() << row.card << " registered " << std::hex << int(row.id[0]));
    insert(row.card);
    card_->set_memory(0, row.id);
    EXPECT_EQ(row.check(handle_), row.expected);
  }
  // set_code takes no handle, so what it stores is not tied to this test's reader. The slots are
  // set again with 0, 0 so that later checks do not meet the extra codes.
  for (int slot = 0; slot < 5; ++slot)
    ASSERT_EQ(set_code(static_cast<int16_t>(slot), 0, 0, extra), 0);

  // A failed read: chk_4404 returns its code, chk_4406 and chk_101 -133.
  const std::pair<const char*, std::pair<Check, int16_t>> failed[] = {
      {"sle4404", {chk_4404, -0x9C}}, {"sle4406", {chk_4406, -133}}, {"card101", {chk_101, -133}}};
  for (const auto& [card, check] : failed) {
    SCOPED_TRACE(card);
    insert(card);
    scripted_->refuse(0x61, 0x9C);
    // With chk_4404 a caller can tell a failed read from a foreign card; with the other two both
    // cases come out as -133.
    EXPECT_EQ(check.first(handle_), check.second);
  }
}

// The cards keep their own counters: wrong codes use up attempts, a right
// one fills the counter again, the last wrong one locks the card, and a
// locked card stays locked through the reader's card power off and a
// reinsertion. Power off also forgets a presented code.
TEST_F(CodeCards, WrongCodesLockTheCardForGood) {
  using Present = std::function<int16_t(int32_t, const Bytes&)>;
  using Count = std::function<int16_t(int32_t, int16_t*)>;
  // present, attempts and write wrap the calls of one card type, so the same sequence of steps
  // runs on all three.
  struct Row {
    const char* card;
    Present present;
    Count attempts;
    // The attempts of a new card, counted as 1 bits: 4 for the 4404 and 101, 8 for the 4406.
    int16_t full;
    // A one-byte write that the card accepts only while its code is presented, used below to find
    // out whether it is.
    Call write;
  };
  const Row rows[] = {
      {"sle4404", [](int32_t h, const Bytes& c) { return csc_4404(h, 2, c.data()); },
       [](int32_t h, int16_t* n) { return rsct_4404(h, n); }, 4,
       [](int32_t h) { return swr_4404(h, 20, 1, kData); }},
      {"sle4406", [](int32_t h, const Bytes& c) { return csc_4406(h, 3, c.data()); },
       [](int32_t h, int16_t* n) { return rsct_4406(h, n); }, 8,
       [](int32_t h) { return swr_4406(h, 2, 1, kData); }},
      {"card101", [](int32_t h, const Bytes& c) { return csc_101(h, 2, c.data()); },
       [](int32_t h, int16_t* n) { return rsct_101(h, n); }, 4,
       [](int32_t h) { return swr_101(h, 30, 1, kData); }},
  };
  // The calls return the card's statuses negated, so both expected values are negated once here.
  const int16_t wrong_status = -corvil_sim::kStatusCodeMismatch;
  const int16_t locked_status = -corvil_sim::kStatusCardLocked;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.card);
    insert(row.card);
    const Bytes right = security_code();
    Bytes wrong = right;
    // Flips one bit of the real code, which makes it wrong whatever the code is.
    wrong[0] ^= 0x01;
    // Starts at -1, which no counter can give, so a call that stored nothing would be noticed.
    int16_t left = -1;
    EXPECT_EQ(row.write(handle_), -corvil_sim::kStatusCodeNeeded);

    EXPECT_EQ(row.present(handle_, wrong), wrong_status);
    ASSERT_EQ(row.attempts(handle_, &left), 0);
    EXPECT_EQ(left, row.full - 1);
    EXPECT_EQ(row.present(handle_, right), 0);
    ASSERT_EQ(row.attempts(handle_, &left), 0);
    EXPECT_EQ(left, row.full);
    EXPECT_EQ(row.write(handle_), 0);

    ASSERT_EQ(turn_off(handle_), 0);  // the card forgets the code
    ASSERT_EQ(turn_on(handle_), 0);
    // The same write passed a moment ago. A presented code lasts until power off, whereas the
    // counter is kept by the card.
    EXPECT_EQ(row.write(handle_), -corvil_sim::kStatusCodeNeeded);

    // The counter is full again here, so full - 1 misses report a mismatch and the next one uses
    // the last attempt: on the 4404, three mismatches and then the locked status.
    for (int16_t i = 1; i < row.full; ++i) EXPECT_EQ(row.present(handle_, wrong), wrong_status);
    EXPECT_EQ(row.present(handle_, wrong), locked_status);
    ASSERT_EQ(row.attempts(handle_, &left), 0);
    EXPECT_EQ(left, 0);
    // Even the right code gets the locked status, and it no longer fills the counter.
    EXPECT_EQ(row.present(handle_, right), locked_status);

    ASSERT_EQ(turn_off(handle_), 0);
    ASSERT_EQ(turn_on(handle_), 0);
    EXPECT_EQ(row.present(handle_, right), locked_status);
    reader_.remove_card();
    // Puts the same card object back. insert() would build a new one with full attempts, and that
    // would show nothing about the lock.
    reader_.insert_card(scripted_);
    EXPECT_EQ(row.present(handle_, right), locked_status);
    // A write to a locked card is still answered with the code-needed status, not with the locked
    // one.
    EXPECT_EQ(row.write(handle_), -corvil_sim::kStatusCodeNeeded);
  }
}

// Erasing sets bytes to 0xFF; a write only clears bits, so a byte is
// rewritten by erasing it first. The 4404's erase code guards the erase of
// its erase-code area and uses up an attempt for each wrong one.
TEST_F(CodeCards, EraseCodeGuardsErasesAndCountsDown) {
  insert("sle4404");
  const Bytes code = security_code();
  // Presents the security code alone. unlock() would present the erase code too, and the refusal
  // at address 40 below would not happen.
  ASSERT_EQ(csc_4404(handle_, 2, code.data()), 0);
  const uint8_t first = 0x0F, second = 0xF3;
  ASSERT_EQ(swr_4404(handle_, 2, 1, &first), 0);
  // 0x0F is 0000 1111 and 0xF3 is 1111 0011; bits 0 and 1 are the ones set in both, which leaves
  // 0x03.
  ASSERT_EQ(swr_4404(handle_, 2, 1, &second), 0);
  uint8_t byte = 0;
  ASSERT_EQ(srd_4404(handle_, 2, 1, &byte), 0);
  EXPECT_EQ(byte, 0x03);  // old AND new
  // At byte 2 the security code is enough for an erase; in this test the erase code comes into
  // play at address 40.
  ASSERT_EQ(ser_4404(handle_, 2, 1), 0);
  ASSERT_EQ(srd_4404(handle_, 2, 1, &byte), 0);
  EXPECT_EQ(byte, 0xFF);

  int16_t left = 0;
  ASSERT_EQ(resct_4404(handle_, &left), 0);
  // The counter has 8 bytes of 8 bits, all still set.
  EXPECT_EQ(left, 64);
  EXPECT_EQ(ser_4404(handle_, 40, 4), -corvil_sim::kStatusCodeNeeded);
  Bytes wrong = erase_code();
  // Changes the last of the four bytes, so a comparison that stops early would let this code pass.
  wrong[3] ^= 0x80;
  EXPECT_EQ(cesc_4404(handle_, 4, wrong.data()), -corvil_sim::kStatusCodeMismatch);
  ASSERT_EQ(resct_4404(handle_, &left), 0);
  EXPECT_EQ(left, 63);
  // Accepted, yet the count below stays at 63. A right security code fills its counter again; a
  // miss on the erase code is not given back.
  EXPECT_EQ(cesc_4404(handle_, 4, erase_code().data()), 0);
  ASSERT_EQ(resct_4404(handle_, &left), 0);
  EXPECT_EQ(left, 63);  // a right erase code does not fill the counter
  // wesc_4404 begins with an erase at address 40, the step that was refused before the erase code
  // was presented.
  ASSERT_EQ(wesc_4404(handle_, 4, kNewCode4), 0);
  uint8_t back[4] = {};
  ASSERT_EQ(resc_4404(handle_, 4, back), 0);
  EXPECT_EQ(Bytes(back, back + 4), Bytes(kNewCode4, kNewCode4 + 4));
}

// A burnt fuse keeps the identification bytes from every write and erase,
// through power off, and a fuse command with flag 0 does not mend it.
TEST_F(CodeCards, BurntFuseStaysBurnt) {
  // write_id and erase_id touch one identification byte, byte 0 on the 4404 and byte 2 on the 101.
  struct Row {
    const char* card;
    std::function<int16_t(int32_t, int16_t)> fuse;
    Call write_id;
    Call erase_id;
  };
  const Row rows[] = {
      {"sle4404", [](int32_t h, int16_t f) { return fakefus_4404(h, f); },
       [](int32_t h) { return swr_4404(h, 0, 1, kData); },
       [](int32_t h) { return ser_4404(h, 0, 1); }},
      {"card101", [](int32_t h, int16_t f) { return fakefus_101(h, f); },
       [](int32_t h) { return swr_101(h, 2, 1, kData); },
       [](int32_t h) { return ser_101(h, 2, 1); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.card);
    insert(row.card);
    unlock();
    // Flag 0 sends the fuse command without burning anything, as the erase after it shows by still
    // succeeding.
    EXPECT_EQ(row.fuse(handle_, 0), 0);
    EXPECT_EQ(row.erase_id(handle_), 0);
    EXPECT_EQ(row.fuse(handle_, 1), 0);
    EXPECT_TRUE(card_->fuse_burnt());
    // The codes are presented, so the fuse is the reason for this refusal, and it is reported with
    // a status of its own.
    EXPECT_EQ(row.write_id(handle_), -corvil_sim::kStatusFuseBurnt);
    EXPECT_EQ(row.erase_id(handle_), -corvil_sim::kStatusFuseBurnt);
    ASSERT_EQ(turn_off(handle_), 0);
    ASSERT_EQ(turn_on(handle_), 0);
    // Power off made the card forget its codes. They are presented again so that the refusals
    // below come from the fuse and not from a missing code.
    unlock();
    // Returns 0 even though the fuse stays burnt, so the result of this call says nothing about
    // the fuse; the two refusals that follow do.
    EXPECT_EQ(row.fuse(handle_, 0), 0);
    EXPECT_EQ(row.write_id(handle_), -corvil_sim::kStatusFuseBurnt);
    EXPECT_EQ(row.erase_id(handle_), -corvil_sim::kStatusFuseBurnt);
  }
}

}  // namespace
}  // namespace corvil_test
