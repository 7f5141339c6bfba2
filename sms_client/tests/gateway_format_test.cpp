// The gateway's form body and the walk over a reply's records.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "body_layouts.h"
#include "gateway_reply.h"
#include "gateway_request.h"
#include "lzo_codec.h"
#include "text_rules.h"
#include "wire_messages.h"

namespace parleto {
namespace {

using test_messages::corrupt_message;
using test_messages::wire_message;

Bytes join(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

std::string content_of(const Bytes& messages) {
  return std::string(kGatewayMarker) + hex_encode(messages.data(), messages.size());
}

// The hex after the marker in lower case.
std::string lower_hex(std::string content) {
  for (size_t i = kGatewayMarker.size(); i < content.size(); ++i)
    content[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(content[i])));
  return content;
}

TEST(GatewayRequest, KeepAliveFormCountsTheHexThatFollows) {
  auto compressed = compress_body(encode_keep_alive(0x01020304).data(), 4).value();
  const size_t k = compressed.size();
  MessageHeader header{command::kKeepAlive, true, 7, 4, static_cast<uint32_t>(k)};
  const std::string body = gateway_request_body(encode_header(header), compressed);

  char field[11];
  std::snprintf(field, sizeof field, "%010zu", 2 * k + 56);
  const std::string opening = "SMS=QUORIXGATEWAY002" + std::string(field);
  ASSERT_EQ(body.compare(0, opening.size(), opening), 0) << body;
  const std::string tail = "&Submit=%CC%E1%BD%BB";
  ASSERT_EQ(body.size(), 20 + (2 * k + 56) + 10 + tail.size());
  EXPECT_EQ(body.substr(body.size() - tail.size()), tail);
  const std::string hex = body.substr(opening.size(), 2 * k + 56);
  EXPECT_EQ(hex.substr(0, 4), "6401") << "command 100, compressed";
  for (char c : hex) EXPECT_TRUE(std::isdigit(c) || (c >= 'A' && c <= 'F')) << c;
  EXPECT_EQ(hex_decode(hex.substr(56)), compressed);
}

TEST(GatewayReply, RecordsAreDeliveredUpToTheFirstThatCannotBe) {
  const Bytes login = wire_message(command::kLogin, Bytes(360, 0), true);
  const Bytes inbound = wire_message(command::kInboundFetch, Bytes(236, 0x41), true);
  const Bytes plain = wire_message(command::kCmRecordUpdate, Bytes(108, 0x30), false);
  MessageHeader huge{command::kSubmit, true, 0, kMaxReceivedBodySize + 1, 6};
  HeaderBytes huge_header = encode_header(huge);
  const Bytes oversized = join({Bytes(huge_header.begin(), huge_header.end()), Bytes(6, 0x11)});
  const Bytes cut_inbound(inbound.begin(), inbound.end() - 1);
  const Bytes cut_header(login.begin(), login.begin() + 20);

  struct Case {
    const char* name;
    std::string content;
    std::vector<uint8_t> commands;  // delivered, in order
    int result;
  };
  const Case cases[] = {
      {"no marker (an error page)", "<html>busy</html>", {}, 1},
      {"marker alone", std::string(kGatewayMarker), {}, 1},
      {"login reply, then an inbound batch", content_of(join({login, inbound})), {1, 53}, 1},
      {"the same in lower-case hex", lower_hex(content_of(join({login, inbound}))), {1, 53}, 1},
      {"a plain record", content_of(plain), {125}, 1},
      {"an odd last character", content_of(plain) + "F", {125}, 1},
      {"last record shorter than announced", content_of(join({login, cut_inbound})), {1}, 1},
      {"a partial header at the end", content_of(join({inbound, cut_header})), {53}, 1},
      {"a record that does not decompress ends the walk",
       content_of(join({login, corrupt_message(command::kSubmit), inbound})),
       {1},
       0},
      {"a compressed body beyond any link's limit", content_of(join({oversized, inbound})), {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> delivered;
    int result = walk_gateway_reply(
        c.content, [&](const ReceivedMessage& m) { delivered.push_back(m.header.command); });
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(delivered, c.commands);
  }
}

TEST(GatewayReply, BodiesArriveAsSentAndNonHexPairsCountAsZero) {
  Bytes body(40);
  for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<uint8_t>(i * 7);
  std::vector<Bytes> bodies;
  auto keep = [&](const ReceivedMessage& m) { bodies.push_back(m.body); };
  ASSERT_EQ(walk_gateway_reply(content_of(join({wire_message(command::kStatusQuery, body, true),
                                                wire_message(command::kCancel, body, false)})),
                               keep),
            1);
  ASSERT_EQ(bodies.size(), 2u);
  EXPECT_EQ(bodies[0], body);
  EXPECT_EQ(bodies[1], body);

  // A plain one-byte body written as "ZZ" decodes to 0x00.
  std::string content = content_of(wire_message(command::kCancel, Bytes{0x5A}, false));
  content.replace(content.size() - 2, 2, "ZZ");
  bodies.clear();
  ASSERT_EQ(walk_gateway_reply(content, keep), 1);
  ASSERT_EQ(bodies.size(), 1u);
  EXPECT_EQ(bodies[0], Bytes{0x00});
}

}  // namespace
}  // namespace parleto
