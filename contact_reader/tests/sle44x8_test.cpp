// SLE4418/SLE4428 cards in the simulated reader: limits and their codes,
// pieces on the wire, protection bits, the security code and its counter,
// and the card checks.
#include <gtest/gtest.h>

#include <functional>

#include "corvil_sim/cards/card_registry.h"
#include "simulated_reader.h"

namespace corvil_test {
namespace {

// Runs the 4418 and 4428 exports against cards made by name and checks results, exact frames,
// memory and protection bits. A test inserts a card, presents the code if it is a 4428 that must
// accept writes, makes its calls through handle_ and then inspects card_ and the frame log.
// Several tests keep their calls in a table and run one loop over both card types. The log gathers
// frames from all calls, so it is cleared just before the calls whose traffic is compared.
class Sle44x8 : public SimulatedReader {
 protected:
  // card_ is shared with the reader, so a test can change or inspect the memory while the card is
  // inserted. After inserting an sle4428 the code has to be presented before any write.
  void insert(const char* name) {
    card_ = corvil_sim::make_card(name);
    ASSERT_NE(card_, nullptr);
    reader_.insert_card(card_);
  }
  // Two 0xFF bytes are the code the simulated sle4428 starts with. The log is cleared so that the
  // frame carrying the code is not counted among those of the test.
  void present_code() {
    const uint8_t code[2] = {0xFF, 0xFF};
    ASSERT_EQ(csc_4428(handle_, 2, code), 0);
    reader_.clear_received_frames();
  }
  std::shared_ptr<corvil_sim::MemoryCard> card_;
};

// Values wrap at 256. As 3 is odd they repeat only after 256 bytes, so the 200 bytes used below
// all differ and a swapped or shifted piece cannot go unnoticed.
Bytes pattern(size_t count, uint8_t seed) {
  Bytes b(count);
  for (size_t i = 0; i < count; ++i) b[i] = static_cast<uint8_t>(seed + i * 3);
  return b;
}

using Call = std::function<int16_t(int32_t, uint8_t*)>;

// One call at or just past a limit. The text in what must contain the card number, because the
// loop picks the rows for the inserted card by it.
struct LimitCase {
  const char* what;
  Call call;
  int16_t expected;
};

// Every accepted edge goes through to the card; every refused one sends
// nothing.
TEST_F(Sle44x8, LimitsAndTheirCodes) {
  // clang-format off
  const LimitCase cases[] = {
      {"srd_4418 0+1024", [](int32_t h, uint8_t* b) { return srd_4418(h, 0, 1024, b); }, 0},
      {"srd_4418 1023+1", [](int32_t h, uint8_t* b) { return srd_4418(h, 1023, 1, b); }, 0},
      {"srd_4418 1023+2", [](int32_t h, uint8_t* b) { return srd_4418(h, 1023, 2, b); }, -143},
      {"srd_4418 1024+1", [](int32_t h, uint8_t* b) { return srd_4418(h, 1024, 1, b); }, -144},
      {"srd_4418 -1+1", [](int32_t h, uint8_t* b) { return srd_4418(h, -1, 1, b); }, -144},
      {"srd_4418 0+0", [](int32_t h, uint8_t* b) { return srd_4418(h, 0, 0, b); }, -143},
      {"srd_4418 0-1", [](int32_t h, uint8_t* b) { return srd_4418(h, 0, -1, b); }, -143},
      {"swr_4418 1023+1", [](int32_t h, uint8_t* b) { return swr_4418(h, 1023, 1, b); }, 0},
      {"swr_4418 1024+1", [](int32_t h, uint8_t* b) { return swr_4418(h, 1024, 1, b); }, -144},
      {"swr_4418 0+1025", [](int32_t h, uint8_t* b) { return swr_4418(h, 0, 1025, b); }, -143},
      {"rdwpb_4418 1023+1", [](int32_t h, uint8_t* b) { return rdwpb_4418(h, 1023, 1, b); }, 0},
      {"rdwpb_4418 1023+2", [](int32_t h, uint8_t* b) { return rdwpb_4418(h, 1023, 2, b); }, -143},
      {"wrwpb_4418 1024+1", [](int32_t h, uint8_t* b) { return wrwpb_4418(h, 1024, 1, b); }, -144},
      {"pwr_4418 0+0", [](int32_t h, uint8_t* b) { return pwr_4418(h, 0, 0, b); }, -143},
      {"pwr_4418 1000+25", [](int32_t h, uint8_t* b) { return pwr_4418(h, 1000, 25, b); }, -143},
      {"srd_4428 1023+1", [](int32_t h, uint8_t* b) { return srd_4428(h, 1023, 1, b); }, 0},
      {"srd_4428 1024+1", [](int32_t h, uint8_t* b) { return srd_4428(h, 1024, 1, b); }, -144},
      {"srd_4428 1+1024", [](int32_t h, uint8_t* b) { return srd_4428(h, 1, 1024, b); }, -143},
      {"swr_4428 1020+1", [](int32_t h, uint8_t* b) { return swr_4428(h, 1020, 1, b); }, 0},
      {"swr_4428 1021+1", [](int32_t h, uint8_t* b) { return swr_4428(h, 1021, 1, b); }, -144},
      {"swr_4428 1020+2", [](int32_t h, uint8_t* b) { return swr_4428(h, 1020, 2, b); }, -143},
      {"swr_4428 0+1022", [](int32_t h, uint8_t* b) { return swr_4428(h, 0, 1022, b); }, -143},
      {"rdwpb_4428 1020+1", [](int32_t h, uint8_t* b) { return rdwpb_4428(h, 1020, 1, b); }, 0},
      {"rdwpb_4428 1021+1", [](int32_t h, uint8_t* b) { return rdwpb_4428(h, 1021, 1, b); }, -144},
      {"wrwpb_4428 1020+1", [](int32_t h, uint8_t* b) { return wrwpb_4428(h, 1020, 1, b); }, 0},
      {"wrwpb_4428 1020+2", [](int32_t h, uint8_t* b) { return wrwpb_4428(h, 1020, 2, b); }, -143},
      {"pwr_4428 1021+1", [](int32_t h, uint8_t* b) { return pwr_4428(h, 1021, 1, b); }, -144},
      {"csc_4428 count 3", [](int32_t h, uint8_t* b) { return csc_4428(h, 3, b); }, -143},
      {"wsc_4428 count 1", [](int32_t h, uint8_t* b) { return wsc_4428(h, 1, b); }, -143},
      {"rsc_4428 count 0", [](int32_t h, uint8_t* b) { return rsc_4428(h, 0, b); }, -143},
  };
  // clang-format on
  Bytes buffer(2 * 1024 + 16, 0x00);
  // A plain read reaches address 1023 on both cards. On the 4428, writes and reads with protection
  // bits stop at 1020, so 1020+1 passes, 1021+1 fails on the address (-144) and 1020+2 on the
  // count (-143). The security code sits above that limit, at 1022 and 1023.
  for (const char* name : {"sle4418", "sle4428"}) {
    insert(name);
    // Without the code the accepted 4428 write rows would return the card's refusal instead of 0.
    if (std::string(name) == "sle4428") present_code();
    for (const LimitCase& c : cases) {
      // Skipping the three letters "sle" leaves "4418" or "4428", which is looked for in the row's
      // text; rows for the other card are passed over.
      if (std::string(c.what).find(name + 3) == std::string::npos) continue;
      SCOPED_TRACE(c.what);
      reader_.clear_received_frames();
      EXPECT_EQ(c.call(handle_, buffer.data()), c.expected);
      // Compares two truth values: an accepted call must have sent at least one frame, a refused
      // one none at all.
      EXPECT_EQ(reader_.received_frames().empty(), c.expected != 0);
    }
  }
}

TEST_F(Sle44x8, TransfersGoInPiecesAtAbsoluteAddresses) {
  struct Case {
    const char* card;
    std::function<int16_t(int32_t, uint8_t*)> call;
    uint8_t command;
    uint8_t channel;
    std::vector<std::pair<uint16_t, uint16_t>> pieces;  // address, count
  };
  std::vector<std::pair<uint16_t, uint16_t>> reads_4418, reads_4428;
  // The 4418 is read 90 bytes at a time: 11 * 90 = 990, leaving 34 of 1024. The 4428 goes by 65:
  // 15 * 65 = 975, leaving 49. Reads with protection bits use 45 on both cards, as every address
  // brings two bytes back.
  for (uint16_t k = 0; k < 11; ++k) reads_4418.push_back({k * 90, 90});
  reads_4418.push_back({990, 34});
  for (uint16_t k = 0; k < 15; ++k) reads_4428.push_back({k * 65, 65});
  reads_4428.push_back({975, 49});
  const Case cases[] = {
      {"sle4418", [](int32_t h, uint8_t* b) { return srd_4418(h, 0, 1024, b); }, 0x61, 0x76,
       reads_4418},
      {"sle4428", [](int32_t h, uint8_t* b) { return srd_4428(h, 0, 1024, b); }, 0x61, 0x77,
       reads_4428},
      {"sle4418",
       [](int32_t h, uint8_t* b) { return rdwpb_4418(h, 0, 100, b); },
       0x6E,
       0x76,
       {{0, 45}, {45, 45}, {90, 10}}},
      {"sle4428",
       [](int32_t h, uint8_t* b) { return rdwpb_4428(h, 930, 91, b); },
       0x6E,
       0x77,
       {{930, 45}, {975, 45}, {1020, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.card);
    insert(c.card);
    reader_.clear_received_frames();
    // Room for two bytes per address, the most a read with protection bits could return for the
    // whole card.
    Bytes out(2 * 1024, 0);
    ASSERT_EQ(c.call(handle_, out.data()), 0);
    std::vector<Bytes> expected;
    for (auto [address, n] : c.pieces) {
      // Address and count both go high byte first: address 930 is 0x03A2 and is sent as 0x03,
      // 0xA2, and a count of 45 as 0x00, 0x2D.
      expected.push_back(command_frame(
          c.command,
          {c.channel, 0, 0, static_cast<uint8_t>(address >> 8), static_cast<uint8_t>(address),
           static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)}));
    }
    EXPECT_EQ(reader_.take_received_frames(), expected);
  }
}

TEST_F(Sle44x8, WritesGoInPiecesWithTheirCommand) {
  // Only the plain write to the 4428 uses pieces of 65; the protecting write and the compare use
  // 90 on both cards.
  struct Case {
    const char* card;
    int16_t (*call)(int32_t, int16_t, int16_t, const unsigned char*);
    uint8_t command;
    uint16_t piece;
  } cases[] = {
      {"sle4418", swr_4418, 0x60, 90},   {"sle4428", swr_4428, 0x60, 65},
      {"sle4418", wrwpb_4418, 0x6D, 90}, {"sle4428", wrwpb_4428, 0x6D, 90},
      {"sle4418", pwr_4418, 0x6F, 90},   {"sle4428", pwr_4428, 0x6F, 90},
  };
  const Bytes data = pattern(200, 0x40);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.card << " command " << int(c.command));
    insert(c.card);
    if (std::string(c.card) == "sle4428") present_code();
    card_->set_memory(300, data);  // so that a compare protects what it compares
    reader_.clear_received_frames();
    ASSERT_EQ(c.call(handle_, 300, 200, data.data()), 0);
    const auto frames = reader_.take_received_frames();
    // Division rounded up: 200 bytes make 3 frames in pieces of 90 (90, 90, 20) and 4 in pieces of
    // 65 (65, 65, 65, 5).
    ASSERT_EQ(frames.size(), (200u + c.piece - 1) / c.piece);
    for (size_t k = 0; k < frames.size(); ++k) {
      const size_t at = k * c.piece;
      const size_t n = std::min<size_t>(c.piece, 200 - at);
      const auto address = static_cast<uint16_t>(300 + at);
      // The frame is spelled out byte by byte. Its length field counts the channel, two zero
      // bytes, the two address bytes and the data, hence n + 5: a piece of 90 gives 95, which fits
      // the low length byte.
      Bytes expected = {0xAA,
                        c.command,
                        0x00,
                        static_cast<uint8_t>(n + 5),
                        card_->config().channels[0].first,
                        0x00,
                        0x00,
                        static_cast<uint8_t>(address >> 8),
                        static_cast<uint8_t>(address)};
      expected.insert(expected.end(), data.begin() + static_cast<long>(at),
                      data.begin() + static_cast<long>(at + n));
      // The check byte is the XOR of everything before it, the start byte 0xAA included.
      uint8_t x = 0;
      for (uint8_t b : expected) x ^= b;
      expected.push_back(x);
      EXPECT_EQ(frames[k], expected) << "piece " << k;
    }
    // The card held the same bytes before the call, so this shows that none of the three commands
    // disturbs them; the frames above show what was sent.
    EXPECT_EQ(card_->memory(300, 200), data);
  }
}

// Protection against the card model: a protecting write protects what it
// writes, a compare protects only bytes that match, a plain write leaves
// protected bytes alone, and the read with protection bits shows both.
TEST_F(Sle44x8, ProtectionBitsFollowTheCard) {
  for (const char* name : {"sle4418", "sle4428"}) {
    SCOPED_TRACE(name);
    insert(name);
    const bool coded = std::string(name) == "sle4428";
    if (coded) present_code();
    auto wrwpb = coded ? wrwpb_4428 : wrwpb_4418;
    auto pwr = coded ? pwr_4428 : pwr_4418;
    auto swr = coded ? swr_4428 : swr_4418;
    auto rdwpb = coded ? rdwpb_4428 : rdwpb_4418;

    const Bytes guarded = {0x11, 0x22, 0x33};
    ASSERT_EQ(wrwpb(handle_, 10, 3, guarded.data()), 0);
    // Set directly in the model, so these bytes are stored but not yet protected when the compare
    // comes.
    card_->set_memory(20, {0x5A, 0x5B, 0x5C});
    const Bytes compared = {0x5A, 0x00, 0x5C};
    // The middle byte differs (0x00 against 0x5B), so 20 and 22 become protected and 21 does not.
    // The call still returns 0: a mismatch is not reported as an error.
    ASSERT_EQ(pwr(handle_, 20, 3, compared.data()), 0);
    const Bytes overwrite(16, 0xEE);
    // Covers addresses 8 to 23, a range that includes both groups. Protected bytes inside it are
    // skipped by the card without failing the write, so only 21 of the second group turns into
    // 0xEE.
    ASSERT_EQ(swr(handle_, 8, 16, overwrite.data()), 0);

    for (size_t b = 8; b < 24; ++b) {
      const bool expect_protected = (b >= 10 && b < 13) || b == 20 || b == 22;
      EXPECT_EQ(card_->is_protected(b), expect_protected) << "byte " << b;
    }
    EXPECT_EQ(card_->memory(10, 3), guarded);
    EXPECT_EQ(card_->memory(20, 3), (Bytes{0x5A, 0xEE, 0x5C}));

    Bytes out(2 * 16 + 4, 0xCC);
    ASSERT_EQ(rdwpb(handle_, 8, 16, out.data()), 0);
    for (size_t i = 0; i < 16; ++i) {
      const size_t b = 8 + i;
      EXPECT_EQ(out[2 * i], card_->memory(b, 1)[0]) << "byte " << b;
      // Each address yields a pair, the data byte and then its protection bit, where 0 means
      // protected and 1 still writable.
      EXPECT_EQ(out[2 * i + 1], card_->is_protected(b) ? 0x00 : 0x01) << "bit of " << b;
    }
    EXPECT_EQ(Bytes(out.begin() + 32, out.end()), Bytes(4, 0xCC));  // nothing past 2 x count
  }
}

TEST_F(Sle44x8, SecurityCodeGuardsWritesAndCountsAttempts) {
  insert("sle4428");
  const uint8_t data[2] = {1, 2};
  EXPECT_EQ(swr_4428(handle_, 100, 2, data), -corvil_sim::kStatusCodeNeeded);
  // The refused write must leave the memory as it was, all 0xFF here.
  EXPECT_EQ(card_->memory(100, 2), Bytes(2, 0xFF));

  const uint8_t wrong[2] = {0x12, 0x34};
  const uint8_t right[2] = {0xFF, 0xFF};
  int16_t attempts = -1;
  reader_.clear_received_frames();
  EXPECT_EQ(csc_4428(handle_, 2, wrong), -corvil_sim::kStatusCodeMismatch);
  ASSERT_EQ(rsct_4428(handle_, &attempts), 0);
  // The counter starts at 8 on this card, so one wrong code leaves 7; the correct code below
  // restores 8.
  EXPECT_EQ(attempts, 7);
  EXPECT_EQ(reader_.take_received_frames(),
            (std::vector<Bytes>{command_frame(0x64, {0x77, 0, 0, 0, 0, 0x12, 0x34}),
                                command_frame(0x67, {0x77, 0, 0, 0, 0, 0, 1})}));
  EXPECT_EQ(csc_4428(handle_, 2, right), 0);
  ASSERT_EQ(rsct_4428(handle_, &attempts), 0);
  EXPECT_EQ(attempts, 8);
  EXPECT_EQ(swr_4428(handle_, 100, 2, data), 0);
  EXPECT_EQ(card_->memory(100, 2), (Bytes{1, 2}));

  reader_.clear_received_frames();
  const uint8_t new_code[2] = {0xA5, 0x5A};
  ASSERT_EQ(wsc_4428(handle_, 2, new_code), 0);
  uint8_t code[2] = {};
  ASSERT_EQ(rsc_4428(handle_, 2, code), 0);
  EXPECT_EQ(Bytes(code, code + 2), Bytes(new_code, new_code + 2));
  // The code is changed with the ordinary write command and read with the ordinary read, at 0x03FE
  // (1022), an address swr_4428 itself refuses. The length is 7, five header bytes plus two of
  // code. The zero bytes are left out of the XOR because they do not alter it.
  EXPECT_EQ(reader_.take_received_frames(),
            (std::vector<Bytes>{
                Bytes{0xAA, 0x60, 0x00, 0x07, 0x77, 0x00, 0x00, 0x03, 0xFE, 0xA5, 0x5A,
                      static_cast<uint8_t>(0xAA ^ 0x60 ^ 0x07 ^ 0x77 ^ 0x03 ^ 0xFE ^ 0xA5 ^ 0x5A)},
                command_frame(0x61, {0x77, 0, 0, 0x03, 0xFE, 0, 2})}));
  EXPECT_EQ(card_->security_code(), Bytes(new_code, new_code + 2));

  // Loss of power ends the presented state but keeps the new code, so writes are refused again
  // until new_code is given, and the old code is now a mismatch.
  card_->power_cycle();
  EXPECT_FALSE(card_->code_presented());
  EXPECT_EQ(swr_4428(handle_, 100, 2, data), -corvil_sim::kStatusCodeNeeded);
  EXPECT_EQ(csc_4428(handle_, 2, right), -corvil_sim::kStatusCodeMismatch);
  EXPECT_EQ(csc_4428(handle_, 2, new_code), 0);
  EXPECT_TRUE(card_->code_presented());
}

TEST_F(Sle44x8, CardChecks) {
  insert("sle4428");
  EXPECT_EQ(chk_4428(handle_), 0);
  EXPECT_EQ(reader_.take_received_frames(),
            std::vector<Bytes>{command_frame(0x61, {0x77, 0, 0, 0, 0, 0, 4})});
  // The check reads the first four bytes of the card. These are not a built-in code, so they pass
  // only while registered in slot 6.
  card_->set_memory(0, {0x92, 0x23, 0x10, 0x90});
  EXPECT_EQ(chk_4428(handle_), -133);
  const uint8_t codes[4] = {0x92, 0x23, 0x10, 0x90};
  ASSERT_EQ(set_code(6, 1, 4, codes), 0);
  EXPECT_EQ(chk_4428(handle_), 0);
  // A count of 0 empties the slot. set_code takes no handle, so a registration is not tied to one
  // connection and should not be left behind for other tests.
  ASSERT_EQ(set_code(6, 0, 0, codes), 0);
  EXPECT_EQ(chk_4428(handle_), -133);

  reader_.remove_card();
  reader_.clear_received_frames();
  EXPECT_EQ(chk_4428(handle_), -corvil_sim::kStatusNoCard);  // a failed read returns its code
  // chk_4418 and auto_chk return 0 with no card in the reader and send nothing, so their result
  // says nothing about whether a card is present.
  EXPECT_EQ(chk_4418(handle_), 0);
  EXPECT_EQ(auto_chk(handle_), 0);
  EXPECT_EQ(reader_.take_received_frames().size(), 1u);  // chk_4428's read alone
}

}  // namespace
}  // namespace corvil_test
