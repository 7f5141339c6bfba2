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

// Packs dots of `rows` (first listed row into bit 7) of column `column`.
uint8_t column_byte(const GlyphDots& glyph, int column, int first_row, int row_step) {
  const uint16_t mask = static_cast<uint16_t>(0x8000 >> column);
  uint8_t packed = 0;
  for (int i = 0; i < 8; ++i) {
    if (glyph.rows[first_row + i * row_step] & mask) packed |= static_cast<uint8_t>(0x80 >> i);
  }
  return packed;
}

void append_glyph_columns(ColumnStrings& strings, const GlyphDots& glyph) {
  for (int column = 0; column < glyph.width; ++column) {
    strings.top.push_back(column_byte(glyph, column, 0, 1));
    strings.bottom.push_back(column_byte(glyph, column, 8, 1));
    strings.even.push_back(column_byte(glyph, column, 0, 2));
    strings.odd.push_back(column_byte(glyph, column, 1, 2));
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
  size_t position = 0;
  while (position < line.size()) {
    const auto first = static_cast<uint8_t>(line[position]);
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
  if (text == "0") return SizeMode{Pass::even, Pass::odd, kDoubleDensity, kInterleavedSpacing};
  if (text == "1") return SizeMode{Pass::top, Pass::bottom, kDoubleDensity, kStackedSpacing};
  if (text == "2") return SizeMode{Pass::even, Pass::odd, kSingleDensity, kInterleavedSpacing};
  if (text == "3") return SizeMode{Pass::top, Pass::bottom, kSingleDensity, kStackedSpacing};
  return std::nullopt;
}

void append_bit_image_blocks(std::vector<uint8_t>& out, const std::vector<uint8_t>& columns,
                             uint8_t density) {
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
  out.insert(out.end(), {kEsc, kSetLineSpacing, mode->line_spacing});
  append_bit_image_blocks(out, pass_columns(strings, mode->first_pass), mode->density);
  out.push_back(kLineFeed);
  append_bit_image_blocks(out, pass_columns(strings, mode->second_pass), mode->density);
  out.insert(out.end(), {kEsc, kDefaultLineSpacing, kLineFeed});
  return out;
}

}  // namespace tessaly
