/*
 * Compares the built-in glyph tables with unifont's own hex file and pins the arithmetic that
 * turns a two-byte code into a glyph number. The hex file is parsed here, apart from the tables,
 * so that it serves as an independent reference. Table cells are turned into hex text for the
 * comparison, and double_byte_glyph is checked for codes whose number lies past the table's end.
 */
#include "glyph_tables.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>

namespace tessaly {
namespace {

// Glyphs straight from unifont.hex: code point -> hex digits.
const std::map<uint32_t, std::string>& unifont() {
  // The file is read once, on first use. If it cannot be opened the map stays empty, and the at()
  // calls of the tests throw.
  static const std::map<uint32_t, std::string> glyphs = [] {
    std::map<uint32_t, std::string> read;
    std::ifstream in(TESSALY_UNIFONT_HEX);
    std::string line;
    while (std::getline(in, line)) {
      const size_t colon = line.find(':');
      if (colon != std::string::npos) {
        read[static_cast<uint32_t>(std::stoul(line.substr(0, colon), nullptr, 16))] =
            line.substr(colon + 1);
      }
    }
    return read;
  }();
  return glyphs;
}

// Capital digits, high half first, to match the text of the hex file.
std::string hex_of(std::span<const uint8_t> bytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string hex;
  for (uint8_t b : bytes) {
    hex += digits[b >> 4];
    hex += digits[b & 0xF];
  }
  return hex;
}

// Only for codes inside the table: subspan does not check its bounds, and a code such as 0xF8 0xA1
// would start past the end.
std::span<const uint8_t> hzk16_glyph_bytes(uint8_t first, uint8_t second) {
  return builtin_glyph_tables().hzk16.subspan(hzk16_glyph_number(first, second) * kHzk16GlyphBytes,
                                              kHzk16GlyphBytes);
}

TEST(GlyphTables, BuiltinTablesHaveTheirFullSizes) {
  const GlyphTables tables = builtin_glyph_tables();
  EXPECT_TRUE(tables.complete());
  // 87 rows of 94 cells are 8178 glyphs of 32 bytes each; the single-byte table below has 256
  // glyphs of 16 bytes.
  EXPECT_EQ(tables.hzk16.size(), 261696u);
  EXPECT_EQ(tables.asc16.size(), 4096u);
}

TEST(GlyphTables, WideGb2312GlyphsAreUnifontsAtTheirCell) {
  struct Case {
    uint8_t first, second;
    uint32_t code_point;
  };
  const Case cases[] = {
      {0xA1, 0xA1, 0x3000},                        // ideographic space, glyph 0
      {0xB0, 0xA1, 0x554A},                        // first hanzi of level 1
      {0xD6, 0xD0, 0x4E2D}, {0xA3, 0xC1, 0xFF21},  // full-width A
      {0xF7, 0xFE, 0x9F44},                        // last cell of the table, glyph 8177
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.first) + "," + std::to_string(c.second));
    EXPECT_EQ(hex_of(hzk16_glyph_bytes(c.first, c.second)), unifont().at(c.code_point));
  }
}

TEST(GlyphTables, NarrowGlyphsAreCentredAndBoxDrawingStretched) {
  // Greek alpha is 8 dots wide in unifont: shifted 4 dots right in the cell.
  const std::string& alpha = unifont().at(0x03B1);
  const auto alpha_cell = hzk16_glyph_bytes(0xA6, 0xC1);
  for (int row = 0; row < kGlyphRows; ++row) {
    // Two hex digits make one 8-dot row. Shifted by 4, a row of 0x3C becomes 0x03C0, which leaves
    // four empty dots on either side.
    const unsigned narrow =
        static_cast<unsigned>(std::stoul(alpha.substr(2 * row, 2), nullptr, 16));
    EXPECT_EQ(alpha_cell[2 * row] << 8 | alpha_cell[2 * row + 1], narrow << 4) << "row " << row;
  }
  // A horizontal box-drawing line crosses the whole cell.
  const auto line_cell = hzk16_glyph_bytes(0xA9, 0xA4);
  // Bytes 14 and 15 are the left and right halves of row 7.
  EXPECT_EQ(line_cell[14], 0xFF);
  EXPECT_EQ(line_cell[15], 0xFF);
}

TEST(GlyphTables, CellsWithoutACharacterAreBlank) {
  // Both codes lie inside the table, at glyphs 846 and 94, so these are stored blank cells and not
  // the blank given beyond the end.
  for (const auto& [first, second] : {std::pair<uint8_t, uint8_t>{0xAA, 0xA1}, {0xA2, 0xA1}}) {
    EXPECT_EQ(hex_of(hzk16_glyph_bytes(first, second)), std::string(64, '0'));
  }
}

TEST(GlyphTables, Asc16HoldsAsciiAndCodePage437) {
  const GlyphTables tables = builtin_glyph_tables();
  auto glyph = [&](uint8_t code) { return tables.asc16.subspan(code * kAsc16GlyphBytes, 16); };
  EXPECT_EQ(hex_of(glyph('A')), unifont().at('A'));
  EXPECT_EQ(hex_of(glyph('~')), unifont().at('~'));
  EXPECT_EQ(hex_of(glyph(0xB3)), unifont().at(0x2502));  // box drawing vertical
  EXPECT_EQ(hex_of(glyph(0xE1)), unifont().at(0x00DF));  // sharp s
  EXPECT_EQ(hex_of(glyph('\t')), std::string(32, '0'));  // control codes print nothing
}

TEST(GlyphTables, GlyphNumbersWrapModulo128) {
  struct Case {
    uint8_t first, second;
    uint32_t number;
  };
  // The number is row * 94 + cell, each being the byte minus 0xA1, modulo 128. For 0x80 that is
  // -33, which wraps to 95. 0xF7 0xFF gives 86 * 94 + 94 = 8178, the same number as 0xF8 0xA1 and
  // one past the last glyph.
  const Case cases[] = {
      {0xA1, 0xA1, 0},       {0xB0, 0xA1, 15 * 94},
      {0xF7, 0xFE, 8177},    {0xB0, 0x80, 15 * 94 + 95},  // second byte below 0xA1 wraps to cell 95
      {0x80, 0xA1, 95 * 94}, {0xF8, 0xA1, 8178},
      {0xF7, 0xFF, 8178},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(hzk16_glyph_number(c.first, c.second), c.number)
        << int{c.first} << "," << int{c.second};
  }
}

TEST(GlyphTables, GlyphsBeyondTheTableAreBlankAndFullWidth) {
  const GlyphTables tables = builtin_glyph_tables();
  // 0xA0 wraps to row 127, giving 127 * 94 = 11938, far past the end. The width has to stay 16 so
  // that the text after it keeps its place.
  for (const auto& [first, second] :
       {std::pair<uint8_t, uint8_t>{0xF7, 0xFF}, {0xF8, 0xA1}, {0xFF, 0xFF}, {0xA0, 0xA1}}) {
    const GlyphDots dots = double_byte_glyph(tables, first, second);
    EXPECT_EQ(dots.width, 16);
    for (uint16_t row : dots.rows) EXPECT_EQ(row, 0);
  }
}

}  // namespace
}  // namespace tessaly
