// The two 16-dot glyph tables tessaly draws every character from.
//
// HZK16: 8178 glyphs of 16 x 16 dots, 32 bytes each (16 rows top to bottom,
// two bytes per row, most significant bit = leftmost dot), for the GB2312
// rows 0xA1-0xF7 of 94 cells each.
// ASC16: 256 glyphs of 8 x 16 dots, 16 bytes each (one byte per row), indexed
// by the character code.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace tessaly {

inline constexpr size_t kHzk16GlyphBytes = 32;
inline constexpr size_t kHzk16GlyphCount = 8178;
inline constexpr size_t kHzk16Size = kHzk16GlyphBytes * kHzk16GlyphCount;  // 261696
inline constexpr size_t kAsc16GlyphBytes = 16;
inline constexpr size_t kAsc16GlyphCount = 256;
inline constexpr size_t kAsc16Size = kAsc16GlyphBytes * kAsc16GlyphCount;  // 4096

inline constexpr uint8_t kGbFirstByteBase = 0xA1;
inline constexpr uint32_t kGbCellsPerRow = 94;
inline constexpr int kGlyphRows = 16;

struct GlyphTables {
  std::span<const uint8_t> hzk16;
  std::span<const uint8_t> asc16;

  // Both tables present with their full sizes; nothing is printed otherwise.
  bool complete() const { return hzk16.size() == kHzk16Size && asc16.size() == kAsc16Size; }
};

// The tables built into the program from unifont at build time.
GlyphTables builtin_glyph_tables();

// HZK16 glyph number of a double-byte character. Both differences from 0xA1
// are taken modulo 128, so bytes below 0xA1 wrap to cells 95-127; the result
// may lie beyond the table (see `glyph_rows`).
uint32_t hzk16_glyph_number(uint8_t first, uint8_t second);

// One character's dots: row r, dot c (0 = leftmost) is bit (15 - c) of rows[r].
struct GlyphDots {
  std::array<uint16_t, kGlyphRows> rows{};
  int width = 0;  // 8 or 16 dot columns
};

// Dots of a double-byte character. A glyph number beyond the end of HZK16 has
// no glyph in the table and is drawn blank, 16 columns wide.
GlyphDots double_byte_glyph(const GlyphTables& tables, uint8_t first, uint8_t second);
// Dots of a single-byte character from ASC16.
GlyphDots single_byte_glyph(const GlyphTables& tables, uint8_t code);

}  // namespace tessaly
