// Mifare Classic card operations through the exports against the simulated
// reader and card over a pseudo-terminal.
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "card_blocks.h"
#include "card_fixture.h"
#include "link.h"
#include "platform/wire_log.h"

namespace ferrund_test {
namespace {

using contactless_sim::kStatusAuthFailed;
using contactless_sim::kStatusCardRefused;
using contactless_sim::kStatusKeyCodeRefused;
using contactless_sim::kStatusNoCard;

// Command bytes as the captured frames carry them. sent() filters by these, so a wrong value here
// shows up as an empty list and not as differing data.
constexpr uint8_t kRequest = 0x41, kAnticollision = 0x42, kSelect = 0x43, kAuthentication = 0x44,
                  kHalt = 0x45, kRead = 0x46, kWrite = 0x47, kIncrement = 0x48, kDecrement = 0x49,
                  kTransfer = 0x4B, kLoadKey = 0x4C, kRfReset = 0x4E, kSetBit = 0x50,
                  kClearBit = 0x51, kConfig = 0x52, kGetPort = 0x55, kSecondAuth = 0x56,
                  kDecrementTransfer = 0x57;

// Turns a key into the type of a slice of a block or reply, so the two can be compared.
Bytes key_bytes(const Key& key) {
  return Bytes(key.begin(), key.end());
}

// Checks only what goes out: the return codes are dropped, since the card may well refuse some of
// these calls in the state it is in.
TEST_F(CardTest, CommandDataOnTheWire) {
  struct Case {
    const char* what;
    std::function<StatusCode(ReaderHandle)> call;
    uint8_t command;
    Bytes data;
  };
  uint16_t type = 0;
  // The lambdas capture these variables by reference, so the anticollision case sends the serial
  // as it stands at the call: a bit count of 0, then 11 22 33 44, low byte first.
  uint32_t serial = 0x44332211;
  unsigned char size = 0;
  const Case cases[] = {
      {"request 0x83 keeps 0x81",
       [&](ReaderHandle h) { return rf_request(h, 0x83, &type); },
       kRequest,
       {0x81}},
      {"anticollision sends the serial variable",
       [&](ReaderHandle h) { return rf_anticoll(h, 0, &serial); },
       kAnticollision,
       {0x00, 0x11, 0x22, 0x33, 0x44}},
      {"select, serial little-endian",
       [&](ReaderHandle h) { return rf_select(h, contactless_sim::kDefaultSerial, &size); },
       kSelect,
       {0x1A, 0x2B, 0x3C, 0x4D}},
      {"second authentication",
       [](ReaderHandle h) { return rf_authentication_2(h, 0x60, 3, 9); },
       kSecondAuth,
       {0x60, 0x03, 0x09}},
      {"RF reset, low byte first",
       [](ReaderHandle h) { return rf_reset(h, 0x0102); },
       kRfReset,
       {0x02, 0x01}},
      {"set control bit", [](ReaderHandle h) { return rf_set_control_bit(h, 3); }, kSetBit, {3}},
      {"clear control bit",
       [](ReaderHandle h) { return rf_clr_control_bit(h, 3); },
       kClearBit,
       {3}},
      {"configuration",
       [](ReaderHandle h) { return rf_config(h, 0x12, 0x05); },
       kConfig,
       {0x12, 0x05}},
      {"halt", [](ReaderHandle h) { return rf_halt(h); }, kHalt, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Without this, sent() would also return frames of earlier calls; the comparison expects
    // exactly one frame, so a resend fails it too.
    sim_->clear_frames();
    c.call(handle_);
    EXPECT_EQ(sent(c.command), std::vector<Bytes>{c.data});
  }
  // The simulated reader also acted on the commands: it kept the two configuration bytes and
  // counted the one reset from the table.
  EXPECT_EQ(sim_->configuration(), (Bytes{0x12, 0x05}));
  EXPECT_EQ(sim_->rf_resets(), 1);
}

// rf_card runs request, anticollision and select in that order and hands out the serial only when
// they succeed.
TEST_F(CardTest, FindsSelectsAndHaltsTheCard) {
  uint32_t serial = 0;
  ASSERT_EQ(rf_card(handle_, 0, &serial), FERRUND_OK);
  EXPECT_EQ(serial, contactless_sim::kDefaultSerial);
  EXPECT_EQ(commands(), (std::vector<uint8_t>{kRequest, kAnticollision, kSelect}));
  EXPECT_EQ(sent(kAnticollision)[0], (Bytes{0, 0, 0, 0, 0})) << "bit count 0";
  EXPECT_EQ(card_->state(), contactless_sim::CardState::active);

  ASSERT_EQ(rf_halt(handle_), FERRUND_OK);
  // 7 is not the card's serial, so a write on the failing path would show.
  uint32_t again = 7;
  EXPECT_EQ(rf_card(handle_, 0, &again), kStatusNoCard) << "a halted card sleeps through mode 0";
  EXPECT_EQ(again, 7u) << "serial untouched on failure";
  EXPECT_EQ(rf_card(handle_, 1, &again), FERRUND_OK) << "mode 1 wakes it";

  // With the card gone even mode 1 finds nothing. The status is the one a halted card gives in
  // mode 0, so a caller can't tell the two apart by it.
  sim_->remove_card();
  EXPECT_EQ(rf_card(handle_, 1, &again), kStatusNoCard);
}

// Modes run from 0 to 7, so 8 is the first bad one. The frames are cleared first so that those of
// opening the reader don't count.
TEST_F(CardTest, AuthenticationModeAboveSevenIsRefusedUnsent) {
  sim_->clear_frames();
  EXPECT_EQ(rf_authentication(handle_, 8, 1), FERRUND_E_ARGUMENT);
  EXPECT_TRUE(frames().empty());
}

// The 18 data bytes are mode, sector, six code bytes, two zeros, six key bytes and two zeros. The
// code depends on reader kind and sector, and is all zero where no table entry applies. The 0x10
// in the key must arrive as a single data byte.
TEST_F(CardTest, LoadKeyCarriesTheSectorCodeBeforeTheKey) {
  const Key key = {0xC1, 0x10, 0xC3, 0xC4, 0xC5, 0xC6};
  struct Case {
    int32_t reader_kind;
    uint8_t sector;
    ferrund::KeyLoadCode code;
  };
  const auto codes = ferrund::placeholder_key_load_codes();
  const Case cases[] = {{0, 2, codes.tables[0][2]},
                        {1, 15, codes.tables[1][15]},
                        {0, 16, {}},
                        {0, 39, {}},
                        {0x102, 2, {}}};  // kind 2 after AND 0xFF: no table
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.reader_kind) + "/" + std::to_string(c.sector));
    // The call returns the kind it kept, which is the low byte of the argument: 0x102 gives 2.
    EXPECT_EQ(Set_Reader_Mode(handle_, c.reader_kind), c.reader_kind & 0xFF);
    sim_->clear_frames();
    // The result is ignored on purpose: the simulated reader holds the kind-0 table and refuses
    // codes of another kind, but the frame has gone out by then.
    rf_load_key(handle_, 5, c.sector, key.data());
    Bytes expected = {5, c.sector};
    expected.insert(expected.end(), c.code.begin(), c.code.end());
    expected.insert(expected.end(), {0, 0});
    expected.insert(expected.end(), key.begin(), key.end());
    expected.insert(expected.end(), {0, 0});
    EXPECT_EQ(sent(kLoadKey), std::vector<Bytes>{expected});
  }
  // Back to kind 0, the kind whose table SetUp gives the simulated reader.
  Set_Reader_Mode(handle_, 0);
}

TEST_F(CardTest, ReaderRefusesKeysWhoseCodeIsNotItsOwn) {
  const Key key = {1, 2, 3, 4, 5, 6};
  Set_Reader_Mode(handle_, 1);
  EXPECT_EQ(rf_load_key(handle_, 0, 1, key.data()), kStatusKeyCodeRefused)
      << "the reader holds the kind-0 table";
  // The same call now succeeds with nothing changed in the library, so the refusal came from the
  // mismatch between the code sent and the reader's table alone.
  sim_->set_key_load_codes(reader_table(1));
  EXPECT_EQ(rf_load_key(handle_, 0, 1, key.data()), FERRUND_OK);
  EXPECT_EQ(sim_->loaded_key(0, 1), key);
  Set_Reader_Mode(handle_, 0);
}

// Tests whose codes come from a file named by an environment variable. Each change of the file or
// the variable must be followed by a reload, or the library may go on with the codes it has.
class KeyCodesFileTest : public CardTest {
 protected:
  // The variable is unset before the reload, so that the placeholders come back; the other way
  // round the reload would read this test's file again.
  void TearDown() override {
    unsetenv("FERRUND_KEY_CODES");
    ferrund::reload_key_load_codes();
    std::remove(path_.c_str());
    CardTest::TearDown();
  }
  void use_file(const std::string& text) {
    // The stream is a temporary that closes at the end of this statement, so the text is in the
    // file before the reload reads it.
    std::ofstream(path_) << text;
    setenv("FERRUND_KEY_CODES", path_.c_str(), 1);
    ferrund::reload_key_load_codes();
  }
  // The process id keeps test processes that run at the same time from overwriting each other's
  // file.
  std::string path_ =
      ::testing::TempDir() + "ferrund_key_codes_" + std::to_string(getpid()) + ".txt";
};

TEST_F(KeyCodesFileTest, CodesComeFromTheNamedFile) {
  use_file("# this reader family\n0 3 112233445566\n");
  // The simulated reader gets the same change as the file. If the library still sent the
  // placeholder for sector 3, the reader would refuse the key; sector 4 shows that the rest of the
  // table is intact.
  auto table = reader_table(0);
  table[3] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66};
  sim_->set_key_load_codes(table);
  EXPECT_EQ(rf_load_key_hex(handle_, 0, 3, "a0a1a2a3a4a5"), FERRUND_OK);
  EXPECT_EQ(sim_->loaded_key(0, 3), (Key{0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5}));
  EXPECT_EQ(rf_load_key_hex(handle_, 0, 4, "FFFFFFFFFFFF"), FERRUND_OK) << "placeholder kept";
  sim_->clear_frames();
  // The last digit is not hex. The text is checked to its end before a frame goes out.
  EXPECT_EQ(rf_load_key_hex(handle_, 0, 4, "FFFFFFFFFFFG"), FERRUND_E_ARGUMENT);
  EXPECT_TRUE(frames().empty());
}

// A bad file must not fall back to the placeholders: sector 1 is refused although the first text
// names only sector 3.
TEST_F(KeyCodesFileTest, AnInvalidFileStopsEveryKeyLoad) {
  for (const std::string text : {"0 3 112233445500\n", "nonsense\n"}) {
    use_file(text);
    sim_->clear_frames();
    EXPECT_EQ(rf_load_key_hex(handle_, 0, 1, "FFFFFFFFFFFF"), FERRUND_E_ARGUMENT);
    EXPECT_TRUE(frames().empty());
  }
  // A named file that can't be opened also blocks key loading, whereas an empty one would be
  // valid.
  setenv("FERRUND_KEY_CODES", "/nonexistent/ferrund_codes", 1);
  ferrund::reload_key_load_codes();
  EXPECT_EQ(rf_load_key_hex(handle_, 0, 1, "FFFFFFFFFFFF"), FERRUND_E_ARGUMENT);
}

// The trace a field engineer switches on must not hand out keys.
TEST_F(CardTest, DebugTraceMasksKeyBytes) {
  const Key key_a = {0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6};
  const Key key_b = {0xD1, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6};
  setenv("FERRUND_DEBUG", "1", 1);
  // The log is built again after each change of the variable, here and after the capture, so that
  // only the calls in between are traced.
  ferrund::wire_log() = platform::WireLog("FERRUND_DEBUG");
  ::testing::internal::CaptureStderr();
  rf_load_key_hex(handle_, 0, 1, "FFFFFFFFFFFF");
  open_sector(1);
  rf_changeb3(handle_, 1, key_a.data(), 0, 0, 0, 1, 0x69, key_b.data());
  unsigned char trailer[16];
  const StatusCode read = rf_read(handle_, 7, trailer);  // key B readable under condition 1
  const std::string trace = ::testing::internal::GetCapturedStderr();
  // The trace goes off before the first ASSERT, since a failing ASSERT leaves the test at once and
  // would leave it on for later tests.
  unsetenv("FERRUND_DEBUG");
  ferrund::wire_log() = platform::WireLog("FERRUND_DEBUG");
  ASSERT_EQ(read, FERRUND_OK);
  ASSERT_EQ(Bytes(trailer + 10, trailer + 16), key_bytes(key_b)) << "the reply does carry key B";
  // Command, length 0x12 (18), mode and sector stay readable; masking starts at the code.
  EXPECT_NE(trace.find(" 4C 12 00 01 **"), std::string::npos) << trace;
  // The length 0x11 is 17: the block number and the 16 bytes of the block. Key A follows the block
  // number directly.
  EXPECT_NE(trace.find(" 47 11 07 **"), std::string::npos) << "trailer write: " << trace;
  EXPECT_NE(trace.find(" ** FF 07 80 69 **"), std::string::npos) << "access bytes shown: " << trace;
  // Runs of bytes are searched for, not single ones: a lone FF is legitimately in the trace as the
  // first access byte.
  for (const char* secret : {"FF FF FF FF FF FF", "C1 C2", "D1 D2", "50 4C 43 48"}) {
    EXPECT_EQ(trace.find(secret), std::string::npos) << secret << " in " << trace;
  }
  // Replies were traced too, so the searches above did not pass on a trace without them.
  EXPECT_NE(trace.find("<< 02"), std::string::npos) << trace;
}

TEST_F(CardTest, DebugTraceOfAFailedTrailerReplyShowsNeitherKeysNorCheck) {
  // The check of a trailer's reply is computed over key B: an attempt whose
  // check failed (or whose bytes were lost) must not show it either.
  const Key key_b = {0xD1, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6};
  // Set directly in the card, without a trailer write. Condition 1 lets key A read key B, so the
  // reply really carries a secret.
  card_->set_trailer(1, contactless_sim::kTransportKey, {0, 0, 0, 1}, key_b);
  load_key(kKeyA, 1);
  open_sector(1);
  CommandFault bad_check;
  // Only the first reply is damaged. The library answers it with a NAK and gets the reply again,
  // which is why rf_read still succeeds.
  bad_check.corrupted_replies = 1;
  sim_->queue_fault_for(kRead, bad_check);
  setenv("FERRUND_DEBUG", "1", 1);
  ferrund::wire_log() = platform::WireLog("FERRUND_DEBUG");
  ::testing::internal::CaptureStderr();
  unsigned char trailer[16];
  const StatusCode read = rf_read(handle_, 7, trailer);
  const std::string trace = ::testing::internal::GetCapturedStderr();
  unsetenv("FERRUND_DEBUG");
  ferrund::wire_log() = platform::WireLog("FERRUND_DEBUG");
  ASSERT_EQ(read, FERRUND_OK);
  ASSERT_EQ(Bytes(trailer + 10, trailer + 16), key_bytes(key_b));
  EXPECT_EQ(sim_->naks_seen(), 1);
  // The reply lines: "<< 02 seq 00 10 10" (status 0, length 16 doubled),
  // then the data and check, then "10 03".
  std::vector<std::vector<std::string>> replies;
  std::istringstream lines(trace);
  for (std::string line; std::getline(lines, line);) {
    // Cuts off whatever precedes the reply mark, so the token positions below count from "<<";
    // other lines are skipped.
    const size_t at = line.find("<< 02");
    if (at == std::string::npos) continue;
    std::istringstream words(line.substr(at));
    std::vector<std::string> tokens;
    for (std::string token; words >> token;) tokens.push_back(token);
    replies.push_back(tokens);
  }
  // The damaged reply and its repeat. An ASSERT, because both are indexed below.
  ASSERT_EQ(replies.size(), 2u) << trace;
  for (const auto& tokens : replies) {
    // Six tokens up to the doubled length and two for the closing bytes are the least a reply can
    // have; the iterators and indexes below rely on it.
    ASSERT_GE(tokens.size(), 8u) << trace;
    EXPECT_EQ(std::vector<std::string>(tokens.end() - 2, tokens.end()),
              (std::vector<std::string>{"10", "03"}));
  }
  const auto& failed = replies[0];
  // Token 6 is the first data byte. In a failed reply even the access bytes must be masked,
  // because a lost byte would shift the keys away from their usual places.
  for (size_t i = 6; i + 2 < failed.size(); ++i) {
    EXPECT_EQ(failed[i], "**") << "byte " << i << " of the failed reply in clear: " << trace;
  }
  for (const char* secret : {"D1", "D2", "D3", "D4", "D5", "D6"}) {
    EXPECT_EQ(trace.find(secret), std::string::npos) << secret << " in " << trace;
  }
  const auto& good = replies[1];
  // The third token from the end is the check, just before "10 03". It is hidden in a good reply
  // as well, as it is computed over the key.
  EXPECT_EQ(good[good.size() - 3], "**") << "the check of the good reply: " << trace;
}

TEST_F(CardTest, ReadWriteAndHexForms) {
  load_key(kKeyA, 1);
  open_sector(1);
  // The data includes 0x10, which is doubled on the line; the block and the read back must hold it
  // once.
  const Bytes data = {0x00, 0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70,
                      0x80, 0x90, 0xA0, 0xB0, 0xC0, 0xD0, 0xE0, 0xFF};
  ASSERT_EQ(rf_write(handle_, 5, data.data()), FERRUND_OK);
  EXPECT_EQ(block(5), data);
  unsigned char read[16] = {};
  ASSERT_EQ(rf_read(handle_, 5, read), FERRUND_OK);
  EXPECT_EQ(Bytes(read, read + 16), data);

  // 32 digits and the terminator take 33 bytes. The filler shows that the terminator was written
  // and that byte 33 was not touched.
  char text[34];
  std::memset(text, '#', sizeof text);
  ASSERT_EQ(rf_read_hex(handle_, 5, text), FERRUND_OK);
  EXPECT_STREQ(text, "00102030405060708090A0B0C0D0E0FF");
  EXPECT_EQ(text[33], '#');

  // Both letter cases are accepted on input, while rf_read_hex writes capitals.
  ASSERT_EQ(rf_write_hex(handle_, 6, "0123456789abcdefABCDEF0123456789"), FERRUND_OK);
  EXPECT_EQ(block(6), (Bytes{0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF, 0xAB, 0xCD, 0xEF, 0x01,
                             0x23, 0x45, 0x67, 0x89}));
  sim_->clear_frames();
  // Only the last character is bad, so nothing may be sent before the whole text is checked.
  EXPECT_EQ(rf_write_hex(handle_, 6, "0123456789ABCDEF0123456789ABCDEG"), FERRUND_E_ARGUMENT);
  EXPECT_EQ(rf_write_hex(handle_, 6, "0123"), FERRUND_E_ARGUMENT) << "short text";
  EXPECT_TRUE(frames().empty());
}

TEST_F(CardTest, SevenByteSerialFromBlocksZeroAndOne) {
  // Seven bytes are filled in; the eighth keeps 0xEE and would show a write past the serial.
  unsigned char serial[8];
  std::memset(serial, 0xEE, sizeof serial);
  // A card forgets its authentication when selected again: it refuses the
  // read of block 0, and nothing is written.
  EXPECT_EQ(rf_get_snr(handle_, serial), kStatusCardRefused);
  EXPECT_EQ(Bytes(serial, serial + 8), Bytes(8, 0xEE));
  // The request goes out in mode 1, which also wakes a halted card.
  EXPECT_EQ(sent(kRequest).front(), Bytes{0x01});

  // A reader that serves the two reads: bytes 0-2 of block 0, 0-3 of block 1.
  auto read_reply = [](uint8_t first) {
    // Status 0 and length 16 come before the data, which counts up from `first`, so each byte of
    // the result tells which block and position it came from.
    Bytes body = {0x00, 0x00, 16};
    for (uint8_t i = 0; i < 16; ++i) body.push_back(static_cast<uint8_t>(first + i));
    return reply_body_fault(body);
  };
  // The queued replies are used in order: the read of block 0 gets A0 to AF, that of block 1 gets
  // B0 to BF.
  sim_->queue_fault_for(kRead, read_reply(0xA0));
  sim_->queue_fault_for(kRead, read_reply(0xB0));
  ASSERT_EQ(rf_get_snr(handle_, serial), FERRUND_OK);
  EXPECT_EQ(Bytes(serial, serial + 8), (Bytes{0xA0, 0xA1, 0xA2, 0xB0, 0xB1, 0xB2, 0xB3, 0xEE}));
}

// The card is found and selected again before each attempt, because a Mifare Classic card leaves
// the active state after a refused access or failed authentication. Without that, a later step
// could fail for the wrong reason.
TEST_F(CardTest, AuthenticationWithTheWrongKeyOrNoKeyFails) {
  uint32_t serial = 0;
  unsigned char data[16];
  ASSERT_EQ(rf_card(handle_, 0, &serial), FERRUND_OK);
  EXPECT_EQ(rf_read(handle_, 8, data), kStatusCardRefused) << "not authenticated";
  ASSERT_EQ(rf_card(handle_, 0, &serial), FERRUND_OK);
  EXPECT_EQ(rf_authentication(handle_, kKeyA, 2), kStatusAuthFailed) << "no key loaded";
  load_key(kKeyA, 2, Key{1, 2, 3, 4, 5, 6});
  ASSERT_EQ(rf_card(handle_, 0, &serial), FERRUND_OK);
  EXPECT_EQ(rf_authentication(handle_, kKeyA, 2), kStatusAuthFailed) << "wrong key";
  load_key(kKeyA, 2);
  ASSERT_EQ(rf_card(handle_, 0, &serial), FERRUND_OK);
  EXPECT_EQ(rf_authentication(handle_, kKeyA, 2), FERRUND_OK) << "the key replaced";
}

TEST_F(CardTest, ValueBlockExamples) {
  load_key(kKeyA, 1);
  open_sector(1);
  ASSERT_EQ(rf_initval(handle_, 5, 100), FERRUND_OK);
  EXPECT_EQ(block(5), (Bytes{0x64, 0x00, 0x00, 0x00, 0x9B, 0xFF, 0xFF, 0xFF, 0x64, 0x00, 0x00, 0x00,
                             0x05, 0xFA, 0x05, 0xFA}));
  uint32_t value = 0;
  ASSERT_EQ(rf_readval(handle_, 5, &value), FERRUND_OK);
  EXPECT_EQ(value, 100u);

  sim_->clear_frames();
  // 0xFFFFFFFF is the one number tried here that may not be stored as a value; it is refused
  // before anything is sent.
  EXPECT_EQ(rf_initval(handle_, 5, 0xFFFFFFFF), FERRUND_E_NOT_VALUE_BLOCK);
  EXPECT_TRUE(frames().empty());

  // A block whose complement bytes are wrong but whose copies match.
  auto odd = ferrund::value_block(42, 6);
  // 42 is 0x2A, so this byte was 0xD5. The value still reads, as the complement bytes are not
  // checked.
  odd[4] = 0;
  ASSERT_EQ(rf_write(handle_, 6, odd.data()), FERRUND_OK);
  ASSERT_EQ(rf_readval(handle_, 6, &value), FERRUND_OK);
  EXPECT_EQ(value, 42u);

  const Bytes not_value = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
  ASSERT_EQ(rf_write(handle_, 4, not_value.data()), FERRUND_OK);
  value = 9;
  EXPECT_EQ(rf_readval(handle_, 4, &value), FERRUND_E_NOT_VALUE_BLOCK);
  EXPECT_EQ(value, 9u);
  // The same block gives a different error here: rf_readval says it is no value block,
  // rf_increment only that the value could not be read.
  EXPECT_EQ(rf_increment(handle_, 4, 1), FERRUND_E_VALUE_UNREADABLE);

  // Block 5 holds a proper value again, so the failed read command is the only possible cause of
  // the error.
  card_->set_value(5, 1);
  sim_->fail_next(kRead, 0x33);
  EXPECT_EQ(rf_readval(handle_, 5, &value), FERRUND_E_VALUE_UNREADABLE)
      << "the reader's own code is not passed on";
}

// The held value is read first and the limit checked on the host. Only the exact sum 0xFFFFFFFF is
// refused as overflow: 0xFFFFFFFE + 2 wraps to 0 and passes. A decrement may reach 0 but not go
// below it.
TEST_F(CardTest, IncrementAndDecrementLimits) {
  load_key(kKeyA, 1);
  struct Case {
    const char* what;
    uint32_t held;
    bool increment;
    uint32_t amount;
    StatusCode result;
    uint32_t after;
  };
  const Case cases[] = {
      {"0xFFFFFFFE + 1 would be 0xFFFFFFFF", 0xFFFFFFFE, true, 1, FERRUND_E_VALUE_OVERFLOW,
       0xFFFFFFFE},
      {"0xFFFFFFFE + 2 wraps and is sent", 0xFFFFFFFE, true, 2, FERRUND_OK, 0},
      {"10 + 5", 10, true, 5, FERRUND_OK, 15},
      {"5 - 6", 5, false, 6, FERRUND_E_VALUE_TOO_SMALL, 5},
      {"5 - 5", 5, false, 5, FERRUND_OK, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    open_sector(1);
    // Written straight into the card, so the case doesn't depend on rf_initval and adds no frames.
    card_->set_value(5, c.held);
    sim_->clear_frames();
    const StatusCode result =
        c.increment ? rf_increment(handle_, 5, c.amount) : rf_decrement(handle_, 5, c.amount);
    EXPECT_EQ(result, c.result);
    if (result == FERRUND_OK) {
      // The read serves the limit check. Increment and decrement change only the card's internal
      // register, and the transfer stores the result in the block.
      EXPECT_EQ(commands(), (std::vector<uint8_t>{
                                kRead, uint8_t(c.increment ? kIncrement : kDecrement), kTransfer}));
    } else {
      EXPECT_EQ(commands(), std::vector<uint8_t>{kRead}) << "refused before any change";
    }
    uint32_t value = 0;
    ASSERT_EQ(rf_readval(handle_, 5, &value), FERRUND_OK);
    EXPECT_EQ(value, c.after);
  }
}

// Restore loads the value of block 5 into the card's internal register and transfer writes it to
// block 6, so the value never passes through the host.
TEST_F(CardTest, RestoreAndTransferCopyAValue) {
  load_key(kKeyA, 1);
  open_sector(1);
  card_->set_value(5, 1234);
  ASSERT_EQ(rf_restore(handle_, 5), FERRUND_OK);
  ASSERT_EQ(rf_transfer(handle_, 6), FERRUND_OK);
  uint32_t value = 0;
  ASSERT_EQ(rf_readval(handle_, 6, &value), FERRUND_OK);
  EXPECT_EQ(value, 1234u);
  ASSERT_EQ(rf_decrement_transfer(handle_, 6, 34), FERRUND_OK);
  // The block number, then the amount as four bytes, low byte first. One command both subtracts
  // and stores: 1234 - 34 = 1200.
  EXPECT_EQ(sent(kDecrementTransfer), std::vector<Bytes>{(Bytes{6, 34, 0, 0, 0})});
  ASSERT_EQ(rf_readval(handle_, 6, &value), FERRUND_OK);
  EXPECT_EQ(value, 1200u);
}

// These calls take no block number; they work on block 4 of the open sector. How the decrement is
// sent depends on whether the reader answers the port query.
TEST_F(CardTest, SixteenBitValuesInBlockFour) {
  load_key(kKeyA, 1);
  open_sector(1);
  ASSERT_EQ(rf_initval_ml(handle_, 0x1234), FERRUND_OK);
  EXPECT_EQ(block(4), (Bytes{0x34, 0x12, 0xCB, 0xED, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                             0xFF, 0xFF, 0xFF, 0xFF}));
  uint16_t value = 0;
  ASSERT_EQ(rf_readval_ml(handle_, &value), FERRUND_OK);
  EXPECT_EQ(value, 0x1234);

  // A reader that answers the port query decrements and transfers at once.
  sim_->clear_frames();
  ASSERT_EQ(rf_decrement_ml(handle_, 0x34), FERRUND_OK);
  EXPECT_EQ(commands(), (std::vector<uint8_t>{kGetPort, kDecrementTransfer}));
  EXPECT_EQ(sent(kDecrementTransfer)[0], (Bytes{4, 0x34, 0, 0, 0}));
  ASSERT_EQ(rf_readval_ml(handle_, &value), FERRUND_OK);
  EXPECT_EQ(value, 0x1200);

  // One that does not is given the copy: selector 4 for copy 0, 5 for 1.
  struct Case {
    Bytes block4;
    StatusCode result;
    Bytes sent;
  };
  // The first block holds 0x1200 as copy 0 and the second 0x4321 as copy 1. The all-zero block has
  // no valid copy, since the complement of 0 is 0xFF, so no decrement may be sent.
  const Case cases[] = {
      {{0x00, 0x12, 0xFF, 0xED, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
       FERRUND_OK,
       {4, 0x05, 0x00, 0, 0}},
      {{0, 0, 0, 0, 0x21, 0x43, 0xDE, 0xBC, 0, 0, 0, 0, 0, 0, 0, 0},
       FERRUND_OK,
       {5, 0x05, 0x00, 0, 0}},
      {Bytes(16, 0), FERRUND_E_ARGUMENT, {}},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(rf_write(handle_, 4, c.block4.data()), FERRUND_OK);
    sim_->clear_frames();
    // The failed port query forces the other path. The decrement then gets a queued status 0, so
    // its frame is checked here and not a changed value.
    sim_->fail_next(kGetPort, 0x0E);
    sim_->queue_fault_for(kDecrement, status_fault(0));
    EXPECT_EQ(rf_decrement_ml(handle_, 5), c.result);
    const auto decrements = sent(kDecrement);
    if (c.sent.empty()) {
      EXPECT_TRUE(decrements.empty());
      // Reading fails with the same code as the decrement when neither copy is valid.
      EXPECT_EQ(rf_readval_ml(handle_, &value), FERRUND_E_ARGUMENT);
    } else {
      EXPECT_EQ(decrements, std::vector<Bytes>{c.sent});
    }
    EXPECT_TRUE(sent(kTransfer).empty()) << "no transfer follows";
  }
}

TEST_F(CardTest, TrailerEncodingAndTheCardsAccessConditions) {
  load_key(kKeyA, 2);
  open_sector(2);
  const Key key_a = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5};
  const Key key_b = {0xB0, 0xB1, 0xB2, 0xB3, 0xB4, 0xB5};
  // Transport conditions: data blocks free with key A, keys written with A.
  ASSERT_EQ(rf_changeb3(handle_, 2, key_a.data(), 0, 0, 0, 1, 0x69, key_b.data()), FERRUND_OK);
  // Block 11 is the trailer of sector 2: 2 * 4 + 3.
  const Bytes trailer = block(11);
  EXPECT_EQ(Bytes(trailer.begin(), trailer.begin() + 6), key_bytes(key_a));
  EXPECT_EQ(Bytes(trailer.begin() + 6, trailer.begin() + 10), (Bytes{0xFF, 0x07, 0x80, 0x69}));
  EXPECT_EQ(Bytes(trailer.begin() + 10, trailer.end()), key_bytes(key_b));

  // Block 8 read-only for key A (condition 2: read A|B, write never);
  // trailer condition 3 (keys and access bits written with key B only).
  load_key(kKeyA, 2, key_a);
  load_key(kKeyB, 2, key_b);
  open_sector(2);
  ASSERT_EQ(rf_changeb3(handle_, 2, key_a.data(), 2, 0, 0, 3, 0x69, key_b.data()), FERRUND_OK);
  // Opened afresh, so that the write below is judged by the new conditions.
  open_sector(2);
  const Bytes data(16, 0x5A);
  EXPECT_EQ(rf_write(handle_, 8, data.data()), kStatusCardRefused) << "block 8 is read-only";
  EXPECT_EQ(block(8), Bytes(16, 0));
  // A refused access ends the authentication, so the sector is opened again before block 9 is
  // tried.
  open_sector(2);
  EXPECT_EQ(rf_write(handle_, 9, data.data()), FERRUND_OK) << "block 9 is free";
  EXPECT_EQ(rf_changeb3(handle_, 2, key_a.data(), 0, 0, 0, 1, 0x69, key_b.data()),
            kStatusCardRefused)
      << "key A may no longer write the trailer";
  // The same trailer write as the refused one, now authenticated with key B, so the key alone
  // makes the difference.
  open_sector(2, kKeyB);
  EXPECT_EQ(rf_changeb3(handle_, 2, key_a.data(), 0, 0, 0, 1, 0x69, key_b.data()), FERRUND_OK);

  sim_->clear_frames();
  // 64 * 4 + 3 is 259, whose low byte is 3: sent cut to a byte, it would overwrite the keys of
  // sector 0.
  EXPECT_EQ(rf_changeb3(handle_, 64, key_a.data(), 0, 0, 0, 1, 0x69, key_b.data()),
            FERRUND_E_ARGUMENT)
      << "block 259 would wrap to block 3";
  EXPECT_TRUE(frames().empty());
}

// Block 0 holds the manufacturer's data and is read-only. Sector 0 is opened with a working key
// first, so the refusal is not for want of authentication.
TEST_F(CardTest, BlockZeroCannotBeWritten) {
  load_key(kKeyA, 0);
  open_sector(0);
  const Bytes data(16, 0);
  EXPECT_EQ(rf_write(handle_, 0, data.data()), kStatusCardRefused);
}

TEST_F(CardTest, ConfigurationThatCannotBeSentIsMinusSixteen) {
  contactless_sim::LineFaults silent;
  silent.silent = true;
  sim_->set_line_faults(silent);
  // Runs the library's clock faster while `use` is in scope, so the waits for replies that never
  // come take less real time.
  platform::ScaledClock fast(64);
  platform::ScopedClock use(fast);
  // On the same dead line rf_config reports a code of its own, while rf_halt passes on the general
  // link error.
  EXPECT_EQ(rf_config(handle_, 1, 2), FERRUND_E_CONFIG_NOT_SENT);
  EXPECT_EQ(rf_halt(handle_), FERRUND_E_NO_LINK);
  // The line answers again before the fixture is torn down.
  sim_->set_line_faults({});
}

}  // namespace
}  // namespace ferrund_test
