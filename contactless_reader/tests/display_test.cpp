/*
 * Checks how a point and a value become display data bytes, calling the formatting functions
 * directly with no reader involved. One layout has a byte per position, the other a point mask and
 * packed digits. Values over 9999 and points over 4 yield no result in either. A further
 * conversion turns four position bytes back into a point and a value, changing the caller's bytes
 * as it goes.
 */
#include "display.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
using namespace ferrund;

Bytes to_bytes(const auto& array) {
  return Bytes(array.begin(), array.end());
}

TEST(EightPositionDisplay, BlanksLeadingZerosAndPlacesThePoint) {
  struct Case {
    uint8_t point;
    uint16_t value;
    Bytes positions;
  };
  // Zero keeps its last digit, and zeros inside a number are not blanked. A point beyond the
  // digits lights on a blank position, 0x80 | 0x0F = 0x8F, without filling the gap with zeros.
  const Case cases[] = {
      {2, 1234, {0x0F, 0x0F, 0x0F, 0x0F, 0x01, 0x02, 0x83, 0x04}},
      {0, 5, {0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x05}},
      {0, 0, {0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x00}},
      {0, 1005, {0x0F, 0x0F, 0x0F, 0x0F, 0x01, 0x00, 0x00, 0x05}},
      {0, 105, {0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x01, 0x00, 0x05}},
      {1, 9999, {0x0F, 0x0F, 0x0F, 0x0F, 0x09, 0x09, 0x09, 0x89}},
      {4, 7, {0x0F, 0x0F, 0x0F, 0x0F, 0x8F, 0x0F, 0x0F, 0x07}},
  };
  for (const auto& c : cases) {
    auto positions = eight_position_data(c.point, c.value);
    ASSERT_TRUE(positions) << c.value;
    EXPECT_EQ(to_bytes(*positions), c.positions)
        << "point " << int(c.point) << " value " << c.value;
  }
  EXPECT_FALSE(eight_position_data(5, 1));
  EXPECT_FALSE(eight_position_data(0, 10000));
}

TEST(FourDigitDisplay, PointMaskThenPackedDigits) {
  struct Case {
    uint8_t point;
    uint16_t value;
    Bytes data;
  };
  // The mask is 1 << (point - 1), or 0 for no point, so point 4 gives 0x08. Leading zeros are sent
  // as digits here: 5 becomes 0x00 0x05.
  const Case cases[] = {{2, 1234, {0x02, 0x12, 0x34}},
                        {0, 5, {0x00, 0x00, 0x05}},
                        {3, 9999, {0x04, 0x99, 0x99}},
                        {4, 10, {0x08, 0x00, 0x10}},
                        {1, 0, {0x01, 0x00, 0x00}}};
  for (const auto& c : cases) {
    auto data = four_digit_data(c.point, c.value);
    ASSERT_TRUE(data) << c.value;
    EXPECT_EQ(to_bytes(*data), c.data) << "point " << int(c.point) << " value " << c.value;
  }
  EXPECT_FALSE(four_digit_data(0, 10000));
  EXPECT_FALSE(four_digit_data(5, 0));
}

TEST(FourDigitDisplay, PositionsGiveLastPointAndSkipBlanks) {
  struct Case {
    Bytes positions;
    uint8_t point;
    uint16_t value;
    Bytes masked;
  };
  // Only the low nibble of a position survives. In the last case 0x8F sets point 4 and counts as
  // blank, 0x3A is cut to 0x0A and is skipped too, and the digits 1 and 0 make 10.
  const Case cases[] = {
      {{0x01, 0x82, 0x03, 0x04}, 3, 1234, {0x01, 0x02, 0x03, 0x04}},
      {{0x81, 0x02, 0x03, 0x84}, 1, 1234, {0x01, 0x02, 0x03, 0x04}},  // last flagged byte wins
      {{0x0F, 0x0F, 0x05, 0x06}, 0, 56, {0x0F, 0x0F, 0x05, 0x06}},
      {{0x8F, 0x3A, 0x01, 0x00}, 4, 10, {0x0F, 0x0A, 0x01, 0x00}},
  };
  for (const auto& c : cases) {
    Bytes positions = c.positions;
    PointAndValue shown = four_digit_from_positions(positions.data());
    EXPECT_EQ(shown.point, c.point);
    EXPECT_EQ(shown.value, c.value);
    EXPECT_EQ(positions, c.masked);
  }
}

}  // namespace
