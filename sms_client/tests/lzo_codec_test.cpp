// LZO1X-1 compression and bounded decompression of message bodies.
#include "lzo_codec.h"

#include <gtest/gtest.h>

#include <random>

namespace parleto {
namespace {

// A fixed seed gives the same bytes on each run, so a failure can be repeated. Each byte is the
// low eight bits of one 32-bit draw.
Bytes random_bytes(size_t count, uint32_t seed) {
  std::mt19937 generator(seed);
  Bytes bytes(count);
  for (auto& b : bytes) b = static_cast<uint8_t>(generator());
  return bytes;
}

TEST(LzoCodec, EmptyBodyIsTheThreeByteEndMarker) {
  auto packed = compress_body(nullptr, 0);
  ASSERT_TRUE(packed);
  EXPECT_EQ(*packed, (Bytes{0x11, 0x00, 0x00}));
  // An announced length of 0 is accepted, and success is a present but empty result, distinct from
  // the absent one that signals refusal.
  auto plain = decompress_body(packed->data(), packed->size(), 0);
  ASSERT_TRUE(plain);
  EXPECT_TRUE(plain->empty());
}

TEST(LzoCodec, RoundTripsBodiesOfEveryShape) {
  struct Case {
    const char* name;
    Bytes body;
  };
  Bytes text;
  for (int i = 0; i < 200; ++i) text.insert(text.end(), {'h', 'e', 'l', 'l', 'o', ' '});
  const Case cases[] = {
      {"one byte", Bytes{0x42}},
      {"keep-alive", Bytes{1, 2, 3, 4}},
      {"login request size of zeros", Bytes(108, 0)},
      {"repetitive text", text},
      // Incompressible bodies larger than about 3 KiB exceed input + 256
      // bytes when compressed; a full submit batch is 3324 bytes.
      {"incompressible full submit batch", random_bytes(3324, 1)},
      {"incompressible 64 KiB", random_bytes(65536, 2)},
  };
  // ASSERT leaves the whole test, so the first row that fails to pack or unpack also stops the
  // later rows; the trace names it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto packed = compress_body(c.body.data(), c.body.size());
    ASSERT_TRUE(packed);
    auto plain =
        decompress_body(packed->data(), packed->size(), static_cast<uint32_t>(c.body.size()));
    ASSERT_TRUE(plain);
    EXPECT_EQ(*plain, c.body);
  }
}

TEST(LzoCodec, CorruptOrTruncatedStreamsAreRefused) {
  // 500 bytes that hardly compress and 500 that do give 1000 in total. Announcing that true length
  // below means a refusal comes from the stream itself.
  Bytes body = random_bytes(500, 3);
  body.insert(body.end(), 500, 'x');
  auto packed = compress_body(body.data(), body.size());
  ASSERT_TRUE(packed);

  // Ten bytes take the three-byte end marker and some data before it.
  Bytes truncated(packed->begin(), packed->end() - 10);
  EXPECT_FALSE(decompress_body(truncated.data(), truncated.size(), 1000));
  Bytes garbage = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_FALSE(decompress_body(garbage.data(), garbage.size(), 1000));
  // The stream is whole up to its end marker, so the one leftover input byte is what causes the
  // refusal.
  Bytes trailing = *packed;
  trailing.push_back(0);
  EXPECT_FALSE(decompress_body(trailing.data(), trailing.size(), 1000));
  // Even an empty body packs to three bytes, so zero input is no valid stream.
  EXPECT_FALSE(decompress_body(packed->data(), 0, 1000));
}

TEST(LzoCodec, OutputIsBoundedByAnnouncedLengthPlus512) {
  Bytes body(2000, 'a');
  auto packed = compress_body(body.data(), body.size());
  ASSERT_TRUE(packed);
  // A header that understates the body: 1488 + 512 = 2000 still fits...
  EXPECT_TRUE(decompress_body(packed->data(), packed->size(), 1488));
  // ...one byte less does not, and the decompressor stops at the buffer.
  EXPECT_FALSE(decompress_body(packed->data(), packed->size(), 1487));
}

}  // namespace
}  // namespace parleto
