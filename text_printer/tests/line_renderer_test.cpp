/*
 * Follows a line of GB2312 bytes through the renderer: the walk that finds single and double-byte
 * characters, the column strings formed from their glyphs, the cut into bit-image blocks, and the
 * full command stream of each mode. Expected bytes are written by hand or put together from
 * FixtureTables, whose column bytes are computed from the glyph number and column, so they show
 * which glyph was looked up. Tests on real glyphs use the built-in tables instead.
 */
#include "line_renderer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support.h"

namespace tessaly {
namespace {

using testing::FixtureTables;
using Bytes = std::vector<uint8_t>;

// Joins the parts in order, so that an expected stream can be written command by command.
Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// A double-byte character of the fixture: its top and bottom column bytes.
struct Expected {
  // One byte for each column: 16 in each string for a double-byte character, 8 for a single one.
  Bytes top, bottom;
};
Expected hzk(uint32_t glyph) {
  Expected e;
  for (int c = 0; c < 16; ++c) {
    e.top.push_back(FixtureTables::hzk_top(glyph, c));
    e.bottom.push_back(FixtureTables::hzk_bottom(glyph, c));
  }
  return e;
}
Expected asc(uint8_t code) {
  Expected e;
  for (int c = 0; c < 8; ++c) {
    e.top.push_back(FixtureTables::asc_top(code, c));
    e.bottom.push_back(FixtureTables::asc_bottom(code, c));
  }
  return e;
}
// A pair beyond the table still takes 16 columns, all without dots.
Expected blank_wide() {
  return {Bytes(16, 0), Bytes(16, 0)};
}

// A byte from 0x80 up pairs with the next byte when that is from 0x80 up too; otherwise it is
// printed alone from the single-byte table.
TEST(CharacterWalk, PairsSinglesAndStrayHighBytes) {
  const FixtureTables fixture;
  struct Case {
    const char* name;
    std::string line;
    std::vector<Expected> characters;
  };
  // Some literals are cut in two because a hex escape takes every hex digit that follows: "\xB0A"
  // would be one escape, not 0xB0 and A. The zero byte needs an explicit length, or the string
  // would be empty.
  const std::vector<Case> cases = {
      {"ascii", "AB", {asc('A'), asc('B')}},
      {"pair", "\xB0\xA1", {hzk(15 * 94)}},
      {"ideographic space is glyph 0", "\xA1\xA1", {hzk(0)}},
      {"high byte before ascii is single",
       "\xB0"
       "A",
       {asc(0xB0), asc('A')}},
      {"high byte ending the line is single", "A\xB0", {asc('A'), asc(0xB0)}},
      {"pair then stray high byte", "\xB0\xA1\xC1", {hzk(15 * 94), asc(0xC1)}},
      {"second byte below 0xA1 wraps", "\xB0\x80", {hzk(15 * 94 + 95)}},
      {"first byte below 0xA1 beyond the table", "\x80\xA1", {blank_wide()}},
      {"first byte 0xF8 beyond the table",
       "\xF8\xA1"
       "A",
       {blank_wide(), asc('A')}},
      {"last glyph", "\xF7\xFE", {hzk(8177)}},
      {"zero byte is a character", std::string("\0", 1), {asc(0)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes top, bottom;
    // The characters' columns simply follow each other, with nothing between them.
    for (const Expected& e : c.characters) {
      top.insert(top.end(), e.top.begin(), e.top.end());
      bottom.insert(bottom.end(), e.bottom.begin(), e.bottom.end());
    }
    const ColumnStrings strings = form_column_strings(c.line, fixture.tables());
    EXPECT_EQ(strings.top, top);
    EXPECT_EQ(strings.bottom, bottom);
  }
}

// Even and odd columns hold the alternate rows of top and bottom.
TEST(ColumnStrings, EvenAndOddInterleaveTopAndBottomRows) {
  const ColumnStrings s =
      form_column_strings("\xD6\xD0\xB9\xFA Ab\xA1\xA1", builtin_glyph_tables());
  // Three double-byte and three single characters make 72 columns.
  ASSERT_EQ(s.top.size(), 16u * 3 + 8 * 3);
  for (size_t c = 0; c < s.top.size(); ++c) {
    uint8_t even = 0, odd = 0;
    // Bit i of the even byte is glyph row 2 * i, and of the odd byte row 2 * i + 1. For i = 5 the
    // bottom half is read at row 2, which is glyph row 10, and the odd byte takes row 11.
    for (int i = 0; i < 8; ++i) {
      const uint8_t half = i < 4 ? s.top[c] : s.bottom[c];
      const int row_in_half = 2 * (i % 4);
      if (half & (0x80 >> row_in_half)) even |= static_cast<uint8_t>(0x80 >> i);
      if (half & (0x80 >> (row_in_half + 1))) odd |= static_cast<uint8_t>(0x80 >> i);
    }
    EXPECT_EQ(s.even[c], even) << "column " << c;
    EXPECT_EQ(s.odd[c], odd) << "column " << c;
  }
}

TEST(RenderLine, TwoAsciiLettersInModeOneAreByteExact) {
  // The highest bit of a column byte is its top dot. The second column of A is 0x01 above 0xFC,
  // which fills rows 7 to 13: its left leg. 0x10 0x00 is the column count, 16, low byte first.
  const Bytes expected = {0x1B, 0x33, 0x10,                                // ESC 3 16
                          0x1B, 0x2A, 0x01, 0x10, 0x00,                    // ESC * 1 16 0
                          0x00, 0x01, 0x06, 0x08, 0x08, 0x06, 0x01, 0x00,  // top of A
                          0x00, 0x0F, 0x08, 0x08, 0x08, 0x08, 0x07, 0x00,  // top of B
                          0x0A,                                            //
                          0x1B, 0x2A, 0x01, 0x10, 0x00,                    //
                          0x00, 0xFC, 0x40, 0x40, 0x40, 0x40, 0xFC, 0x00,  // bottom of A
                          0x00, 0xFC, 0x84, 0x84, 0x84, 0x84, 0x78, 0x00,  // bottom of B
                          0x1B, 0x32, 0x0A};
  EXPECT_EQ(render_line("AB", "1", builtin_glyph_tables()), expected);
}

TEST(RenderLine, ModesChoosePassesDensityAndSpacing) {
  const FixtureTables fixture;
  const ColumnStrings s = form_column_strings("A", fixture.tables());
  struct Case {
    const char* mode;
    uint8_t spacing, density;
    const Bytes& first;
    const Bytes& second;
  };
  // Modes 0 and 2 send the even rows, then the odd rows one step lower; modes 1 and 3 send the top
  // half, then the bottom half 16 steps lower. Density 1 goes with modes 0 and 1, density 0 with
  // the other two.
  const Case cases[] = {{"0", 1, 1, s.even, s.odd},
                        {"1", 16, 1, s.top, s.bottom},
                        {"2", 1, 0, s.even, s.odd},
                        {"3", 16, 0, s.top, s.bottom}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    const Bytes block_header = {0x1B, 0x2A, c.density, 8, 0};
    const Bytes expected = concat({{0x1B, 0x33, c.spacing},
                                   block_header,
                                   c.first,
                                   {0x0A},
                                   block_header,
                                   c.second,
                                   {0x1B, 0x32, 0x0A}});
    EXPECT_EQ(render_line("A", c.mode, fixture.tables()), expected);
    // An empty line has no image blocks but keeps both line feeds and the spacing commands, so the
    // paper still moves.
    EXPECT_EQ(render_line("", c.mode, fixture.tables()),
              (Bytes{0x1B, 0x33, c.spacing, 0x0A, 0x1B, 0x32, 0x0A}));
  }
}

TEST(RenderLine, ModeOutsideZeroToThreeRendersNothing) {
  // The mode must be exactly one character from 0 to 3. It is not read as a number, so "01" and "
  // 0" fail too, and the result lacks even the line feeds.
  for (const char* mode : {"4", "", "01", " 0", "0 ", "-1", "a"}) {
    EXPECT_TRUE(render_line("AB\xB0\xA1", mode, builtin_glyph_tables()).empty()) << mode;
  }
}

TEST(RenderLine, LongPassesAreCutIntoBlocksOf256Columns) {
  std::string twenty_hanzi;
  for (int i = 0; i < 20; ++i) twenty_hanzi += "\xB0\xA1";
  const FixtureTables fixture;
  const ColumnStrings s = form_column_strings(twenty_hanzi, fixture.tables());
  ASSERT_EQ(s.even.size(), 320u);
  auto blocks = [](const Bytes& columns) {
    // 320 columns are cut into 256 and 64. The count goes low byte first, so 256 is 0x00 0x01 and
    // 64 is 0x40 0x00.
    return concat({{0x1B, 0x2A, 0x01, 0x00, 0x01},
                   Bytes(columns.begin(), columns.begin() + 256),
                   {0x1B, 0x2A, 0x01, 0x40, 0x00},
                   Bytes(columns.begin() + 256, columns.end())});
  };
  const Bytes expected =
      concat({{0x1B, 0x33, 0x01}, blocks(s.even), {0x0A}, blocks(s.odd), {0x1B, 0x32, 0x0A}});
  EXPECT_EQ(render_line(twenty_hanzi, "0", fixture.tables()), expected);
}

TEST(BitImageBlocks, ExactMultiplesAndEmptyStrings) {
  struct Case {
    size_t columns;
    std::vector<size_t> block_sizes;
  };
  // No columns give no block at all, and exact multiples of 256 must not leave an empty block at
  // the end.
  const Case cases[] = {{0, {}}, {1, {1}}, {256, {256}}, {257, {256, 1}}, {512, {256, 256}}};
  for (const Case& c : cases) {
    Bytes columns(c.columns);
    // 31 is odd, so the 256 bytes of a full block are all different, and a column that is lost or
    // moved within it shows up.
    for (size_t i = 0; i < columns.size(); ++i) columns[i] = static_cast<uint8_t>(i * 31 + 7);
    Bytes expected;
    size_t start = 0;
    for (size_t size : c.block_sizes) {
      // The header repeats with each block, because every ESC * announces its own number of
      // columns.
      expected.insert(expected.end(), {0x1B, 0x2A, 0x00, static_cast<uint8_t>(size % 256),
                                       static_cast<uint8_t>(size / 256)});
      expected.insert(expected.end(), columns.begin() + start, columns.begin() + start + size);
      start += size;
    }
    Bytes out;
    append_bit_image_blocks(out, columns, 0);
    EXPECT_EQ(out, expected) << c.columns << " columns";
  }
}

}  // namespace
}  // namespace tessaly
