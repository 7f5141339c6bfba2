// The wire format's pure parts: packets, check characters and escaping.
#include "codec.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace quillon;

// Takes ints so that values above 0x7F can be listed without a narrowing error, and appends one by
// one so that zero bytes are kept.
std::string bytes(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) s += static_cast<char>(v);
  return s;
}

TEST(CommandPacket, CheckCoversFramingAddressAndDataCount) {
  // 'A' to terminal '1' without data: S = 02 + 1B + 41 + B1 + 0 = 0x0F.
  CommandPacket packet = command_packet('A', {}, '1');
  EXPECT_EQ(std::string(packet.header, packet.header + 3), bytes({0x02, 0x1B, 0x41}));
  // The check value 0x0F travels as two halves, each added to 0x40: 0x40 and 0x4F. The address '1'
  // (0x31) follows with its high bit set, 0xB1.
  EXPECT_EQ(std::string(packet.trailer, packet.trailer + 3), bytes({0x40, 0x4F, 0xB1}));
  // 02 + 1B + 58 + 41 + 42 + B1 + 2 data bytes = 0x1AB.
  EXPECT_EQ(command_checksum('X', "AB", '1'), 0xAB);
  // The address wraps modulo 256 on the wire.
  EXPECT_EQ(wire_address(0x90), 0x10);
}

TEST(CommandPacket, DataEndsAtZeroOrAfter256Bytes) {
  EXPECT_EQ(command_data("ab\0cd").size(), 2u);
  EXPECT_EQ(command_data(nullptr).size(), 0u);
  const std::string long_text(300, 'x');
  EXPECT_EQ(command_data(long_text.c_str()).size(), kMaxCommandData);
}

TEST(FrameCheck, OnlyTheLowFourBitsOfTheCheckCharactersCount) {
  const uint8_t data[] = {0x41, 0x42};
  // The sum includes the byte count: 41 + 42 + 2 = 0x85. 'H' (0x48) and 'E' (0x45) carry its
  // halves 8 and 5, as do 'X' (0x58) and 'U' (0x55).
  EXPECT_EQ(frame_checksum(data, 2), 0x85);
  EXPECT_EQ(received_check_value('H', 'E'), 0x85);
  EXPECT_EQ(received_check_value('X', 'U'), 0x85);
  EXPECT_NE(received_check_value('H', 'F'), 0x85);
}

TEST(Escaping, ControlBackslashAndHighBytes) {
  // 0xDC stays bare: with its high bit flipped it would read as an escaped backslash. 0xA0 and
  // 0xFF are flipped, to 0x20 and 0x7F.
  const std::string raw = bytes({0x00, 0x5C, 0x80, 0xDC, 0xFF, 0x1F, 0xA0, 0x20, 0x9F});
  const std::string wire =
      bytes({0x5C, 0x80, 0x5C, 0x5C, 0x80, 0xDC, 0x5C, 0x7F, 0x5C, 0x9F, 0x5C, 0x20, 0x20, 0x9F});
  EXPECT_EQ(escape(raw), wire);
  EXPECT_EQ(unescape(wire), raw);
}

TEST(Escaping, EveryByteSurvivesTheRoundTripAndTheWireHoldsNoControlBytes) {
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  const std::string wire = escape(all);
  // The cast matters where char is signed, as bytes from 0x80 up would compare as negative.
  for (char c : wire) EXPECT_GE(static_cast<uint8_t>(c), 0x20) << "control byte on the wire";
  EXPECT_EQ(unescape(wire), all);
}

// Unescaping flips the high bit just for bytes that escaping can produce: 0x05 stays 0x05 and does
// not become 0x85. A final backslash with nothing after it is kept.
TEST(Escaping, BackslashBeforeAByteEscapingNeverProducesYieldsThatByte) {
  struct Case {
    std::string wire;
    std::string raw;
  } cases[] = {
      {bytes({0x5C, 0x05, 0x41}), bytes({0x05, 0x41})},
      {bytes({0x5C, 0xA5}), bytes({0xA5})},
      {bytes({0x5C, 0xFF}), bytes({0xFF})},
      {bytes({0x41, 0x5C}), bytes({0x41, 0x5C})},  // trailing backslash
  };
  for (const auto& c : cases) EXPECT_EQ(unescape(c.wire), c.raw);
}

}  // namespace
