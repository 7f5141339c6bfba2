// What the display command carries for each of the two display kinds.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace ferrund {

constexpr uint8_t kBlankPosition = 0x0F;
constexpr uint8_t kPointFlag = 0x80;
constexpr uint8_t kHighestPoint = 4;
constexpr uint16_t kHighestDisplayValue = 9999;
constexpr size_t kEightPositions = 8;
constexpr size_t kFourDigits = 4;

// A reader whose status text begins with "QXRF" has the four-digit display.
bool has_four_digit_display(const uint8_t* status_text);

// Four-digit display: point mask (bit 0 = units digit), then the value as
// four packed decimal digits, thousands first. nullopt when `point` is above
// 4 or `value` above 9999.
std::optional<std::array<uint8_t, 3>> four_digit_data(uint8_t point, uint16_t value);

// Eight-position display: positions 0 to 3 blank, 4 to 7 the digits with
// leading zeros blanked, 0x80 added at the point's position. nullopt when
// `point` is above 4 or `value` above 9999.
std::optional<std::array<uint8_t, kEightPositions>> eight_position_data(uint8_t point,
                                                                        uint16_t value);

struct PointAndValue {
  uint8_t point;
  uint16_t value;
};

// Reads four position bytes (thousands first) for the four-digit display:
// the last byte with bit 7 set gives the point, digits above 9 count as
// blank. Masks each byte to its low four bits in place.
PointAndValue four_digit_from_positions(uint8_t positions[kFourDigits]);

}  // namespace ferrund
