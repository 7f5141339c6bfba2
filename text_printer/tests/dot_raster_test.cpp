/*
 * Feeds printer streams to DotRaster and checks the dots it leaves. Most streams come from
 * render_line, with the glyph tables as the independent source of the expected dots; others are
 * built by hand or at random to push the raster past its limits or through broken commands. The
 * last test writes a raster as a PNG and reads it back through libpng, so the picture is compared
 * with the raster it came from.
 */
#include "dot_raster.h"

#include <gtest/gtest.h>
#include <png.h>

#include <random>

#include "line_renderer.h"
#include "png_picture.h"
#include "test_support.h"

namespace tessaly {
namespace {

// Dot (column, row) of a line's glyphs, straight from the glyph tables.
bool glyph_dot(const std::vector<GlyphDots>& glyphs, int column, int row) {
  // Each glyph passed takes its width off the column: with a 16-column glyph before an 8-column
  // one, column 18 becomes column 2 of the second, tested with 0x8000 >> 2 = 0x2000. Past the last
  // glyph there is no dot.
  for (const GlyphDots& g : glyphs) {
    if (column < g.width) return g.rows[row] & (0x8000 >> column);
    column -= g.width;
  }
  return false;
}

TEST(DotRaster, EachModePrintsTheGlyphsAtItsScale) {
  const GlyphTables tables = builtin_glyph_tables();
  // Two literals, because A is a hex digit: written as one, the last escape would read on as
  // \xD0A, which does not fit a char.
  const std::string line =
      "\xD6\xD0"
      "A";
  const std::vector<GlyphDots> glyphs = {double_byte_glyph(tables, 0xD6, 0xD0),
                                         single_byte_glyph(tables, 'A')};
  struct Case {
    const char* mode;
    int dot_width;   // raster units per column
    int row_height;  // raster units per glyph row
  };
  const Case cases[] = {{"0", 1, 1}, {"1", 1, 2}, {"2", 2, 1}, {"3", 2, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    DotRaster raster;
    raster.feed(render_line(line, c.mode, tables));
    EXPECT_EQ(raster.width(), 24 * c.dot_width);
    EXPECT_FALSE(raster.clipped());
    int printed = 0, expected = 0;
    for (int y = 0; y < raster.height(); ++y) {
      for (int x = 0; x < raster.width(); ++x) printed += raster.dot(x, y);
    }
    for (int row = 0; row < kGlyphRows; ++row) {
      for (int column = 0; column < 24; ++column) {
        const bool dot = glyph_dot(glyphs, column, row);
        // Counted by width alone: in mode 3 a glyph dot gives two dots side by side, all in raster
        // row row * 2. A dot in the row between would make the totals differ.
        expected += dot * c.dot_width;
        for (int dx = 0; dx < c.dot_width; ++dx) {
          EXPECT_EQ(raster.dot(column * c.dot_width + dx, row * c.row_height), dot)
              << "column " << column << " row " << row;
        }
      }
    }
    EXPECT_EQ(printed, expected) << "no dots anywhere else";
    // After the line: the pass spacing plus the 1/6 inch of ESC 2.
    EXPECT_EQ(raster.head_y(), (c.row_height == 1 ? 1 : 16) + DotRaster::kDefaultLineSpacing);
  }
}

TEST(DotRaster, CommandsSplitAcrossFeedsGiveTheSameDots) {
  const std::vector<uint8_t> stream = render_line("\xB0\xA1xy", "0", builtin_glyph_tables());
  DotRaster whole, bytewise;
  whole.feed(stream);
  // One byte per feed puts a break at every point inside a command, so the raster has to carry a
  // half-read command over from one call to the next.
  for (uint8_t b : stream) bytewise.feed({&b, 1});
  ASSERT_EQ(bytewise.width(), whole.width());
  ASSERT_EQ(bytewise.height(), whole.height());
  for (int y = 0; y < whole.height(); ++y) {
    for (int x = 0; x < whole.width(); ++x) EXPECT_EQ(bytewise.dot(x, y), whole.dot(x, y));
  }
}

TEST(DotRaster, OversizedImagesAreClippedNotOverrun) {
  std::vector<uint8_t> stream;
  // Each block is an ESC * command whose count, low byte first, is 0xFF + 0xFF * 256 = 65535
  // columns, followed by that many bytes. No line feed stands between the blocks, so the second
  // goes on to the right of the first and only the right edge is crossed.
  for (int block = 0; block < 2; ++block) {
    stream.insert(stream.end(), {0x1B, 0x2A, 0x00, 0xFF, 0xFF});
    stream.insert(stream.end(), 0xFFFF, 0xFF);
  }
  DotRaster raster;
  raster.feed(stream);
  EXPECT_TRUE(raster.clipped());
  EXPECT_TRUE(raster.clipped_right());
  EXPECT_FALSE(raster.clipped_below());
  EXPECT_EQ(raster.width(), DotRaster::kMaxWidth);
  // With all eight pins set and two rows between pins, the lowest one prints in row 7 * 2 = 14.
  // The last column that fits must still hold its dot.
  EXPECT_TRUE(raster.dot(DotRaster::kMaxWidth - 1, 14));
}

// Arbitrary bytes, rich in command bytes, never make the raster read or write
// out of bounds (the sanitizer build watches) or lose track of its size.
TEST(DotRaster, ArbitraryStreamsAreInterpretedSafely) {
  std::mt19937 random(7);
  const uint8_t alphabet[] = {0x1B, 0x2A, 0x33, 0x32, 0x40, 0x0A, 0x0D, 0x00, 0x01, 0xFF, 0x80};
  // The upper bound is inclusive, so pick gives 0 to 11 for 11 command bytes. The extra value, 11,
  // stands for a byte drawn from the whole range, about one in twelve.
  std::uniform_int_distribution<size_t> pick(0, sizeof alphabet);
  std::uniform_int_distribution<int> any_byte(0, 255);
  for (int round = 0; round < 200; ++round) {
    std::vector<uint8_t> stream(1 + round * 7);
    for (uint8_t& b : stream) {
      const size_t i = pick(random);
      b = i < sizeof alphabet ? alphabet[i] : static_cast<uint8_t>(any_byte(random));
    }
    DotRaster raster;
    // The cut falls at an arbitrary place in a command. In round 0 the stream is one byte long, so
    // the first feed is empty.
    raster.feed({stream.data(), stream.size() / 2});
    raster.feed({stream.data() + stream.size() / 2, stream.size() - stream.size() / 2});
    ASSERT_LE(raster.width(), DotRaster::kMaxWidth);
    ASSERT_LE(raster.height(), DotRaster::kMaxHeight);
    int dots = 0;
    for (int y = 0; y < raster.height(); ++y) {
      for (int x = 0; x < raster.width(); ++x) dots += raster.dot(x, y);
    }
    if (raster.height() > 0) {
      EXPECT_GT(dots, 0) << "the raster grows only to hold a dot";
    }
  }
}

TEST(PngPicture, PixelsMatchTheDots) {
  DotRaster raster;
  raster.feed(render_line("A", "1", builtin_glyph_tables()));
  testing::TempDir dir;
  const std::string path = dir.path("a.png");
  const PictureOptions options{3, 2};
  std::string error;
  ASSERT_TRUE(write_png_picture(raster, path, options, error)) << error;

  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_file(&image, path.c_str()));
  // Set before PNG_IMAGE_SIZE, which works from the format. Gray is one byte a pixel, and the row
  // stride of 0 below packs the rows, so a pixel's index is its row times the width plus its
  // column.
  image.format = PNG_FORMAT_GRAY;
  std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
  ASSERT_TRUE(png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr));
  ASSERT_EQ(image.width, static_cast<png_uint_32>((raster.width() + 4) * 3));
  // A pin's dot is two rows tall (1/72 inch): the row it is printed on and
  // the one below.
  ASSERT_EQ(image.height, static_cast<png_uint_32>((raster.height() + 1 + 4) * 3));
  // Runs one row past the raster to cover the lower half of the last dots. It therefore asks dot
  // for row -1 and for row height(), which must both read as empty.
  for (int y = 0; y <= raster.height(); ++y) {
    for (int x = 0; x < raster.width(); ++x) {
      // The middle pixel of the dot's 3 by 3 block, behind a margin of 2 units: dot (0, 0) is
      // looked up at row 2 * 3 + 1 = 7, column 7.
      const size_t pixel = static_cast<size_t>((y + 2) * 3 + 1) * image.width + (x + 2) * 3 + 1;
      const bool ink = raster.dot(x, y) || raster.dot(x, y - 1);
      EXPECT_EQ(pixels[pixel], ink ? 0 : 255) << x << "," << y;
    }
  }
  EXPECT_FALSE(write_png_picture(raster, dir.path("no/dir/a.png"), options, error));
  EXPECT_FALSE(write_png_picture(raster, path, {0, 0}, error));
}

}  // namespace
}  // namespace tessaly
