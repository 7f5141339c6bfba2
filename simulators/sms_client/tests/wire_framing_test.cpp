// The simulator's header and LZO1X code against bytes worked out by hand
// from the message tables.
#include <gtest/gtest.h>

#include "sim_messages.h"
#include "wire/header.h"
#include "wire/lzo_body.h"

namespace sms_sim::wire {
namespace {

TEST(SimWireHeader, EncodesEveryFieldAtItsOffset) {
  struct Case {
    const char* name;
    Header header;
    HeaderBytes bytes;
  };
  const Case cases[] = {
      // A keep-alive: command 100, compressed, body of 4 bytes that
      // compresses to 8, login id 0x1234.
      {"keep-alive",
       {100, true, 0, 0, 0x1234, 4, 8},
       {0x64, 0x01, 0, 0, 0xFF, 0xAF, 0x55, 0x0B, 0x02, 0, 0, 0, 0x34, 0x12,
        0,    0,    4, 0, 0,    0,    8,    0,    0,    0, 0, 0, 0,    0}},
      // A plain body: the compressed length is written 0 whatever it holds.
      {"plain",
       {239, false, 0, 0, 0xA1B2C3D4, 0x00010203, 99},
       {0xEF, 0x00, 0, 0, 0xFF, 0xAF, 0x55, 0x0B, 0x02, 0, 0, 0, 0xD4, 0xC3,
        0xB2, 0xA1, 3, 2, 1,    0,    0,    0,    0,    0, 0, 0, 0,    0}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(encode_header(c.header), c.bytes) << c.name;
    Header back = decode_header(c.bytes.data());
    EXPECT_EQ(back.command, c.header.command) << c.name;
    EXPECT_EQ(back.compressed, c.header.compressed) << c.name;
    EXPECT_EQ(back.signature, kHeaderSignature) << c.name;
    EXPECT_EQ(back.version, kHeaderVersion) << c.name;
    EXPECT_EQ(back.login_id, c.header.login_id) << c.name;
    EXPECT_EQ(back.body_length, c.header.body_length) << c.name;
    EXPECT_EQ(back.wire_body_length(),
              c.header.compressed ? c.header.compressed_length : c.header.body_length)
        << c.name;
  }
}

TEST(SimWireHeader, DecodesWhatTheClientWroteEvenWhenTheConstantsDiffer) {
  HeaderBytes bytes{};
  bytes[0] = 1;
  bytes[1] = 1;
  bytes[4] = 0x78;  // not the signature
  bytes[8] = 7;     // not the version
  bytes[16] = 108;
  bytes[20] = 50;
  Header header = decode_header(bytes.data());
  EXPECT_EQ(header.signature, 0x78u);
  EXPECT_EQ(header.version, 7);
  EXPECT_EQ(header.body_length, 108u);
  EXPECT_EQ(header.wire_body_length(), 50u);
}

TEST(SimWireLzo, CompressesToTheStreamsWorkedOutByHand) {
  struct Case {
    const char* name;
    Bytes body;
    Bytes compressed;
  };
  const Case cases[] = {
      // The end-of-stream marker alone.
      {"empty body", {}, {0x11, 0x00, 0x00}},
      // Too short to search for matches: one literal run (17 + 4 = 0x15,
      // then the 4 bytes), then the end marker.
      {"four bytes", {0x01, 0x02, 0x03, 0x04}, {0x15, 0x01, 0x02, 0x03, 0x04, 0x11, 0x00, 0x00}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(compress_body(c.body), c.compressed) << c.name;
    auto back = decompress_body(c.compressed, static_cast<uint32_t>(c.body.size()));
    ASSERT_TRUE(back) << c.name;
    EXPECT_EQ(*back, c.body) << c.name;
  }
}

TEST(SimWireLzo, DecompressesAHandWrittenMatch) {
  // Literal run "abcd" (0x15 = 17 + 4), then an M2 match of length 3 at
  // distance 4: byte (3 - 1) << 5 | ((4 - 1) & 7) << 2 = 0x4C, then the high
  // part of the distance (4 - 1) >> 3 = 0; then the end marker.
  Bytes stream{0x15, 'a', 'b', 'c', 'd', 0x4C, 0x00, 0x11, 0x00, 0x00};
  auto body = decompress_body(stream, 7);
  ASSERT_TRUE(body);
  EXPECT_EQ(std::string(body->begin(), body->end()), "abcdabc");
}

TEST(SimWireLzo, RefusesBodiesThatAreNotWhatTheHeaderAnnounced) {
  Bytes body(600, 'x');
  Bytes compressed = compress_body(body);
  struct Case {
    const char* name;
    Bytes stream;
    uint32_t body_length;
  };
  const Case cases[] = {
      {"longer than announced", compressed, 599},
      {"far longer than announced", compressed, 10},
      {"shorter than announced", compressed, 601},
      {"cut short", Bytes(compressed.begin(), compressed.end() - 3), 600},
      {"no end marker", {0x15, 1, 2, 3, 4}, 4},
      {"empty stream", {}, 0},
      {"garbage", {0xFF, 0xFF, 0xFF, 0xFF}, 4},
  };
  ASSERT_TRUE(decompress_body(compressed, 600));
  for (const Case& c : cases) EXPECT_FALSE(decompress_body(c.stream, c.body_length)) << c.name;
}

TEST(SimWireMessage, PutsHeaderAndCompressedBodyBackToBack) {
  Bytes wire = encode_message({100, {0x01, 0x02, 0x03, 0x04}}, 0x1234);
  Bytes expected{0x64, 0x01, 0, 0, 0xFF, 0xAF, 0x55, 0x0B, 0x02, 0,    0,    0,
                 0x34, 0x12, 0, 0, 4,    0,    0,    0,    8,    0,    0,    0,
                 0,    0,    0, 0, 0x15, 0x01, 0x02, 0x03, 0x04, 0x11, 0x00, 0x00};
  EXPECT_EQ(wire, expected);
  Bytes plain = encode_message({39, {0xAB}, false}, 5);
  EXPECT_EQ(plain.size(), kHeaderSize + 1);
  EXPECT_EQ(plain[1], 0);
  EXPECT_EQ(plain[16], 1);
  EXPECT_EQ(plain[20], 0);
  EXPECT_EQ(plain.back(), 0xAB);
  EXPECT_EQ(encode_message(Outgoing::bytes({9, 8, 7}), 5), (Bytes{9, 8, 7}));
}

}  // namespace
}  // namespace sms_sim::wire
