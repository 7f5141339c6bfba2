/*
 * Expands tabs with the output's length so far as the current column, and measures a line from its
 * byte count alone.
 */
#include "line_layout.h"

namespace tessaly {
namespace {

constexpr char kTab = '\t';
constexpr size_t kDotsPerColumn = 8;
constexpr uint8_t kSingleDensity = 0;

}  // namespace

std::string expand_tabs(std::string_view line, int stop) {
  // A stop of 0 would divide by zero below.
  const auto width = static_cast<size_t>(stop < kMinTabStop ? kMinTabStop : stop);
  std::string out;
  out.reserve(line.size());
  for (char c : line) {
    if (c != kTab) {
      out += c;
      continue;
    }
    const size_t column = out.size();
    // With stops every 4, a tab at column 5 adds 3 spaces and one at column 4 adds 4.
    out.append((column / width + 1) * width - column, ' ');
  }
  return out;
}

size_t line_width_units(std::string_view line, uint8_t density) {
  return line.size() * kDotsPerColumn * (density == kSingleDensity ? 2 : 1);
}

}  // namespace tessaly
