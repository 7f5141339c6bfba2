/*
 * Checks the frame codec on plain byte vectors, with no reader or port involved. The cases build
 * up in the order a frame is made: check value, command body, then stuffing for the line, and last
 * the test a received body must pass. A body is sequence byte, command or status, length, data and
 * check; stuffing doubles each 0x10 in it and appends the closing 0x10 0x03.
 */
#include "frame_codec.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
using namespace ferrund;

TEST(FrameCheck, CrcValuesOnKnownVectors) {
  const Bytes abc{'a', 'b', 'c'};
  const Bytes digits{'1', '2', '3', '4', '5', '6', '7', '8', '9'};
  EXPECT_EQ(crc16(abc.data(), abc.size()), 0x6044);
  EXPECT_EQ(crc8(abc.data(), abc.size()), 0x41);
  EXPECT_EQ(crc8(digits.data(), digits.size()), 0x99);

  uint8_t out[2] = {};
  // frame_check returns 1 when the check it computes is not zero. The CRC-16 is stored high byte
  // first, so 0x6044 becomes 0x60 0x44.
  EXPECT_EQ(frame_check(kCheckCrc16, abc.size(), abc.data(), out), 1);
  EXPECT_EQ(Bytes(out, out + 2), (Bytes{0x60, 0x44}));
  EXPECT_EQ(frame_check(kCheckCrc8, abc.size(), abc.data(), out), 1);
  EXPECT_EQ(out[0], 0x41);
}

// A receiver can run the check over body and check together and look for zero. The fixed seed
// makes a failing body come up again on the next run.
TEST(FrameCheck, ReceiverRunOverBodyAndCheckGivesZero) {
  std::mt19937 random(7);
  for (uint8_t mode : {kCheckCrc16, kCheckCrc8}) {
    for (int trial = 0; trial < 50; ++trial) {
      Bytes body(3 + random() % 40);
      for (auto& b : body) b = static_cast<uint8_t>(random());
      uint8_t check[2];
      frame_check(mode, body.size(), body.data(), check);
      body.insert(body.end(), check, check + check_size(mode));
      uint8_t scratch[2];
      EXPECT_EQ(frame_check(mode, body.size(), body.data(), scratch), 0) << "mode " << int(mode);
      // One flipped bit changes either CRC, so the expected 1 does not depend on the random bytes.
      body[1] ^= 0x01;
      EXPECT_EQ(frame_check(mode, body.size(), body.data(), scratch), 1) << "mode " << int(mode);
    }
  }
}

TEST(CommandBody, StatusProbeInEachCheckMode) {
  struct Case {
    uint8_t mode;
    Bytes body;
  };
  // XOR check: 0x00 ^ 0x4F ^ 0x00 = 0x4F.
  const Case cases[] = {{kCheckXor, {0x00, 0x4F, 0x00, 0x4F}},
                        {kCheckCrc16, {0x00, 0x4F, 0x00, 0xE0, 0x60}},
                        {kCheckCrc8, {0x00, 0x4F, 0x00, 0x63}}};
  for (const auto& c : cases) {
    EXPECT_EQ(build_command_body(0, 0x4F, 0, nullptr, c.mode), c.body) << "mode " << int(c.mode);
  }
}

TEST(CommandBody, StuffingDoublesEveryDleIncludingTheCheck) {
  const uint8_t block = 0x10;
  // 0x05 ^ 0x46 ^ 0x01 ^ 0x10 = 0x52, so here the data byte alone is doubled.
  const Bytes body = build_command_body(0x05, 0x46, 1, &block, kCheckXor);
  EXPECT_EQ(stuff_body(body), (Bytes{0x05, 0x46, 0x01, 0x10, 0x10, 0x52, 0x10, 0x03}));
  // XOR check 0x10: 0x55 ^ 0x54 ^ 0x01 ^ 0x10.
  const Bytes with_dle_check = build_command_body(0x55, 0x54, 1, &block, kCheckXor);
  // The five 0x10 bytes are the doubled data, the doubled check and the single one that closes the
  // frame before 0x03.
  EXPECT_EQ(stuff_body(with_dle_check),
            (Bytes{0x55, 0x54, 0x01, 0x10, 0x10, 0x10, 0x10, 0x10, 0x03}));
}

TEST(ReplyBody, RefusesBadChecksAndBodiesTooShortForHeaderAndCheck) {
  struct Case {
    Bytes body;
    uint8_t mode;
    bool valid;
  };
  const Case cases[] = {
      {{0x00, 0x00, 0x01, 0x7A, 0x7B}, kCheckXor, true},
      {{0x00, 0x00, 0x01, 0x7A, 0x7C}, kCheckXor, false},
      {{}, kCheckXor, false},                  // XOR of nothing is 0, but there is no header
      {{0x00, 0x00, 0x00}, kCheckXor, false},  // header without check
      {{0x00, 0x00}, kCheckCrc16, false},
      {{0x00, 0x4F, 0x00, 0xE0, 0x60}, kCheckCrc16, true},
      {{0x00, 0x4F, 0x00, 0x63}, kCheckCrc8, true},
      {{0x00, 0x4F, 0x00, 0x64}, kCheckCrc8, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(reply_body_valid(c.body.data(), c.body.size(), c.mode), c.valid)
        << "size " << c.body.size() << " mode " << int(c.mode);
  }
}

}  // namespace
