/*
 * Converts between a number with a decimal point and the data bytes of the two display kinds;
 * sending is left to the caller. has_four_digit_display tells which kind is attached, and that
 * decides between four_digit_data and eight_position_data, which share one range check and return
 * nullopt when it fails. four_digit_from_positions goes the other way, from position bytes to a
 * number. Throughout, point 0 means none and 1 to 4 count digits from the right.
 */
#include "display.h"

#include <cstring>

namespace ferrund {
namespace {

constexpr char kFourDigitModel[] = "QXRF";
constexpr uint8_t kPointMasks[kHighestPoint + 1] = {0, 1, 2, 4, 8};

bool in_range(uint8_t point, uint16_t value) {
  return point <= kHighestPoint && value <= kHighestDisplayValue;
}

}  // namespace

bool has_four_digit_display(const uint8_t* status_text) {
  // The size less one leaves out the terminating zero, so text may follow the model letters.
  return std::memcmp(status_text, kFourDigitModel, sizeof kFourDigitModel - 1) == 0;
}

std::optional<std::array<uint8_t, 3>> four_digit_data(uint8_t point, uint16_t value) {
  if (!in_range(point, value)) return std::nullopt;
  const uint8_t thousands = value / 1000, hundreds = value / 100 % 10;
  const uint8_t tens = value / 10 % 10, units = value % 10;
  // Two digits are packed in each byte: 1234 becomes 0x12 and 0x34.
  return std::array<uint8_t, 3>{kPointMasks[point], static_cast<uint8_t>(thousands << 4 | hundreds),
                                static_cast<uint8_t>(tens << 4 | units)};
}

std::optional<std::array<uint8_t, kEightPositions>> eight_position_data(uint8_t point,
                                                                        uint16_t value) {
  // A value above 9999 has no four positions to go to.
  if (!in_range(point, value)) return std::nullopt;
  std::array<uint8_t, kEightPositions> positions;
  positions.fill(kBlankPosition);
  const uint8_t digits[4] = {
      static_cast<uint8_t>(value / 1000), static_cast<uint8_t>(value / 100 % 10),
      static_cast<uint8_t>(value / 10 % 10), static_cast<uint8_t>(value % 10)};
  bool leading = true;
  for (size_t i = 0; i < 4; ++i) {
    const bool units = i == 3;
    // Zeros are blanked until the first other digit, and the units digit is always shown: 50
    // appears as two blanks, 5, 0, and 0 as a single 0.
    leading = leading && digits[i] == 0 && !units;
    positions[4 + i] = leading ? kBlankPosition : digits[i];
  }
  if (point != 0) positions[kEightPositions - point] += kPointFlag;
  return positions;
}

PointAndValue four_digit_from_positions(uint8_t positions[kFourDigits]) {
  static constexpr uint16_t kWeights[kFourDigits] = {1000, 100, 10, 1};
  PointAndValue result{0, 0};
  for (size_t i = 0; i < kFourDigits; ++i) {
    // With several flags set, the last one found wins, which is the rightmost.
    if (positions[i] & kPointFlag) result.point = static_cast<uint8_t>(kFourDigits - i);
    positions[i] &= 0x0F;
    // A nibble above 9 is no digit and adds nothing, as if it were 0.
    if (positions[i] <= 9)
      result.value = static_cast<uint16_t>(result.value + positions[i] * kWeights[i]);
  }
  return result;
}

}  // namespace ferrund
