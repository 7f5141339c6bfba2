// How much room a line takes across the paper, and tab stops.
//
// Columns are character cells of 8 dots: a single-byte character takes one,
// a double-byte character (two bytes) two. A line therefore takes as many
// columns as it has bytes, whatever its characters.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tessaly {

inline constexpr int kMinTabStop = 1;
inline constexpr int kMaxTabStop = 255;
// Horizontal printer units (1/120 inch) per inch.
inline constexpr int kUnitsPerInch = 120;

// `line` with every tab replaced by the spaces up to the next stop (stops
// every `stop` columns, the first column being 0). A tab is never half of a
// double-byte character, whose bytes both have bit 7 set.
std::string expand_tabs(std::string_view line, int stop);

// Width of the printed line in 1/120 inch: 8 dot columns per column, each
// one unit wide at double density (m = 1) and two at single density (m = 0).
size_t line_width_units(std::string_view line, uint8_t density);

}  // namespace tessaly
