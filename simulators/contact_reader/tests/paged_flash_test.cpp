// The paged flash cards through the reader's command handling: pages and
// bytes, page ends, the reader models' piece sizes, status bytes, the
// SSF1101's raw data message and erase-all, and the fault hooks of the
// host's retry policies.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "command_frames.h"
#include "corvil_sim/cards/card_registry.h"
#include "corvil_sim/cards/paged_flash_card.h"
#include "corvil_sim/reader.h"

namespace corvil_sim {
namespace {

using Bytes = std::vector<uint8_t>;
using testing::card_read;
using testing::card_write;
using testing::command_frame;
using testing::reply_frame;

constexpr uint8_t kAt45 = kAt45d041Channel;
constexpr uint8_t kSsf = kSsf1101Channel;

// The first of the five parameter bytes selects the channel and the other four stay zero: the
// AT45D041 table shows that a 1 in the last one gets the request refused.
Bytes status_request(uint8_t channel) {
  return command_frame(0x77, {channel, 0, 0, 0, 0});
}

// 0x66, the data, and the exclusive-or of both.
Bytes raw_message(const Bytes& data) {
  // The result is two bytes longer than the data. For {1, 2, 3} the check byte is 0x66 ^ 1 ^ 2 ^ 3
  // = 0x66, because the three data bytes cancel out.
  Bytes message = {kRawDataLead};
  message.insert(message.end(), data.begin(), data.end());
  uint8_t x = 0;
  for (uint8_t b : message) x ^= b;
  message.push_back(x);
  return message;
}

// The values wrap after 0xFF, so a long run repeats with a period of 256: byte 256 of
// counting(264) is 0 again, and counting(1024, 3) reaches 0 at index 253. Neighbouring bytes
// always differ, which exposes data stored one place off.
Bytes counting(size_t count, uint8_t from = 0) {
  Bytes bytes(count);
  for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(from + i);
  return bytes;
}

// A reader with one card already inserted. The test and the reader work on the same card object,
// so memory set or read through `card` is what the frames act on, and fault hooks can be armed
// between two frames.
struct Slot {
  explicit Slot(PagedFlashConfig config, const char* version = kBasicVersion)
      : reader(version), card(std::make_shared<PagedFlashCard>(std::move(config))) {
    // Both members exist by the time the body runs, so the card is complete before the reader gets
    // it.
    reader.insert_card(card);
  }
  // Returns the reply bytes alone. Tests that need the delay or the raw message the reader now
  // waits for call answer_frame on the reader instead.
  Bytes send(const Bytes& frame) { return reader.process_frame(frame); }
  // Turns a page and byte into the linear address that the card's memory calls take, using the
  // page size of the card in the slot: page 7, byte 262 is 7 * 264 + 262 = 2110 on the AT45D041,
  // and page 1, byte 100 is 1124 on the SSF1101.
  size_t page_address(size_t page, size_t byte) const {
    return page * card->config().page_size + byte;
  }

  Reader reader;
  std::shared_ptr<PagedFlashCard> card;
};

TEST(PagedFlash, CatalogueCardsAndTheirCapacities) {
  struct Case {
    const char* name;
    uint8_t channel;
    // The size is a whole number of pages: 2048 * 264 = 540672 and 512 * 1024 = 524288. The last
    // pages are therefore 2047 and 511.
    size_t size, page_size;
    uint8_t status;
  };
  const Case cases[] = {{"at45d041", kAt45, 540672, 264, 0x9C},
                        {"ssf1101", kSsf, 524288, 1024, 0x0F}};
  for (const Case& c : cases) {
    auto card = std::dynamic_pointer_cast<PagedFlashCard>(make_card_model(c.name));
    // The cast gives null for a card of another class, so the test has to stop here before the
    // pointer is used.
    ASSERT_TRUE(card) << c.name;
    EXPECT_EQ(card->size(), c.size) << c.name;
    EXPECT_EQ(card->memory(), Bytes(c.size, 0xFF)) << c.name;  // erased
    Reader reader;
    reader.insert_card(card);
    EXPECT_EQ(reader.process_frame(status_request(c.channel)), reply_frame(0, {c.status}));
    // The last byte of the last page is the card's last byte.
    const auto last_page = static_cast<uint16_t>(c.size / c.page_size - 1);
    const auto last_byte = static_cast<uint16_t>(c.page_size - 1);
    // The marker goes in by linear address and comes back by page and byte, which ties the two
    // ways of addressing together at the far end of the card.
    card->set_memory(c.size - 1, {0x42});
    EXPECT_EQ(reader.process_frame(card_read(0x61, c.channel, last_page, last_byte, 1)),
              reply_frame(0, {0x42}))
        << c.name;
    EXPECT_EQ(reader.violations(), 0u) << c.name;
  }
}

// An empty slot's status line floats high: 0xFF, as a host's card check
// expects of a reader without a flash card.
TEST(PagedFlash, EmptySlotAnswersTheStatusRequestWithFF) {
  Reader reader;
  for (uint8_t channel : {kAt45, kSsf})
    EXPECT_EQ(reader.process_frame(status_request(channel)), reply_frame(0, {0xFF}));
  // A card of another kind counts as no card on this channel, and so does the other flash card
  // below. The status line depends on a match between channel and card, not on the slot being
  // occupied.
  reader.insert_card(make_card("at24c02"));
  EXPECT_EQ(reader.process_frame(status_request(kAt45)), reply_frame(0, {0xFF}));
  reader.insert_card(make_card_model("ssf1101"));
  EXPECT_EQ(reader.process_frame(status_request(kAt45)), reply_frame(0, {0xFF}));
  // Unlike the status request, a read with no matching card gets an error status. Neither is
  // counted as a violation.
  EXPECT_EQ(reader.process_frame(card_read(0x61, kAt45, 0, 0, 1)), reply_frame(kStatusNoCard));
  EXPECT_EQ(reader.violations(), 0u);
}

TEST(PagedFlash, At45d041PagesAndReaderModels) {
  struct Case {
    const char* what;
    const char* version;
    Bytes frame;
    Bytes reply;
    // Separate from the reply, since a transfer can succeed and still break a rule: the write
    // across the page end answers 0 and counts as a violation.
    bool violation = false;
    size_t changed_at = 0;  // card address; then the memory there reads `changed`
    // Left empty, it skips the memory check. Refused writes may fill it with 0xFF to prove that
    // the erased bytes stayed as they were.
    Bytes changed{};
  };
  // The first case ends exactly at the page end, 250 + 14 = 264, and is allowed. The write of 8
  // bytes from byte 260 puts 0 to 3 in bytes 260 to 263 and 4 to 7 in bytes 0 to 3 of the same
  // page, so the check at the page start finds 4, 5, 6, 7 and then an erased byte.
  const Case cases[] = {
      {"write at page 3 byte 250", kBasicVersion, card_write(0x60, kAt45, 3, 250, counting(14)),
       reply_frame(0), false, 3 * 264 + 250, counting(14)},
      {"65 bytes on the basic reader", kBasicVersion, card_write(0x60, kAt45, 4, 0, counting(65)),
       reply_frame(0), false, 4 * 264, counting(65)},
      {"66 bytes on the basic reader", kBasicVersion, card_write(0x60, kAt45, 4, 0, counting(66)),
       reply_frame(kStatusUnknownCommand), true, 4 * 264, Bytes(66, 0xFF)},
      {"a whole page on the extended reader", kExtendedVersion,
       card_write(0x60, kAt45, 2047, 0, counting(264)), reply_frame(0), false, 2047 * 264,
       counting(264)},
      {"a whole page on the parallel extended reader", kExtendedParallelVersion,
       card_write(0x60, kAt45, 1, 0, counting(264)), reply_frame(0), false, 264, counting(264)},
      {"a page read on the extended reader", kExtendedVersion, card_read(0x61, kAt45, 0, 0, 264),
       reply_frame(0, Bytes(264, 0xFF))},
      {"a page read on the basic reader", kBasicVersion, card_read(0x61, kAt45, 0, 0, 264),
       reply_frame(kStatusUnknownCommand), true},
      // The chip's buffer wraps at the page end: the next page is untouched.
      {"a write across the page end", kBasicVersion, card_write(0x60, kAt45, 5, 260, counting(8)),
       reply_frame(0), true, 5 * 264, Bytes{4, 5, 6, 7, 0xFF}},
      {"page 2048", kExtendedVersion, card_read(0x61, kAt45, 2048, 0, 1),
       reply_frame(kStatusAddressRange), true},
      {"a negative page", kExtendedVersion, card_read(0x61, kAt45, 0xFFFF, 0, 1),
       reply_frame(kStatusAddressRange), true},
      {"byte 264", kBasicVersion, card_write(0x60, kAt45, 0, 264, {1}),
       reply_frame(kStatusAddressRange), true},
      {"a read of nothing", kBasicVersion, card_read(0x61, kAt45, 0, 0, 0),
       reply_frame(kStatusUnknownCommand), true},
      {"a status request with an address", kBasicVersion, command_frame(0x77, {kAt45, 0, 0, 0, 1}),
       reply_frame(kStatusUnknownCommand), true},
      {"no erase-all on this chip", kBasicVersion, command_frame(0x78, {kAt45, 0, 0, 0, 0}),
       reply_frame(kStatusUnknownCommand), true},
  };
  for (const Case& c : cases) {
    // A fresh slot for each case keeps the violation count at 0 or 1 and the memory erased, so the
    // order of the table does not matter.
    Slot slot(at45d041_config(), c.version);
    EXPECT_EQ(slot.send(c.frame), c.reply) << c.what;
    EXPECT_EQ(slot.reader.violations(), c.violation ? 1u : 0u)
        << c.what << ": " << slot.reader.last_violation();
    if (!c.changed.empty()) {
      EXPECT_EQ(slot.card->memory(c.changed_at, c.changed.size()), c.changed) << c.what;
    }
  }
}

TEST(PagedFlash, ReadAcrossThePageEndWrapsToThePageStart) {
  Slot slot(at45d041_config());
  slot.card->set_memory(slot.page_address(7, 0), {0xA0, 0xA1});
  slot.card->set_memory(slot.page_address(7, 262), {0xB2, 0xB3});
  // This marker sits directly after byte 263 of page 7 in linear memory. A read that ran on
  // instead of wrapping would return 0xC0 as its third byte, where 0xA0 is expected.
  slot.card->set_memory(slot.page_address(8, 0), {0xC0});
  EXPECT_EQ(slot.send(card_read(0x61, kAt45, 7, 262, 4)), reply_frame(0, {0xB2, 0xB3, 0xA0, 0xA1}));
  EXPECT_EQ(slot.reader.violations(), 1u);
  EXPECT_EQ(slot.reader.last_violation(), "at45d041: a transfer across a page end");
}

TEST(PagedFlash, Ssf1101WriteTakesItsDataAsARawMessage) {
  Slot slot(ssf1101_config());
  // 0xAA inside the data is data.
  const Bytes data = {0xAA, 0x61, 0x00, 0x07, 0x55, 0xAA};
  // The write request carries an address and a length but no data, so it is built with card_read
  // under the write command 0x60. The raw message length of 8 is the 6 data bytes plus lead and
  // check byte.
  const Answer request = slot.reader.answer_frame(card_read(0x60, kSsf, 1, 100, 6));
  EXPECT_EQ(request.frame, reply_frame(0));
  EXPECT_EQ(request.raw_message_length, 8u);
  EXPECT_EQ(request.raw_message_lead, 0x66);
  EXPECT_EQ(slot.send(raw_message(data)), reply_frame(0));
  EXPECT_EQ(slot.card->memory(slot.page_address(1, 100), 6), data);
  // Both frames are logged whole and in order. Take them before the next send, or that frame would
  // be in the list too.
  EXPECT_EQ(slot.reader.take_received_frames(),
            (std::vector<Bytes>{card_read(0x60, kSsf, 1, 100, 6), raw_message(data)}));
  EXPECT_EQ(slot.send(card_read(0x61, kSsf, 1, 100, 6)), reply_frame(0, data));

  // A whole page and a read of it: a 1,029-byte reply.
  const Bytes page = counting(1024, 3);
  EXPECT_EQ(slot.send(card_read(0x60, kSsf, 511, 0, 1024)), reply_frame(0));
  EXPECT_EQ(slot.send(raw_message(page)), reply_frame(0));
  EXPECT_EQ(slot.send(card_read(0x61, kSsf, 511, 0, 1024)), reply_frame(0, page));
  EXPECT_EQ(slot.reader.violations(), 0u) << slot.reader.last_violation();
}

TEST(PagedFlash, Ssf1101BrokenDataMessages) {
  struct Case {
    const char* what;
    Bytes message;
    Bytes reply;
    bool violation;
  };
  Bytes bad_check = raw_message({1, 2, 3});
  bad_check.back() ^= 0x01;
  Bytes bad_lead = raw_message({1, 2, 3});
  bad_lead.front() = 0x67;
  const Case cases[] = {
      {"check byte off by one bit", bad_check, reply_frame(kStatusFrameError), true},
      {"a lead byte not 0x66", bad_lead, reply_frame(kStatusFrameError), true},
      {"a byte short", Bytes{0x66, 1, 2, 0x67}, reply_frame(kStatusFrameError), true},
      // The host starts the write over: the request gives the message up.
      {"the request again", card_read(0x60, kSsf, 0, 0, 3), reply_frame(0), false},
  };
  for (const Case& c : cases) {
    Slot slot(ssf1101_config());
    // The reader has to be waiting for a message of three data bytes before the case's frame
    // arrives; otherwise the case would test something else.
    ASSERT_EQ(slot.send(card_read(0x60, kSsf, 0, 0, 3)), reply_frame(0));
    EXPECT_EQ(slot.send(c.message), c.reply) << c.what;
    EXPECT_EQ(slot.reader.violations(), c.violation ? 1u : 0u)
        << c.what << ": " << slot.reader.last_violation();
    // Holds for the repeated request as well, since it starts a new wait and brings no data.
    EXPECT_EQ(slot.card->memory(0, 3), Bytes(3, 0xFF)) << c.what;
  }
  // Without a write request before it, a data message is no frame at all.
  Slot slot(ssf1101_config());
  EXPECT_EQ(slot.send(raw_message({1, 2, 3})), reply_frame(kStatusFrameError));
  EXPECT_EQ(slot.reader.last_violation(), "broken command frame");
  // Nor after the reader cut the card's power.
  ASSERT_EQ(slot.send(card_read(0x60, kSsf, 0, 0, 3)), reply_frame(0));
  // The wait for the data message ends with the power, so the message that follows is judged as an
  // ordinary command frame and fails.
  slot.send(command_frame(0xB3, {0x80, 0, 0, 0, 0}));
  EXPECT_EQ(slot.send(raw_message({1, 2, 3})), reply_frame(kStatusFrameError));
  EXPECT_EQ(slot.card->memory(0, 3), Bytes(3, 0xFF));
}

TEST(PagedFlash, Ssf1101EraseAllIsSlowWhenAsked) {
  Slot slot(ssf1101_config());
  slot.card->set_memory(0, counting(10));
  // With data at both ends of the card, an erase that covered just the first page would fail the
  // full comparison below.
  slot.card->set_memory(slot.card->size() - 1, {0x00});
  slot.card->set_erase_time(2500);
  const Answer erased = slot.reader.answer_frame(command_frame(0x78, {kSsf, 0, 0, 0, 0}));
  EXPECT_EQ(erased.frame, reply_frame(0));
  EXPECT_EQ(erased.first_byte_delay_ms, 2500u);
  EXPECT_EQ(slot.card->memory(), Bytes(slot.card->size(), 0xFF));
  EXPECT_EQ(slot.card->erases(), 1u);
  // Other requests answer at once.
  EXPECT_EQ(slot.reader.answer_frame(status_request(kSsf)).first_byte_delay_ms, 0u);
  EXPECT_EQ(slot.reader.violations(), 0u);
}

TEST(PagedFlash, FaultHooksOfTheRetryPolicies) {
  Slot slot(ssf1101_config());
  const Bytes request = card_read(0x60, kSsf, 2, 0, 2);

  // Busy: the request is refused and asks for no data message.
  slot.card->answer_status(1, 0x94);
  const Answer busy = slot.reader.answer_frame(request);
  EXPECT_EQ(busy.frame, reply_frame(0x94));
  EXPECT_EQ(busy.raw_message_length, 0u);
  // The data message busy: nothing written; the retry from the request works.
  ASSERT_EQ(slot.send(request), reply_frame(0));
  // Armed after the request was accepted, so that the single busy status falls on the data message
  // and not on the request.
  slot.card->answer_status(1, 0x94);
  EXPECT_EQ(slot.send(raw_message({7, 8})), reply_frame(0x94));
  EXPECT_EQ(slot.card->memory(slot.page_address(2, 0), 2), Bytes(2, 0xFF));
  ASSERT_EQ(slot.send(request), reply_frame(0));
  EXPECT_EQ(slot.send(raw_message({7, 8})), reply_frame(0));
  EXPECT_EQ(slot.card->memory(slot.page_address(2, 0), 2), (Bytes{7, 8}));

  // Silent: no reply, not carried out.
  slot.card->withhold_replies(1);
  EXPECT_TRUE(slot.send(request).empty());
  // The withheld reply used up the hook, so the repeated request is accepted and asks for 2 data
  // bytes plus lead and check byte.
  EXPECT_EQ(slot.reader.answer_frame(request).raw_message_length, 4u);
  slot.card->withhold_replies(1);
  EXPECT_TRUE(slot.send(raw_message({9, 9})).empty());
  EXPECT_EQ(slot.card->memory(slot.page_address(2, 0), 2), (Bytes{7, 8}));

  // A reply damaged on the line: the write was carried out, the data
  // message is still awaited.
  slot.reader.inject({.bad_bcc_replies = 1});
  const Answer damaged = slot.reader.answer_frame(request);
  EXPECT_NE(damaged.frame, reply_frame(0));
  EXPECT_EQ(damaged.raw_message_length, 4u);
  // The message follows without a new request, because the damage touched the reply and not the
  // reader's wait for data.
  EXPECT_EQ(slot.send(raw_message({5, 6})), reply_frame(0));
  EXPECT_EQ(slot.card->memory(slot.page_address(2, 0), 2), (Bytes{5, 6}));

  // A status the reader forces stands for a refused request.
  slot.reader.inject({.forced_status_replies = 1, .forced_status = 0x94});
  EXPECT_EQ(slot.reader.answer_frame(request).raw_message_length, 0u);
  EXPECT_EQ(slot.reader.violations(), 0u) << slot.reader.last_violation();
  // Everything but the forced reply reached the card.
  EXPECT_EQ(slot.card->commands_received(), 10u);
}

TEST(ExtendedReader, VersionTextsNameTheModel) {
  const std::pair<const char*, bool> cases[] = {
      {kBasicVersion, false},
      {kExtendedVersion, true},
      {kExtendedParallelVersion, true},
      {"RDSP-1", false},
  };
  for (const auto& [text, extended] : cases) {
    Reader reader(text);
    EXPECT_EQ(reader.extended(), extended) << text;
    const Bytes version = reader.process_frame(testing::read_version(18));
    // A text shorter than the 18 bytes asked for is returned without padding, so "RDSP-1" gives a
    // reply of 6 data bytes.
    const size_t shown = std::min<size_t>(18, std::string(text).size());
    EXPECT_EQ(version, reply_frame(0, Bytes(text, text + shown))) << text;
  }
  Reader reader;
  // The model follows the current version text, so changing it on an existing reader switches the
  // reader to extended.
  reader.set_version(kExtendedVersion);
  EXPECT_TRUE(reader.extended());
  EXPECT_EQ(std::string(kExtendedVersion).size(), 18u);
}

}  // namespace
}  // namespace corvil_sim
