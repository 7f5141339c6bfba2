// The 1608 secure memory card model driven by command frames through the
// reader: its answer to reset, the codes and their counters, the access
// registers, the authentication by its own cipher, the configuration
// zone's rules before and after the fuse, and the broken commands it
// counts.
#include "corvil_sim/cards/secure_memory_card.h"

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
using testing::command_frame;

constexpr uint8_t kCh = kCard1608Channel;

// The zone number is the whole selector here, so its high byte stays 00. Address and count are cut
// to 16 bits, so a test has to keep them below 0x10000.
Bytes user_read(uint8_t zone, size_t address, size_t count) {
  return testing::card_read(0x61, kCh, zone, static_cast<uint16_t>(address),
                            static_cast<uint16_t>(count));
}
Bytes user_write(uint8_t zone, size_t address, const Bytes& data) {
  return testing::card_write(0x60, kCh, zone, static_cast<uint16_t>(address), data);
}
// Same command code as `user_read`; only the selector 01 00 turns it to the configuration zone,
// where access registers, codes and counters are plain addressed bytes.
Bytes config_read(size_t address, size_t count) {
  return testing::card_read(0x61, kCh, 0x0100, static_cast<uint16_t>(address),
                            static_cast<uint16_t>(count));
}
Bytes config_write(size_t address, const Bytes& data) {
  return testing::card_write(0x60, kCh, 0x0100, static_cast<uint16_t>(address), data);
}
// Code of set i, the read code when `read`; the counter address as the
// card expects it unless one is given.
Bytes present(int set, bool read, const Bytes& code, int counter = -1) {
  // Each set takes eight bytes from 0x40 on: write counter, three bytes of write code, read
  // counter, three bytes of read code. Set 3 thus gives 0x58 for its write code and 0x5C for its
  // read code. A negative `counter` asks for this sum, since 0 could be a real address.
  const int address = counter >= 0 ? counter : 0x40 + 8 * set + (read ? 4 : 0);
  // Bit 3 of the set byte chooses the read code: set 5 is sent as 5 for its write code and as 13
  // for its read code.
  Bytes p = {
      kCh, 0, 0, 0, 0, static_cast<uint8_t>(address), static_cast<uint8_t>(set + (read ? 8 : 0))};
  p.insert(p.end(), code.begin(), code.end());
  return command_frame(0x64, p);
}
Bytes write_code(int set) {
  return {0x16, 0x08, static_cast<uint8_t>(set)};
}
// The top bit of the last byte keeps the two codes of a set apart: on a new card set 3 writes with
// 16 08 03 and reads with 16 08 83.
Bytes read_code(int set) {
  return {0x16, 0x08, static_cast<uint8_t>(0x80 | set)};
}
// Q0 and Q1 follow each other without lengths, and the card wants 16 bytes in all. The sizes are
// not checked here, which lets a test send 15.
Bytes authenticate(const Bytes& q0, const Bytes& q1) {
  Bytes p = {kCh, 0, 0, 0, 0};
  p.insert(p.end(), q0.begin(), q0.end());
  p.insert(p.end(), q1.begin(), q1.end());
  return command_frame(0x6D, p);
}
// The last two bytes are the count of answer bytes, high byte first; the card takes 4 and refuses
// 3.
const Bytes kReset = command_frame(0x63, {kCh, 0, 0, 0, 0, 0, 4});
const Bytes kPersonalise = command_frame(0x71, {kCh, 0, 0, 0, 0});
// Power off is sent to 0x80 and not to the card's channel `kCh`.
const Bytes kPowerOff = command_frame(0xB3, {0x80, 0, 0, 0, 0});

// Each `Slot` starts with a new card in its own reader. The test shares ownership of the card, so
// it can look at registers and flags, or set them, without sending a command.
struct Slot {
  Slot() : card(std::make_shared<SecureMemoryCard>()) { reader.insert_card(card); }
  Bytes send(const Bytes& frame) { return reader.process_frame(frame); }
  uint8_t status(const Bytes& frame) {
    const Bytes reply = send(frame);
    // A reply too short to hold a status becomes 0xFF, which no test here expects, so a missing
    // answer fails the comparison.
    return reply.size() > 1 ? reply[1] : 0xFF;
  }
  Bytes data(const Bytes& frame) {
    const Bytes reply = send(frame);
    EXPECT_GE(reply.size(), 5u);
    EXPECT_EQ(reply[1], 0) << "status";
    // Four bytes precede the data and one follows it, so the four bytes of the answer to reset
    // come in a frame of nine, and a reply without data has five.
    return Bytes(reply.begin() + 4, reply.end() - 1);
  }
  Reader reader;
  std::shared_ptr<SecureMemoryCard> card;
};

TEST(Card1608, IsInTheCatalogueAndAnswersResetWithItsFourBytes) {
  auto model = make_card_model("card1608");
  ASSERT_NE(std::dynamic_pointer_cast<SecureMemoryCard>(model), nullptr);
  Slot slot;
  EXPECT_EQ(slot.data(kReset), (Bytes{0x2C, 0xAA, 0x55, 0xA0}));
  // 128 bytes is the whole of zone 8; one byte more is refused in the next test.
  EXPECT_EQ(slot.data(user_read(8, 0, 128)), Bytes(128, 0xFF));
  EXPECT_EQ(slot.reader.violations(), 0u) << slot.reader.last_violation();
}

TEST(Card1608, CountsEveryBrokenCommandOfTheHost) {
  struct Case {
    const char* what;
    Bytes frame;
    uint8_t status;
  };
  // Malformed commands answer 0x82, well-formed ones that run out of their zone 0x91. The range
  // rows miss by one: 250 + 7 and 200 + 57 make 257 against 256, and 100 + 29 makes 129 against
  // 128. The 145-byte rows start at address 0, so it is the count that is refused, not the range.
  const Case cases[] = {
      {"unknown command", command_frame(0x62, {kCh, 0, 0, 0, 0, 0, 1}), 0x82},
      {"read of nothing", user_read(0, 0, 0), 0x82},
      {"read of 145 bytes", user_read(0, 0, 145), 0x82},
      {"read past zone 3", user_read(3, 250, 7), 0x91},
      {"read past zone 8", user_read(8, 100, 29), 0x91},
      {"zone 9", user_read(9, 0, 1), 0x82},
      {"write of 145 bytes", user_write(1, 0, Bytes(145, 0)), 0x82},
      {"write past zone 7", user_write(7, 200, Bytes(57, 0)), 0x91},
      {"configuration selector 01 01", testing::card_read(0x61, kCh, 0x0101, 0, 1), 0x82},
      {"selector 02 00", testing::card_read(0x61, kCh, 0x0200, 0, 1), 0x82},
      {"counter address of the next set", present(2, true, read_code(2), 0x50), 0x82},
      {"set byte 16", command_frame(0x64, {kCh, 0, 0, 0, 0, 0x40, 16, 1, 2, 3}), 0x82},
      {"code of 2 bytes", command_frame(0x64, {kCh, 0, 0, 0, 0, 0x40, 0, 1, 2}), 0x82},
      {"reset count 3", command_frame(0x63, {kCh, 0, 0, 0, 0, 0, 3}), 0x82},
      {"reset with an address", command_frame(0x63, {kCh, 0, 0, 0, 1, 0, 4}), 0x82},
      {"authentication of 15 bytes", authenticate(Bytes(8, 0), Bytes(7, 0)), 0x82},
      {"personalisation with data", command_frame(0x71, {kCh, 0, 0, 0, 0, 0}), 0x82},
  };
  // A new slot per row keeps the count at exactly 1, so a row can't hide behind the violation of
  // the one before.
  for (const Case& c : cases) {
    Slot slot;
    EXPECT_EQ(slot.status(c.frame), c.status) << c.what;
    EXPECT_EQ(slot.reader.violations(), 1u) << c.what;
  }
  // A configuration address past 0xFF is the host's to try (no range check
  // of its own): refused, not counted.
  Slot slot;
  // 0xF8 + 9 is 0x101, one past the end at 0x100; the next read begins there.
  EXPECT_EQ(slot.status(config_read(0xF8, 9)), 0x91);
  EXPECT_EQ(slot.status(config_read(0x100, 1)), 0x91);
  EXPECT_EQ(slot.reader.violations(), 0u);
}

TEST(Card1608, WrongCodesLockAfterEightAttemptsForGood) {
  Slot slot;
  const Bytes wrong = {0x16, 0x08, 0x55};
  // A wrong code clears one bit of its counter; a right one fills it again.
  EXPECT_EQ(slot.status(present(3, false, wrong)), 0x92);
  EXPECT_EQ(slot.card->config(0x58, 1), Bytes{0xFE});
  // The right code refills the counter, so the loop below starts again with the full eight
  // attempts.
  EXPECT_EQ(slot.status(present(3, false, write_code(3))), 0x00);
  EXPECT_TRUE(slot.card->write_open(3));
  EXPECT_EQ(slot.card->config(0x58, 1), Bytes{0xFF});
  // Each wrong code clears the lowest bit still set, so seven of them lead from 0xFF to 0x80. The
  // eighth clears the last bit and answers 0x93 instead of 0x92.
  const uint8_t counters[] = {0xFE, 0xFC, 0xF8, 0xF0, 0xE0, 0xC0, 0x80};
  for (uint8_t expected : counters) {
    EXPECT_EQ(slot.status(present(3, false, wrong)), 0x92);
    // In the first round this also shows that a wrong code closes the set which the right code had
    // just opened.
    EXPECT_FALSE(slot.card->write_open(3));
    EXPECT_EQ(slot.card->config(0x58, 1), Bytes{expected});
  }
  EXPECT_EQ(slot.status(present(3, false, wrong)), 0x93);
  EXPECT_EQ(slot.status(present(3, false, write_code(3))), 0x93);
  slot.send(kPowerOff);
  EXPECT_EQ(slot.status(present(3, false, write_code(3))), 0x93);
  EXPECT_FALSE(slot.card->write_open(3));
  // The read code of the same set has its own counter.
  EXPECT_EQ(slot.status(present(3, true, read_code(3))), 0x00);
  EXPECT_TRUE(slot.card->read_open(3));
  EXPECT_EQ(slot.reader.violations(), 0u) << slot.reader.last_violation();
}

TEST(Card1608, AccessRegistersGateReadsAndWritesOfTheirZone) {
  enum Opened { nothing, read_code_of_set, write_code_of_set, other_set, authenticated };
  struct Case {
    uint8_t access;  // for zone 2, guarded by set 5 (bits 0-2)
    Opened opened;
    uint8_t read_status, write_status;
  };
  // A clear bit switches a guard on: bit 3 asks for the code on writes, bit 4 for the code on
  // reads, bit 5 for authentication on both. 0xF5 clears bit 3, 0xED bit 4, 0xE5 both, 0xDD bit 5.
  // The write code also opens guarded reads, while the read code never opens guarded writes. 0xC5
  // clears all three, so authentication alone is not enough.
  const Case cases[] = {
      {0xFD, nothing, 0x00, 0x00},           {0xF5, nothing, 0x00, 0x94},
      {0xF5, write_code_of_set, 0x00, 0x00}, {0xF5, other_set, 0x00, 0x94},
      {0xED, nothing, 0x94, 0x00},           {0xED, read_code_of_set, 0x00, 0x00},
      {0xE5, read_code_of_set, 0x00, 0x94},  {0xE5, write_code_of_set, 0x00, 0x00},
      {0xDD, nothing, 0x94, 0x94},           {0xDD, authenticated, 0x00, 0x00},
      {0xC5, authenticated, 0x94, 0x94},
  };
  for (const Case& c : cases) {
    Slot slot;
    // The register of zone 2 lies at 0x10 + 2. It is set directly because a write by command would
    // first need the master code, which would open a set the row doesn't mention.
    slot.card->set_config(0x12, {c.access});
    slot.card->set_user(2, 16, {0x42});
    switch (c.opened) {
      case read_code_of_set:
        ASSERT_EQ(slot.status(present(5, true, read_code(5))), 0);
        break;
      case write_code_of_set:
        ASSERT_EQ(slot.status(present(5, false, write_code(5))), 0);
        break;
      case other_set:
        ASSERT_EQ(slot.status(present(2, false, write_code(2))), 0);
        break;
      case authenticated:
        slot.card->set_config(SecureMemoryCard::kCryptogram, Bytes(8, 0));
        slot.card->set_config(SecureMemoryCard::kSeed, Bytes(8, 0));
        ASSERT_EQ(slot.status(authenticate(Bytes(8, 0), Bytes(8, 0))), 0);
        break;
      case nothing:
        break;
    }
    const Bytes read = slot.send(user_read(2, 16, 1));
    EXPECT_EQ(read[1], c.read_status) << int{c.access} << " " << c.opened;
    // Only a successful read carries data, so byte 4 is looked at only then.
    if (c.read_status == 0) {
      EXPECT_EQ(read[4], 0x42);
    }
    EXPECT_EQ(slot.status(user_write(2, 16, {0x24})), c.write_status)
        << int{c.access} << " " << c.opened;
    // A refused write must leave the stored byte as it was, so the memory is checked as well as
    // the status.
    EXPECT_EQ(slot.card->user(2, 16, 1),
              Bytes{c.write_status == 0 ? uint8_t{0x24} : uint8_t{0x42}});
    // Power off closes again what the codes opened.
    slot.send(kPowerOff);
    if (c.opened != nothing) {
      // 0x28 covers bits 3 and 5, the two that guard writes. With either clear the write is
      // refused again; 0xED has both set, so its write still passes without a code.
      EXPECT_EQ(slot.status(user_write(2, 16, {0x24})), (c.access & 0x28) != 0x28 ? 0x94 : 0x00)
          << int{c.access};
    }
    EXPECT_EQ(slot.reader.violations(), 0u) << slot.reader.last_violation();
  }
}

// Known answers of the cipher, worked out apart from both the card and the
// library: V1 the cryptogram, V2 the host's Q0, V3 the secret seed.
const Bytes kQ0 = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
// This answers `kQ0` only while the card holds the cryptogram and seed it starts with; a success
// replaces the cryptogram.
const Bytes kQ1 = {0x06, 0x6F, 0x6A, 0x92, 0xA1, 0x24, 0x46, 0x74};
const Bytes kNextCryptogram = {0xF8, 0x0A, 0xBE, 0x90, 0x5C, 0x50, 0xF9, 0x77};

TEST(Card1608, AuthenticatesTheHostByItsCipherAndRenewsTheCryptogram) {
  Slot slot;
  Bytes wrong = kQ1;
  wrong[7] ^= 0x01;
  EXPECT_EQ(slot.status(authenticate(kQ0, wrong)), 0x92);
  EXPECT_FALSE(slot.card->authenticated());
  EXPECT_EQ(slot.card->config(SecureMemoryCard::kAuthCounter, 1), Bytes{0xFE});
  // A failed attempt must not renew the cryptogram, or `kQ1` would no longer fit in the next step.
  EXPECT_EQ(slot.card->config(SecureMemoryCard::kCryptogram, 1), Bytes{0x11});

  EXPECT_EQ(slot.status(authenticate(kQ0, kQ1)), 0x00);
  EXPECT_TRUE(slot.card->authenticated());
  EXPECT_EQ(slot.card->config(SecureMemoryCard::kAuthCounter, 1), Bytes{0xFF});
  EXPECT_EQ(slot.data(config_read(SecureMemoryCard::kCryptogram, 8)), kNextCryptogram);
  // The same answer again is stale: the cryptogram moved on.
  EXPECT_EQ(slot.status(authenticate(kQ0, kQ1)), 0x92);
  // The failed repeat also ends the authentication won before it.
  EXPECT_FALSE(slot.card->authenticated());
  // Reset forgets an authentication.
  EXPECT_EQ(slot.status(authenticate(Bytes(8, 0), Bytes(8, 0))), 0x92);

  Slot locked;
  // One bit left means one attempt left, which saves sending seven wrong answers first.
  locked.card->set_config(SecureMemoryCard::kAuthCounter, {0x01});
  EXPECT_EQ(locked.status(authenticate(kQ0, wrong)), 0x93);
  EXPECT_EQ(locked.status(authenticate(kQ0, kQ1)), 0x93);
  EXPECT_EQ(slot.reader.violations() + locked.reader.violations(), 0u);
}

TEST(Card1608, ResetAndPowerOffForgetCodesAndAuthentication) {
  Slot slot;
  slot.card->set_config(SecureMemoryCard::kCryptogram, Bytes(8, 0));
  slot.card->set_config(SecureMemoryCard::kSeed, Bytes(8, 0));
  ASSERT_EQ(slot.status(authenticate(Bytes(8, 0), Bytes(8, 0))), 0);
  // An authentication and an opened set stand side by side, so one reset has to drop both.
  ASSERT_EQ(slot.status(present(1, false, write_code(1))), 0);
  slot.send(kReset);
  EXPECT_FALSE(slot.card->authenticated());
  EXPECT_FALSE(slot.card->write_open(1));
  ASSERT_EQ(slot.status(present(1, true, read_code(1))), 0);
  slot.send(kPowerOff);
  EXPECT_FALSE(slot.card->read_open(1));
}

TEST(Card1608, ConfigurationZoneBeforeAndAfterTheFuse) {
  Slot slot;
  // Before the fuse: writes need the master code, codes and seed hide.
  EXPECT_EQ(slot.status(config_write(0x12, {0x00})), 0x94);
  // Hidden bytes read as zeros with status 0, not as an error.
  EXPECT_EQ(slot.data(config_read(0x49, 3)), Bytes(3, 0));
  EXPECT_EQ(slot.data(config_read(SecureMemoryCard::kSeed, 8)), Bytes(8, 0));
  EXPECT_EQ(slot.data(config_read(0x48, 1)), Bytes{0xFF});  // counters show
  EXPECT_EQ(slot.status(user_write(8, 0, {1})), 0x94);
  EXPECT_EQ(slot.status(kPersonalise), 0x94);
  // The write code of set 7 is the master code.
  ASSERT_EQ(slot.status(present(7, false, write_code(7))), 0);
  EXPECT_EQ(slot.data(config_read(0x49, 3)), write_code(1));
  // Set 1 now answers to 9 9 9, which is the code presented after the fuse is burnt.
  EXPECT_EQ(slot.status(config_write(0x49, {9, 9, 9})), 0);
  EXPECT_EQ(slot.status(user_write(8, 0, {1})), 0);
  // Never written: the answer to reset and maker code, the fuse byte; all
  // or nothing.
  EXPECT_EQ(slot.status(config_write(0x06, {0, 0, 0})), 0x97);
  EXPECT_EQ(slot.card->config(0x08, 1), Bytes{0x01});
  EXPECT_EQ(slot.status(config_write(SecureMemoryCard::kFuse, {0x00})), 0x97);
  EXPECT_FALSE(slot.card->fuse_burnt());

  EXPECT_EQ(slot.status(kPersonalise), 0);
  EXPECT_TRUE(slot.card->fuse_burnt());
  EXPECT_EQ(slot.data(config_read(SecureMemoryCard::kFuse, 1)), Bytes{0x00});
  EXPECT_EQ(slot.status(kPersonalise), 0x96);
  // After it: access registers and seed stay, the seed hides even from the
  // master code, set i's codes take set i's write code, 0x81-0xFF the
  // master code.
  EXPECT_EQ(slot.status(config_write(0x12, {0x00})), 0x97);
  EXPECT_EQ(slot.data(config_read(SecureMemoryCard::kSeed, 8)), Bytes(8, 0));
  // Before the fuse the master code was enough for this very write.
  EXPECT_EQ(slot.status(config_write(0x49, {1, 2, 3})), 0x94);
  EXPECT_EQ(slot.data(config_read(0x49, 3)), Bytes(3, 0));
  EXPECT_EQ(slot.status(config_write(0x48, {0xFF})), 0x97);
  EXPECT_EQ(slot.status(config_write(0x90, {0x5A})), 0x00);
  ASSERT_EQ(slot.status(present(1, false, {9, 9, 9})), 0);
  // Set 1's write code opens its read code too, both for writing and for reading it back.
  EXPECT_EQ(slot.status(config_write(0x4D, {1, 2, 3})), 0x00);
  EXPECT_EQ(slot.data(config_read(0x4D, 3)), (Bytes{1, 2, 3}));
  slot.send(kPowerOff);
  EXPECT_TRUE(slot.card->fuse_burnt());
  EXPECT_EQ(slot.reader.violations(), 0u) << slot.reader.last_violation();
}

}  // namespace
}  // namespace corvil_sim
