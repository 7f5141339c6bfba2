// Assembly of received messages from arbitrary pieces of the stream.
#include "receive_assembler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "body_layouts.h"
#include "lzo_codec.h"
#include "wire_messages.h"

namespace parleto {
namespace {

using test_messages::corrupt_message;
using test_messages::wire_message;

struct Feed {
  std::vector<ReceivedMessage> delivered;
  int dropped = 0;
  int broken = 0;  // dropped, and what follows is not to be trusted
};

// Feeds `stream` in pieces of at most `piece` bytes, honouring wanted().
Feed feed(ReceiveAssembler& assembler, const Bytes& stream, size_t piece) {
  Feed result;
  size_t at = 0;
  while (at < stream.size()) {
    size_t count = std::min({piece, assembler.wanted(), stream.size() - at});
    std::copy_n(stream.begin() + static_cast<long>(at), count, assembler.destination());
    at += count;
    auto step = assembler.commit(count);
    if (step.outcome == ReceiveAssembler::Outcome::kDelivered)
      result.delivered.push_back(std::move(step.message));
    if (step.outcome == ReceiveAssembler::Outcome::kDropped) ++result.dropped;
    if (step.stream_broken) ++result.broken;
  }
  return result;
}

TEST(ReceiveAssembler, DeliversMessagesWhateverTheSplit) {
  Bytes body(300);
  for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<uint8_t>(i * 7);
  Bytes stream = wire_message(command::kLogin, body, true);
  Bytes plain = wire_message(command::kKeepAlive, Bytes{1, 2, 3, 4}, false);
  // An empty body sent as compressed has an announced length of 0 and must still be delivered, as
  // an empty message, not dropped.
  Bytes empty = wire_message(command::kFilterWordList, Bytes{}, true);
  stream.insert(stream.end(), plain.begin(), plain.end());
  stream.insert(stream.end(), empty.begin(), empty.end());

  for (size_t piece : {1u, 5u, 28u, 29u, 4096u}) {
    SCOPED_TRACE(piece);
    ReceiveAssembler assembler;
    Feed result = feed(assembler, stream, piece);
    ASSERT_EQ(result.delivered.size(), 3u);
    EXPECT_EQ(result.delivered[0].header.command, command::kLogin);
    EXPECT_EQ(result.delivered[0].body, body);
    EXPECT_EQ(result.delivered[1].body, (Bytes{1, 2, 3, 4}));
    EXPECT_TRUE(result.delivered[2].body.empty());
    EXPECT_EQ(result.dropped, 0);
    // The stream ends exactly at the end of a message, so the assembler must be waiting for a new
    // header.
    EXPECT_FALSE(assembler.in_message());
  }
}

TEST(ReceiveAssembler, CorruptBodyIsDroppedAndTheStreamStaysInStep) {
  Bytes stream = corrupt_message(command::kLogin);
  Bytes good = wire_message(command::kSubmit, Bytes(50, 'z'), true);
  stream.insert(stream.end(), good.begin(), good.end());
  ReceiveAssembler assembler;
  // The good message is recognised only if exactly the 6 corrupt bytes were consumed. One byte
  // more or less would shift its header.
  Feed result = feed(assembler, stream, 7);
  EXPECT_EQ(result.dropped, 1);
  ASSERT_EQ(result.delivered.size(), 1u);
  EXPECT_EQ(result.delivered[0].header.command, command::kSubmit);
}

TEST(ReceiveAssembler, MessagesTheServiceCannotHaveSentBreakTheStream) {
  struct Case {
    const char* name;
    Bytes message;
    int broken;
  };
  auto with_byte = [](Bytes message, size_t at, uint8_t value) {
    message[at] = value;
    return message;
  };
  const Bytes keep_alive = wire_message(command::kKeepAlive, Bytes{1, 2, 3, 4}, true);
  const Case cases[] = {
      {"body that does not decompress", corrupt_message(command::kLogin), 1},
      {"compressed flag 2", with_byte(keep_alive, 1, 2), 1},
      {"command the service never sends", wire_message(77, Bytes{1, 2, 3, 4}, false), 1},
      {"command 0", wire_message(0, Bytes{}, false), 1},
      {"keep-alive echo", keep_alive, 0},
      {"plain body", wire_message(command::kCmRecordUpdate, Bytes(108, 0), false), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReceiveAssembler assembler;
    Feed result = feed(assembler, c.message, 5);
    EXPECT_EQ(result.broken, c.broken);
    EXPECT_EQ(result.delivered.size(), c.broken ? 0u : 1u);
  }
}

TEST(ReceiveAssembler, OversizedAnnouncementsAreSkippedNotStored) {
  struct Case {
    const char* name;
    MessageHeader header;
  };
  const uint32_t too_big = kMaxReceivedBodySize + 1;
  const Case cases[] = {
      {"plain body too large", {command::kSubmit, false, 0, too_big, 0}},
      {"compressed length too large", {command::kSubmit, true, 0, 10, too_big}},
      {"decompressed length too large", {command::kSubmit, true, 0, too_big, 20}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HeaderBytes h = encode_header(c.header);
    Bytes stream(h.begin(), h.end());
    stream.resize(stream.size() + c.header.wire_body_length(), 0xEE);
    Bytes good = wire_message(command::kKeepAlive, Bytes{9, 9, 9, 9}, true);
    stream.insert(stream.end(), good.begin(), good.end());

    ReceiveAssembler assembler;
    Feed result = feed(assembler, stream, 65536);
    EXPECT_EQ(result.dropped, 1);
    EXPECT_EQ(result.broken, 0) << "skipped in step";
    ASSERT_EQ(result.delivered.size(), 1u);
    EXPECT_EQ(result.delivered[0].body, (Bytes{9, 9, 9, 9}));
  }
}

TEST(ReceiveAssembler, ResetDiscardsAPartialMessage) {
  Bytes first = wire_message(command::kLogin, Bytes(40, 1), false);
  Bytes second = wire_message(command::kKeepAlive, Bytes{5, 6, 7, 8}, true);
  ReceiveAssembler assembler;
  // The first message is its header plus 40 bytes of body, so 35 bytes leave it unfinished.
  feed(assembler, Bytes(first.begin(), first.begin() + 35), 64);
  EXPECT_TRUE(assembler.in_message());
  // Without the reset, the bytes of the second message would be taken as the rest of the first.
  assembler.reset();
  Feed result = feed(assembler, second, 64);
  ASSERT_EQ(result.delivered.size(), 1u);
  EXPECT_EQ(result.delivered[0].header.command, command::kKeepAlive);
}

}  // namespace
}  // namespace parleto

namespace parleto {
namespace {

// Random streams of headers with random lengths and flags and random bodies:
// whatever arrives, the assembler neither stores more than the bound nor
// delivers a body longer than its announced length + 512, and every body
// layout decoder reads delivered bodies safely (the sanitizer build checks
// the memory accesses).
TEST(ReceiveAssembler, RandomStreamsStayWithinBounds) {
  // The fixed seed makes each run produce the same streams, so a failure can be repeated.
  std::mt19937 random(20240501);
  auto pick = [&](uint32_t bound) { return static_cast<uint32_t>(random() % bound); };
  for (int stream_index = 0; stream_index < 200; ++stream_index) {
    Bytes stream;
    for (int m = 0; m < 5; ++m) {
      Bytes body(pick(2000));
      for (auto& b : body) b = static_cast<uint8_t>(random());
      bool well_formed = pick(2) == 0;
      Bytes message =
          well_formed ? wire_message(static_cast<uint8_t>(random()), body, pick(2) == 0) : Bytes();
      // Here the header's lengths have nothing to do with the bytes that follow. The assembler may
      // then take later headers from the middle of other data, which is why the test checks only
      // bounds and not how many messages arrive.
      if (!well_formed) {
        MessageHeader header{static_cast<uint8_t>(random()), pick(3) == 0,
                             static_cast<uint32_t>(random()), pick(4000), pick(4000)};
        HeaderBytes h = encode_header(header);
        message.assign(h.begin(), h.end());
        message.insert(message.end(), body.begin(), body.end());
      }
      stream.insert(stream.end(), message.begin(), message.end());
    }
    ReceiveAssembler assembler;
    Feed result = feed(assembler, stream, 1 + pick(700));
    for (const ReceivedMessage& m : result.delivered) {
      // The sum is made in size_t, so a body length near the 32-bit maximum does not wrap to a
      // small bound.
      ASSERT_LE(m.body.size(), size_t{m.header.body_length} + kDecompressSlack);
      BodyReader reader(m.body);
      // Each decoder runs on each delivered body whatever its command, so the decoders also meet
      // bodies of the wrong layout and length.
      decode_login_reply(reader, m.header.body_length);
      decode_list(reader);
      decode_submit_batch(reader);
      decode_inbound(reader, InboundForm::kShort);
      decode_inbound(reader, InboundForm::kLong);
      decode_available_messages(reader);
      decode_status_reply(reader);
      decode_cancel_reply(reader);
    }
  }
}

}  // namespace
}  // namespace parleto
