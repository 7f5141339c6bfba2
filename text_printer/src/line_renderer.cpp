/*
 * Builds the printer bytes of one line in memory, keeping nothing between calls. The mode is
 * parsed first; then the characters' dots are turned from rows into column bytes for all four row
 * selections at once. The mode picks two of these strings, which are cut into blocks and framed by
 * spacing commands. The four strings grow in step, so both passes have the same width and their
 * columns line up.
 */
#include "line_renderer.h"

#include <algorithm>

namespace tessaly {
namespace {

constexpr uint8_t kEsc = 0x1B;
constexpr uint8_t kLineFeed = 0x0A;
constexpr uint8_t kSetLineSpacing = '3';      // ESC 3 n: line spacing n
constexpr uint8_t kDefaultLineSpacing = '2';  // ESC 2: back to 1/6 inch
constexpr uint8_t kBitImage = '*';            // ESC * m nL nH d1 ... dk
constexpr size_t kMaxColumnsPerBlock = 256;
constexpr uint8_t kHighBit = 0x80;

constexpr uint8_t kDoubleDensity = 1;
constexpr uint8_t kSingleDensity = 0;
constexpr uint8_t kInterleavedSpacing = 1;
constexpr uint8_t kStackedSpacing = 16;

bool has_high_bit(char c) {
  return static_cast<uint8_t>(c) & kHighBit;
}

// Transposes an 8 x 8 dot matrix held one row per byte (row 0 in the most
// significant byte, leftmost dot in bit 7) so that each byte holds a column
// (column 0 in the most significant byte, row 0 in bit 7).
uint64_t transpose_8x8(uint64_t x) {
  // Swaps across the diagonal in three rounds: single bits, 2 x 2 blocks, then 4 x 4 blocks. In
  // each, t marks where the partners differ, and XORing it into both places exchanges them. The
  // dot at row 0, column 7 starts at bit 56 and moves by 7, 14 and 28 to bit 7, which is row 0 of
  // the last column byte.
  uint64_t t = (x ^ (x >> 7)) & 0x00AA00AA00AA00AAULL;
  x ^= t ^ (t << 7);
  t = (x ^ (x >> 14)) & 0x0000CCCC0000CCCCULL;
  x ^= t ^ (t << 14);
  t = (x ^ (x >> 28)) & 0x00000000F0F0F0F0ULL;
  x ^= t ^ (t << 28);
  return x;
}

// Eight rows (first_row, first_row + step, ...) of the dot group `group`
// (dots 0-7 or 8-15), one row per byte, as columns.
uint64_t group_columns(const GlyphDots& glyph, int group, int first_row, int row_step) {
  uint64_t rows = 0;
  for (int i = 0; i < 8; ++i) {
    // first_row + 7 * row_step must not pass 15; the callers' largest cases, 8 + 7 and 1 + 14,
    // just reach it.
    const uint16_t row = glyph.rows[first_row + i * row_step];
    rows = rows << 8 | static_cast<uint8_t>(group == 0 ? row >> 8 : row);
  }
  return transpose_8x8(rows);
}

void append_glyph_columns(ColumnStrings& strings, const GlyphDots& glyph) {
  for (int group = 0; group * 8 < glyph.width; ++group) {
    const uint64_t top = group_columns(glyph, group, 0, 1);
    const uint64_t bottom = group_columns(glyph, group, 8, 1);
    const uint64_t even = group_columns(glyph, group, 0, 2);
    const uint64_t odd = group_columns(glyph, group, 1, 2);
    // The leftmost column sits in the top byte, so the shifts run downwards to append columns from
    // left to right.
    for (int shift = 56; shift >= 0; shift -= 8) {
      strings.top.push_back(static_cast<uint8_t>(top >> shift));
      strings.bottom.push_back(static_cast<uint8_t>(bottom >> shift));
      strings.even.push_back(static_cast<uint8_t>(even >> shift));
      strings.odd.push_back(static_cast<uint8_t>(odd >> shift));
    }
  }
}

const std::vector<uint8_t>& pass_columns(const ColumnStrings& strings, Pass pass) {
  switch (pass) {
    case Pass::top:
      return strings.top;
    case Pass::bottom:
      return strings.bottom;
    case Pass::even:
      return strings.even;
    case Pass::odd:
      break;
  }
  return strings.odd;
}

}  // namespace

ColumnStrings form_column_strings(std::string_view line, const GlyphTables& tables) {
  ColumnStrings strings;
  // At most 8 columns per byte of the line.
  for (auto* columns : {&strings.top, &strings.bottom, &strings.even, &strings.odd}) {
    columns->reserve(line.size() * 8);
  }
  size_t position = 0;
  while (position < line.size()) {
    const auto first = static_cast<uint8_t>(line[position]);
    // Pairs are taken greedily from the left, so three high-bit bytes make one pair and one single
    // character. The length test must come before the look at the next byte, or a high-bit byte at
    // the line's end would read past the view.
    if (has_high_bit(line[position]) && position + 1 < line.size() &&
        has_high_bit(line[position + 1])) {
      append_glyph_columns(
          strings, double_byte_glyph(tables, first, static_cast<uint8_t>(line[position + 1])));
      position += 2;
    } else {
      append_glyph_columns(strings, single_byte_glyph(tables, first));
      position += 1;
    }
  }
  return strings;
}

std::optional<SizeMode> parse_size_mode(std::string_view text) {
  // Passes and spacing belong together: alternate rows need the small feed that puts the second
  // pass between the dots of the first, stacked halves the larger one.
  if (text == "0") return SizeMode{Pass::even, Pass::odd, kDoubleDensity, kInterleavedSpacing};
  if (text == "1") return SizeMode{Pass::top, Pass::bottom, kDoubleDensity, kStackedSpacing};
  if (text == "2") return SizeMode{Pass::even, Pass::odd, kSingleDensity, kInterleavedSpacing};
  if (text == "3") return SizeMode{Pass::top, Pass::bottom, kSingleDensity, kStackedSpacing};
  return std::nullopt;
}

void append_bit_image_blocks(std::vector<uint8_t>& out, const std::vector<uint8_t>& columns,
                             uint8_t density) {
  // 320 columns become a block of 256 (nL 0, nH 1) and one of 64 (nL 64, nH 0). Without columns no
  // header is written.
  for (size_t start = 0; start < columns.size(); start += kMaxColumnsPerBlock) {
    const size_t count = std::min(kMaxColumnsPerBlock, columns.size() - start);
    out.insert(out.end(), {kEsc, kBitImage, density, static_cast<uint8_t>(count % 256),
                           static_cast<uint8_t>(count / 256)});
    out.insert(out.end(), columns.begin() + static_cast<std::ptrdiff_t>(start),
               columns.begin() + static_cast<std::ptrdiff_t>(start + count));
  }
}

std::vector<uint8_t> render_line(std::string_view line, std::string_view mode_text,
                                 const GlyphTables& tables) {
  std::vector<uint8_t> out;
  const std::optional<SizeMode> mode = parse_size_mode(mode_text);
  if (!mode) return out;
  const ColumnStrings strings = form_column_strings(line, tables);
  // Room for both passes, two 5-byte headers per block and the commands. It only saves
  // reallocations; the vector would grow anyway.
  out.reserve(2 * strings.top.size() + 32 + 10 * (strings.top.size() / 256 + 1));
  // The spacing must be set before the LF between the passes, which feeds by it. An empty line
  // still yields seven bytes, so it takes up its place on the paper.
  out.insert(out.end(), {kEsc, kSetLineSpacing, mode->line_spacing});
  append_bit_image_blocks(out, pass_columns(strings, mode->first_pass), mode->density);
  out.push_back(kLineFeed);
  append_bit_image_blocks(out, pass_columns(strings, mode->second_pass), mode->density);
  // The default spacing returns before the final LF, so that feed moves on by a normal text line;
  // the other way round it would use the feed meant for between the passes.
  out.insert(out.end(), {kEsc, kDefaultLineSpacing, kLineFeed});
  return out;
}

}  // namespace tessaly
