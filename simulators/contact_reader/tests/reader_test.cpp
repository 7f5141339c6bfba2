#include "corvil_sim/reader.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

#include "command_frames.h"

namespace corvil_sim {
namespace {

using Bytes = std::vector<uint8_t>;
using testing::command_frame;
using testing::reply_frame;

// Copies the characters without a terminating zero, so the result can stand as reply data as it
// is.
Bytes text_bytes(const std::string& text) {
  return Bytes(text.begin(), text.end());
}

// The expected data is the version text cut to the requested count. A count of 0 still gets a
// complete reply, with status 0 and no data.
TEST(ReaderVersion, AnswersAtMostTheRequestedCount) {
  Reader reader;
  const std::string text = kBasicVersion;
  struct Case {
    uint8_t count;
    size_t expected;
  };
  for (const Case& c : {Case{10, 10}, Case{18, text.size()}, Case{0, 0}})
    EXPECT_EQ(reader.process_frame(testing::read_version(c.count)),
              reply_frame(0, text_bytes(text.substr(0, c.expected))))
        << int(c.count);

  reader.set_version(kExtendedVersion);
  EXPECT_EQ(reader.process_frame(testing::read_version(5)), reply_frame(0, text_bytes("RDSPC")));
}

// Commands that act on the reader itself. Where the reply carries only a status, the effect is
// read back through the test-side accessors.
TEST(ReaderServices, PowerBeepAutoPullAndStatus) {
  Reader reader;
  EXPECT_FALSE(reader.card_powered());
  EXPECT_EQ(reader.process_frame(command_frame(0xB2, {0x80, 0, 0, 0, 0})), reply_frame(0));
  EXPECT_TRUE(reader.card_powered());
  EXPECT_EQ(reader.process_frame(command_frame(0xB3, {0x80, 0, 0, 0, 0})), reply_frame(0));
  EXPECT_FALSE(reader.card_powered());

  // The last payload byte is what ends up in the beep record. The values 2 and 255 check that a
  // full byte survives unsigned and that calls are kept in order.
  reader.process_frame(command_frame(0xB4, {0x80, 0, 0, 0, 0, 0, 2}));
  reader.process_frame(command_frame(0xB4, {0x80, 0, 0, 0, 0, 0, 255}));
  EXPECT_EQ(reader.beeps(), (std::vector<int>{2, 255}));

  EXPECT_EQ(reader.process_frame(command_frame(0xB8, {0x80, 0, 0, 0, 0})), reply_frame(0));
  EXPECT_EQ(reader.process_frame(testing::read_status()), reply_frame(0, {0x00}));
  reader.set_card_state(0x05);
  EXPECT_EQ(reader.process_frame(testing::read_status()), reply_frame(0, {0x05}));
}

// The wire commands and the direct accessors must see the same memory but treat its end
// differently: a command that overruns is refused whole, while an accessor silently shortens its
// range.
TEST(ReaderEeprom, MapAndBounds) {
  Reader reader;
  EXPECT_EQ(reader.eeprom(kConfigAddress, 1), Bytes{0x04});
  EXPECT_EQ(reader.eeprom(kSerialNumberAddress, kSerialNumberSize), text_bytes("SIM-000000000001"));

  // A write at the end of the user area, read back over the wire and directly.
  EXPECT_EQ(reader.process_frame(testing::write_eeprom(0x17E, {0x11, 0x22})), reply_frame(0));
  EXPECT_EQ(reader.process_frame(testing::read_eeprom(0x17E, 2)), reply_frame(0, {0x11, 0x22}));
  EXPECT_EQ(reader.eeprom(0x17E, 2), (Bytes{0x11, 0x22}));

  // Stored value and security code live in the system area behind it.
  reader.set_eeprom(kValueAddress, {0x78, 0x56, 0x34, 0x12});
  // The literal 0x185 ties the named address to its place on the wire, so moving the constant
  // alone fails here.
  EXPECT_EQ(reader.process_frame(testing::read_eeprom(0x185, 4)),
            reply_frame(0, {0x78, 0x56, 0x34, 0x12}));

  // The last byte of the memory is reachable; one past it is not, and a
  // refused write changes nothing.
  EXPECT_EQ(reader.process_frame(testing::read_eeprom(0x1FF, 1)), reply_frame(0, {0x00}));
  // Start and count are judged together: 0x1FF is valid alone, but two bytes from there would end
  // past 0x1FF.
  EXPECT_EQ(reader.process_frame(testing::read_eeprom(0x1FF, 2)), reply_frame(kStatusAddressRange));
  // The largest 16-bit address guards the bounds check against wrap-around: 0xFFFF + 1 is 0 in 16
  // bits and would look in range.
  EXPECT_EQ(reader.process_frame(testing::read_eeprom(0xFFFF, 1)),
            reply_frame(kStatusAddressRange));
  EXPECT_EQ(reader.process_frame(testing::write_eeprom(0x1FE, {1, 2, 3})),
            reply_frame(kStatusAddressRange));
  // Two of the three bytes would have fitted at 0x1FE and 0x1FF. Both must still be 0, so the
  // range is checked before anything is stored.
  EXPECT_EQ(reader.eeprom(0x1FE, 2), (Bytes{0, 0}));

  // The test-side accessors clip at the end of the memory.
  reader.set_eeprom(0x1FF, {0xAB, 0xCD});
  // Of the two bytes set at 0x1FF only 0xAB had room, and a request for ten bytes from 0x1FE
  // yields the two that exist.
  EXPECT_EQ(reader.eeprom(0x1FE, 10), (Bytes{0x00, 0xAB}));
  EXPECT_TRUE(reader.eeprom(Reader::kEepromSize, 1).empty());
}

// The code is compared inside the reader and only a status comes back. The mismatch differs in the
// last byte alone, so a comparison that stops early would fail.
TEST(ReaderEeprom, CompareSecurityCode) {
  Reader reader;
  reader.set_eeprom(kSecurityCodeAddress, {0x12, 0x34, 0x56});
  const auto compare = [&](Bytes code) {
    // The payload opens with the reader channel and ends its fixed part with the address, high
    // byte first: 0x01, 0x82 is 0x182. The code to compare follows.
    Bytes payload = {0x80, 0, 0, 0x01, 0x82};
    payload.insert(payload.end(), code.begin(), code.end());
    return reader.process_frame(command_frame(0xB5, payload));
  };
  EXPECT_EQ(compare({0x12, 0x34, 0x56}), reply_frame(0));
  EXPECT_EQ(compare({0x12, 0x34, 0x57}), reply_frame(kStatusCodeMismatch));
}

TEST(ReaderFrames, RefusesBrokenFramesAndUnknownCommands) {
  Reader reader;
  Bytes bad_bcc = testing::read_version(10);
  bad_bcc.back() ^= 0x01;
  Bytes long_length = testing::read_version(10);
  long_length[3] = 8;  // announces one byte more than the frame carries
  long_length.back() ^= 8 ^ 7;

  struct Case {
    const char* what;
    Bytes frame;
    uint8_t status;
  };
  const Case cases[] = {
      {"bad BCC", bad_bcc, kStatusFrameError},
      {"length mismatch", long_length, kStatusFrameError},
      {"no channel byte", command_frame(0xB9, {}), kStatusFrameError},
      {"wrong start byte", {0x55, 0x00, 0x00, 0x00, 0x55}, kStatusFrameError},
      {"unknown reader command", command_frame(0xC7, {0x80, 0, 0, 0, 0}), kStatusUnknownCommand},
      {"short reader payload", command_frame(0xB7, {0x80, 0, 0, 0x01}), kStatusUnknownCommand},
      {"card command, no card", command_frame(0x61, {0x79, 0, 0, 0, 0, 0, 1}), kStatusNoCard},
  };
  for (const Case& c : cases)
    EXPECT_EQ(reader.process_frame(c.frame), reply_frame(c.status)) << c.what;
  // The four broken frames are the host's violations; unknown commands are not.
  EXPECT_EQ(reader.violations(), 4u);
  EXPECT_EQ(reader.received_frames().size(), std::size(cases));
  EXPECT_EQ(reader.received_frames().front(), bad_bcc);
  reader.clear_received_frames();
  EXPECT_TRUE(reader.received_frames().empty());
}

TEST(ReaderFrames, TakenFramesLeaveTheRecordAndEachComesOnce) {
  Reader reader;
  const Bytes status = testing::read_status();
  const Bytes version = testing::read_version(10);
  reader.process_frame(status);
  reader.process_frame(version);
  EXPECT_EQ(reader.take_received_frames(), (std::vector<Bytes>{status, version}));
  EXPECT_TRUE(reader.received_frames().empty()) << "taken frames stayed in the record";
  EXPECT_TRUE(reader.take_received_frames().empty());

  reader.process_frame(version);
  EXPECT_EQ(reader.take_received_frames(), std::vector<Bytes>{version});
}

// The record is filled exactly to its limit and then given one frame more. The size must stay at
// the limit, with the distinct last frame at the back.
TEST(ReaderFrames, RecordKeepsOnlyTheNewestFrames) {
  Reader reader;
  const Bytes status = testing::read_status();
  const Bytes version = testing::read_version(10);
  for (size_t i = 0; i < Reader::kMaxRecordedFrames; ++i) reader.process_frame(status);
  reader.process_frame(version);
  const std::vector<Bytes> record = reader.received_frames();
  ASSERT_EQ(record.size(), Reader::kMaxRecordedFrames);
  EXPECT_EQ(record.front(), status);
  EXPECT_EQ(record.back(), version) << "the newest frame is kept, the oldest dropped";
}

// Random reader commands of every length, sound BCC: whatever the payload,
// the reply is one well-formed frame with a status the reader can make.
TEST(ReaderFrames, AnyCommandGetsAWellFormedReply) {
  // The fixed seed repeats the same sequence on each run, so a failure can be reproduced.
  std::mt19937 random(20261215);
  std::uniform_int_distribution<int> byte(0, 255);
  std::uniform_int_distribution<int> length(1, 12);
  // The frame-error status is left out on purpose: these frames have a sound BCC and length and at
  // least one payload byte, so that answer would itself be a failure.
  const std::set<uint8_t> reader_statuses = {kStatusOk, kStatusUnknownCommand, kStatusNoCard,
                                             kStatusAddressRange, kStatusCodeMismatch};
  // One reader serves all rounds, so memory and configuration writes from earlier commands stay in
  // force for later ones.
  Reader reader;
  for (int i = 0; i < 3000; ++i) {
    Bytes payload(static_cast<size_t>(length(random)));
    for (uint8_t& b : payload) b = static_cast<uint8_t>(byte(random));
    if (i % 4 != 0) payload[0] = kReaderChannel;
    // Odd rounds draw from 0xB0 to 0xBB, even rounds from all 256 codes. Rounds divisible by 4 are
    // even, so a random channel always comes with a random code, and odd rounds always address the
    // reader itself.
    const uint8_t code = static_cast<uint8_t>(i % 2 ? 0xB0 + byte(random) % 12 : byte(random));
    const Bytes frame = command_frame(code, payload);
    const Bytes reply = reader.process_frame(frame);
    // This must be an ASSERT, because the checks below index into the first four bytes.
    ASSERT_GE(reply.size(), 5u);
    EXPECT_EQ(reply[0], 0x55);
    // A reply is its announced data plus five bytes of framing: lengths 0 and 2 mean 7 bytes in
    // all.
    EXPECT_EQ(reply.size(), size_t{reply[2]} * 256 + reply[3] + 5);
    uint8_t x = 0;
    // The last byte is the XOR of those before it, so XOR over the whole reply cancels to 0.
    for (uint8_t b : reply) x ^= b;
    EXPECT_EQ(x, 0);
    EXPECT_TRUE(reader_statuses.count(reply[1])) << std::hex << int(code) << " " << int(reply[1]);
    // Stops at the first bad reply, since the EXPECT checks alone would let the loop run on and
    // repeat the report.
    if (::testing::Test::HasFailure()) break;
  }
}

// A card that returns the code and payload it was given, under a fixed status. The reply then
// shows which card was reached and exactly what the reader passed to it.
class EchoCard : public CardModel {
 public:
  explicit EchoCard(uint8_t status) : status_(status) {}
  Reply handle(const Command& command) override {
    Bytes data = {command.code};
    data.insert(data.end(), command.payload.begin(), command.payload.end());
    return {status_, data};
  }

 private:
  uint8_t status_;
};

// The first payload byte, not the command code, selects the card. The two cards answer with
// different statuses, so a misrouted command shows up at once.
TEST(ReaderSlots, CardCommandsGoToTheCardOfTheirChannel) {
  Reader reader;
  reader.attach_card(0x60, 0x7B, std::make_shared<EchoCard>(0));
  reader.attach_card(0x20, 0x23, std::make_shared<EchoCard>(0x61));

  EXPECT_EQ(reader.process_frame(command_frame(0x61, {0x79, 0x00})),
            reply_frame(0, {0x61, 0x79, 0x00}));
  // Block exchange in the short length form: lenH 0x80, length in lenL.
  Bytes exchange = {0xAA, 0x21, 0x80, 0x02, 0x23, 0x44};
  exchange.push_back(0xAA ^ 0x21 ^ 0x80 ^ 0x02 ^ 0x23 ^ 0x44);
  // The echo holds 0x23 and 0x44 only, so the length was taken as 2 and not as 0x8002. The card's
  // own status 0x61 passes through unchanged as the reply status.
  EXPECT_EQ(reader.process_frame(exchange), reply_frame(0x61, {0x21, 0x23, 0x44}));
  // The reader's own channel never reaches a card, even for card-like codes.
  EXPECT_EQ(reader.process_frame(command_frame(0x61, {0x80, 0x00})),
            reply_frame(kStatusUnknownCommand));
  // Outside every attached range, and after detaching: no card.
  EXPECT_EQ(reader.process_frame(command_frame(0x61, {0x7C})), reply_frame(kStatusNoCard));
  // Channel 0x79 was answered above, so the refusal now can only come from the detaching.
  reader.detach_cards();
  EXPECT_EQ(reader.process_frame(command_frame(0x61, {0x79})), reply_frame(kStatusNoCard));
}

TEST(ReaderConfig, WriteConfigurationSwitchesAfterTheReply) {
  struct Case {
    uint8_t start_config, value;
    uint32_t baud;
    bool byte_mode;
    uint8_t stored;
  };
  // The low digit selects the speed and the high digit the mode. A speed code that keeps the
  // running speed also keeps its digit in memory: start 0x05 with value 0xF0 takes F from the new
  // value and 5 from the old, storing 0xF5.
  const Case cases[] = {
      {0x04, 0x09, 115200, false, 0x09},
      {0x04, 0x01, 1200, false, 0x01},
      {0x04, 0xF6, 28800, true, 0xF6},
      {0x05, 0xF0, 19200, true, 0xF5},   // speed code 0 keeps the running speed
      {0xF8, 0x0A, 57600, false, 0x08},  // code 10 too
      {0x09, 0x0F, 115200, false, 0x09},
  };
  for (const Case& c : cases) {
    Reader reader(kBasicVersion, c.start_config);
    const uint32_t old_baud = reader.baud();
    const bool old_mode = reader.byte_mode();
    // answer_frame leaves the new configuration pending. process_frame would already have applied
    // it, and the checks on the old speed and mode would fail.
    const Answer answer = reader.answer_frame(testing::write_config(c.value));
    EXPECT_EQ(answer.frame, reply_frame(0));
    // Still the old speed and mode while the reply goes out.
    EXPECT_EQ(reader.baud(), old_baud);
    EXPECT_EQ(reader.byte_mode(), old_mode);
    reader.complete_reply();
    EXPECT_EQ(reader.baud(), c.baud) << std::hex << int(c.value);
    EXPECT_EQ(reader.byte_mode(), c.byte_mode) << std::hex << int(c.value);
    EXPECT_EQ(reader.eeprom(kConfigAddress, 1), Bytes{c.stored}) << std::hex << int(c.value);
  }
}

// Three ways to change the configuration byte: a memory write over the wire leaves the running
// settings alone, 0xB1 applies its value, and set_eeprom takes effect at once.
TEST(ReaderConfig, EepromWriteOfConfigWaitsForRestart) {
  Reader reader;
  reader.process_frame(testing::write_eeprom(0x180, {0xF9}));
  EXPECT_EQ(reader.baud(), 9600u);
  EXPECT_FALSE(reader.byte_mode());
  // 0xB1 restarts from what it writes, not from the earlier memory write.
  reader.process_frame(testing::write_config(0x03));
  // Code 3 gives 4800. Had the stored 0xF9 been used, its code 9 would have given 115200.
  EXPECT_EQ(reader.baud(), 4800u);

  reader.set_eeprom(kConfigAddress, {0xF7});
  EXPECT_EQ(reader.baud(), 38400u);
  EXPECT_TRUE(reader.byte_mode());
}

// Each fault kind, applied to a 0xB7 read of two bytes.
TEST(ReaderFaults, EachKindShapesTheReply) {
  const Bytes good = reply_frame(0, {0x11, 0x22});
  Bytes bad_bcc = good;
  // The reply is four header bytes, two data bytes and the BCC, which puts the BCC at index 6.
  bad_bcc[4 + 2] ^= 0x01;
  Bytes wrong_start = good;
  wrong_start.front() = 0xAA;
  // The extra data is zero padding up to the requested length of 5, with length and BCC made to
  // match, so the frame is well formed and only longer than the host asked for.
  Bytes oversized = reply_frame(0, {0x11, 0x22, 0x00, 0x00, 0x00});
  // Index 3 is the low length byte. Without it the first data byte, 0x11, moves into its place and
  // the BCC no longer fits.
  const Bytes dropped_length = {0x55, 0x00, 0x00, 0x11, 0x22, good.back()};
  const Bytes no_bcc(good.begin(), good.end() - 1);
  Bytes leading_noise = {0xE0, 0x1F};
  leading_noise.insert(leading_noise.end(), good.begin(), good.end());
  Bytes noise_inside = good;
  noise_inside.insert(noise_inside.begin() + 5, 0x7E);
  Bytes trailing = good;
  trailing.push_back(0x00);

  struct Case {
    const char* what;
    Faults faults;
    Bytes expected;
  };
  // Positions of 99 lie past the end of the 7-byte reply: a drop then takes the last byte, and
  // noise is appended. Noise with no position given goes in front.
  const Case cases[] = {
      {"silent", {.silent_replies = 1}, {}},
      {"bad BCC", {.bad_bcc_replies = 1}, bad_bcc},
      {"wrong start", {.wrong_start_replies = 1}, wrong_start},
      {"forced status", {.forced_status_replies = 1, .forced_status = 0x83}, reply_frame(0x83)},
      {"truncated", {.truncated_replies = 1}, Bytes(good.begin(), good.begin() + 4)},
      {"oversized", {.oversized_replies = 1, .oversized_length = 5}, oversized},
      {"slow", {.slow_replies = 1, .first_byte_delay_ms = 250}, good},
      {"byte dropped inside", {.dropped_byte_replies = 1, .dropped_byte_at = 3}, dropped_length},
      {"byte dropped past the end", {.dropped_byte_replies = 1, .dropped_byte_at = 99}, no_bcc},
      {"noise before the start", {.noise_replies = 1, .noise = {0xE0, 0x1F}}, leading_noise},
      {"noise inside", {.noise_replies = 1, .noise = {0x7E}, .noise_at = 5}, noise_inside},
      {"noise after the frame", {.noise_replies = 1, .noise = {0x00}, .noise_at = 99}, trailing},
  };
  for (const Case& c : cases) {
    Reader reader;
    reader.set_eeprom(0x10, {0x11, 0x22});
    reader.inject(c.faults);
    const Answer answer = reader.answer_frame(testing::read_eeprom(0x10, 2));
    EXPECT_EQ(answer.frame, c.expected) << c.what;
    // The delay is reported beside the frame, so this test checks the value without waiting for
    // it.
    EXPECT_EQ(answer.first_byte_delay_ms, c.faults.slow_replies ? 250u : 0u) << c.what;
    // The fault is used up: the next reply is sound.
    const Answer next = reader.answer_frame(testing::read_eeprom(0x10, 2));
    EXPECT_EQ(next.frame, good) << c.what;
    EXPECT_EQ(next.first_byte_delay_ms, 0u) << c.what;
  }
}

TEST(ReaderFaults, CountersRunDownTogetherAndRefusedCommandsAreNotCarriedOut) {
  Reader reader;
  // Both counters drop with each reply, even when one fault hides the other. The first reply is
  // silent and uses up one forced status too, the second is forced to 0x40, and the third is
  // sound.
  reader.inject({.silent_replies = 1, .forced_status_replies = 2, .forced_status = 0x40});
  const Bytes write = testing::write_eeprom(0x20, {0x99});
  EXPECT_TRUE(reader.process_frame(write).empty());
  EXPECT_EQ(reader.process_frame(write), reply_frame(0x40));
  // Still 0 after two write attempts: neither the silent nor the forced reply let the write
  // through.
  EXPECT_EQ(reader.eeprom(0x20, 1), Bytes{0x00});
  EXPECT_EQ(reader.process_frame(write), reply_frame(0));
  EXPECT_EQ(reader.eeprom(0x20, 1), Bytes{0x99});

  // A refused 0xB1 does not restart the reader.
  reader.inject({.forced_status_replies = 1, .forced_status = 0x83});
  reader.process_frame(testing::write_config(0x09));
  EXPECT_EQ(reader.baud(), 9600u);

  // inject replaces what is pending.
  reader.inject({.silent_replies = 5});
  // An empty set of faults cancels the five silent replies, so the next command is answered
  // normally.
  reader.inject({});
  EXPECT_EQ(reader.process_frame(testing::read_status()), reply_frame(0, {0}));
}

}  // namespace
}  // namespace corvil_sim
