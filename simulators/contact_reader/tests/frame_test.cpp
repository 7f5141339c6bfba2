/*
 * Checks framing in both directions: payload lengths decoded from command headers, a byte stream
 * split into command frames, and replies encoded with their header and check byte. The stream
 * tests push bytes singly into an assembler that keeps its state between calls, then compare what
 * comes out with the frames that went in.
 */
#include "corvil_sim/frame.h"

#include <gtest/gtest.h>

#include <vector>

#include "command_frames.h"

namespace corvil_sim {
namespace {

using Bytes = std::vector<uint8_t>;

// Feeds a byte stream and collects the frames it yields.
std::vector<Bytes> assemble(FrameAssembler& assembler, const Bytes& stream) {
  std::vector<Bytes> frames;
  // A frame left unfinished at the end of the stream stays in the assembler, so a later call
  // carries on from it.
  for (uint8_t b : stream)
    if (auto frame = assembler.push(b)) frames.push_back(*frame);
  return frames;
}

Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

TEST(CommandLength, ShortFormOnlyForResetAndBlockExchange) {
  struct Case {
    uint8_t code, high, low;
    size_t expected;
  };
  const Case cases[] = {
      {0x20, 0x80, 0x05, 5},       // card reset: lenH 0x80 marks the short form
      {0x21, 0x80, 0xFF, 255},     // block exchange
      {0x21, 0x00, 0x07, 7},       // ordinary form still read as 16 bits
      {0xB6, 0x80, 0x05, 0x8005},  // other codes: 0x80 is a real high byte
      {0xB7, 0x01, 0x02, 0x0102}, {0x22, 0x80, 0x01, 0x8001},
  };
  for (const Case& c : cases)
    EXPECT_EQ(command_payload_length(c.code, c.high, c.low), c.expected)
        << std::hex << int(c.code) << " " << int(c.high) << " " << int(c.low);
}

TEST(FrameAssembler, SplitsStreamIntoFramesAndResyncsOnStartByte) {
  const Bytes version = testing::read_version(10);
  const Bytes status = testing::read_status();
  // Short form: lenH 0x80 makes the length 2. Read as 16 bits it would be 0x8002, and this frame
  // would never complete.
  Bytes reset = {0xAA, 0x20, 0x80, 0x02, 0x20, 0x01};
  reset.push_back(bcc(reset.data(), reset.size()));

  FrameAssembler assembler;
  const auto frames =
      assemble(assembler, concat({{0x00, 0x55, 0x13}, version, status, {0x7F}, reset}));
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_EQ(frames[0], version);
  EXPECT_EQ(frames[1], status);
  EXPECT_EQ(frames[2], reset);
  EXPECT_FALSE(assembler.in_frame());
}

TEST(FrameAssembler, ResetDropsPartialFrame) {
  const Bytes version = testing::read_version(10);
  FrameAssembler assembler;
  // Six of the 12 bytes: the header and two of seven payload bytes. Without the reset, the next
  // frame's start would be taken as the missing payload.
  EXPECT_TRUE(assemble(assembler, Bytes(version.begin(), version.begin() + 6)).empty());
  EXPECT_TRUE(assembler.in_frame());
  assembler.reset();
  const auto frames = assemble(assembler, version);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0], version);
}

TEST(EncodeReply, HeaderLengthAndBcc) {
  EXPECT_EQ(encode_reply(0x00, {'A', 'B'}), testing::reply_frame(0x00, {'A', 'B'}));
  // With no data the BCC is 0x55 ^ 0x83 = 0xD6.
  EXPECT_EQ(encode_reply(0x83, {}), (Bytes{0x55, 0x83, 0x00, 0x00, 0xD6}));
  const Bytes big(300, 0x5A);
  const Bytes frame = encode_reply(0x00, big);
  // 4 header bytes + 300 data + 1 BCC; 300 is 0x012C, so both length bytes are exercised.
  ASSERT_EQ(frame.size(), 305u);
  EXPECT_EQ(frame[2], 0x01);
  EXPECT_EQ(frame[3], 0x2C);
  EXPECT_EQ(bcc(frame.data(), frame.size()), 0);
}

}  // namespace
}  // namespace corvil_sim
