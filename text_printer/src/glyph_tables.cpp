/*
 * Turns character codes into byte offsets in the two tables and unpacks the 16 rows found there
 * into one common form. An offset past the table's end gives blank dots whose width is already
 * set, so the rest of the line keeps its place.
 */
#include "glyph_tables.h"

namespace tessaly {

// Generated at build time (see tools/make_glyph_tables.cpp).
extern const unsigned char kHzk16Data[kHzk16Size];
extern const unsigned char kAsc16Data[kAsc16Size];

namespace {
constexpr uint8_t kModulo128Mask = 0x7F;
}  // namespace

GlyphTables builtin_glyph_tables() {
  return {std::span<const uint8_t>(kHzk16Data, kHzk16Size),
          std::span<const uint8_t>(kAsc16Data, kAsc16Size)};
}

uint32_t hzk16_glyph_number(uint8_t first, uint8_t second) {
  // Bytes 0xB0 0xA1 give row 15, cell 0, hence glyph 1410. A second byte 0x80 wraps to 0xDF and is
  // masked to 95, which reaches into the following row.
  uint32_t row = static_cast<uint8_t>(first - kGbFirstByteBase) & kModulo128Mask;
  uint32_t cell = static_cast<uint8_t>(second - kGbFirstByteBase) & kModulo128Mask;
  return row * kGbCellsPerRow + cell;
}

GlyphDots double_byte_glyph(const GlyphTables& tables, uint8_t first, uint8_t second) {
  GlyphDots dots;
  dots.width = 16;
  size_t offset = size_t{hzk16_glyph_number(first, second)} * kHzk16GlyphBytes;
  if (offset + kHzk16GlyphBytes > tables.hzk16.size()) return dots;
  const uint8_t* glyph = tables.hzk16.data() + offset;
  for (int row = 0; row < kGlyphRows; ++row) {
    dots.rows[row] = static_cast<uint16_t>(glyph[2 * row] << 8 | glyph[2 * row + 1]);
  }
  return dots;
}

GlyphDots single_byte_glyph(const GlyphTables& tables, uint8_t code) {
  GlyphDots dots;
  dots.width = 8;
  size_t offset = size_t{code} * kAsc16GlyphBytes;
  if (offset + kAsc16GlyphBytes > tables.asc16.size()) return dots;
  const uint8_t* glyph = tables.asc16.data() + offset;
  // The eight dots go into the high byte so that column 0 is bit 15, as in a wide glyph.
  for (int row = 0; row < kGlyphRows; ++row)
    dots.rows[row] = static_cast<uint16_t>(glyph[row] << 8);
  return dots;
}

}  // namespace tessaly
