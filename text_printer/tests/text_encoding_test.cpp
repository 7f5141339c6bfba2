// The file's character set: UTF-8 detection, conversion to GB2312 with
// blanks for what has no glyph, and the layout helpers (tabs, widths).
#include "text_encoding.h"

#include <gtest/gtest.h>

#include "line_layout.h"

namespace tessaly {
namespace {

TEST(TextEncoding, Utf8IsRecognisedOnlyWhenValidAndBeyondAscii) {
  struct Case {
    std::string text;
    bool utf8_text;
  };
  const Case cases[] = {
      {"", false},
      {"Total 48.50\r\n", false},  // ASCII: GB2312 as well, nothing to convert
      {"合计 Total", true},        // as an editor saves it today
      {"\xEF\xBB\xBF"
       "Total",
       true},                             // a byte-order mark alone
      {"\xBA\xCF\xBC\xC6 Total", false},  // 合计 in GB2312
      {"\xC0\x80", false},                // an overlong NUL
      {"\xED\xA0\x80", false},            // a surrogate
      {"\xF4\x90\x80\x80", false},        // past U+10FFFF
      {"\xE4\xB8", false},                // cut off at the end
      {"caf\xE9", false},                 // Latin-1
      {"\xF0\x9F\x98\x80", true},         // an emoji, four bytes
  };
  for (const Case& c : cases) EXPECT_EQ(looks_like_utf8_text(c.text), c.utf8_text) << c.text;
}

TEST(TextEncoding, ConversionToGb2312WithBlanksForWhatHasNoGlyph) {
  struct Case {
    const char* name;
    std::string encoding;
    std::string text;
    std::vector<std::string> lines;
    size_t without_glyph;
    TextPlace first_without_glyph;
    size_t invalid;
    size_t first_invalid_line;
  };
  const Case cases[] = {
      {"Chinese and ASCII",
       "UTF-8",
       "中文 A\r\n￥28",
       {"\xD6\xD0\xCE\xC4 A",
        "\xA3\xA4"
        "28"},
       0,
       {},
       0,
       0},
      {"byte-order mark dropped", "UTF-8", "\xEF\xBB\xBF菜单", {"\xB2\xCB\xB5\xA5"}, 0, {}, 0, 0},
      {"box drawing", "UTF-8", "┌─┐", {"\xA9\xB0\xA9\xA4\xA9\xB4"}, 0, {}, 0, 0},
      // € is narrow, an emoji wide; the variation selector after ❤ takes no room.
      {"no glyph",
       "UTF-8",
       "a€b\r\n\n😀\n❤\xEF\xB8\x8F",
       {"a b", "", "\xA1\xA1", " "},
       3,
       {1, 0x20AC},
       0,
       0},
      {"no glyph, first place",
       "UTF-8",
       "ab\rc\r\n\n€",
       {"ab", "c", "", " "},
       1,
       {4, 0x20AC},
       0,
       0},
      // A cut-off character is one bad sequence, one blank.
      {"invalid bytes", "UTF-8", "x\n\xFF y\xE4\xB8", {"x", "  y "}, 0, {}, 2, 2},
      {"sequence cut by the next character",
       "UTF-8",
       "\xE4\xB8"
       "a\xF0\x9F\x98"
       "b\xED\xA0\x80",
       {" a b   "},
       0,
       {},
       5,
       1},
      // The system's UTF-8 decoder takes the old five- and six-byte forms and
      // code points past U+10FFFF; they are bytes that are not UTF-8.
      {"beyond Unicode",
       "UTF-8",
       "ok\n\xF4\x90\x80\x80|\xF8\x88\x80\x80\x80|\xFC\x84\x80\x80\x80\x80|\xF5\x80\x80\x80",
       {"ok", "    |     |      |    "},
       0,
       {},
       19,
       2},
      // A unit that is no character is skipped whole: the rest of the file
      // keeps its alignment, and with it its characters and line ends.
      {"UTF-16 lone surrogate",
       "UTF-16LE",
       std::string("A\0\x00\xD8\r\0\n\0B\0", 10),
       {"A ", "B"},
       0,
       {},
       1,
       1},
      // The byte order its mark set holds after the unit is stepped over.
      {"UTF-16 big-endian by its mark, lone surrogate",
       "UTF-16",
       std::string("\xFE\xFF\x00"
                   "A\xD8\x00\x00\r\x00\n\x00"
                   "B",
                   12),
       {"A ", "B"},
       0,
       {},
       1,
       1},
      // Little-endian without a mark; the bytes FE FF after the stepped-over
      // unit are U+FFFE here, not a mark that turns the order round.
      {"UTF-16 without a mark, lone surrogate, then FE FF",
       "UTF-16",
       std::string("A\0\x00\xDC\xFE\xFF\r\0\n\0B\0", 12),
       {"A  ", "B"},
       1,
       {1, 0xFFFE},
       1,
       1},
      {"UTF-16 cut at the end", "UTF-16LE", std::string("A\0\n\0B", 5), {"A", " "}, 0, {}, 1, 2},
      {"UTF-32 surrogate",
       "UTF-32LE",
       std::string("A\0\0\0\0\xD8\0\0\n\0\0\0B\0\0\0", 16),
       {"A ", "B"},
       0,
       {},
       1,
       1},
      {"GB18030",
       "GB18030",
       "\xB9\xAC\xB1\xA3\xA2\xE3",
       {"\xB9\xAC\xB1\xA3 "},
       1,
       {1, 0x20AC},
       0,
       0},
      {"UTF-16 with its mark",
       "UTF-16",
       std::string("\xFF\xFE\x73\x7C\x6D\x99\r\0\n\0", 10),
       {"\xC3\xD7\xB7\xB9"},
       0,
       {},
       0,
       0},
      // 謝 is traditional: GB2312 has no code for it.
      {"Big5", "BIG5", "\xC1\xC2\xC1\xC2 OK", {"\xA1\xA1\xA1\xA1 OK"}, 2, {1, 0x8B1D}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<ConvertedText> converted = convert_to_gb2312(c.text, c.encoding);
    ASSERT_TRUE(converted.has_value());
    EXPECT_EQ(converted->lines, c.lines);
    EXPECT_EQ(converted->without_glyph, c.without_glyph);
    EXPECT_EQ(converted->first_without_glyph.line, c.first_without_glyph.line);
    EXPECT_EQ(converted->first_without_glyph.code, c.first_without_glyph.code);
    EXPECT_EQ(converted->invalid_sequences, c.invalid);
    EXPECT_EQ(converted->first_invalid.line, c.first_invalid_line);
  }
}

TEST(TextEncoding, EncodingNames) {
  EXPECT_FALSE(convert_to_gb2312("x", "NO-SUCH-CHARSET").has_value());
  EXPECT_FALSE(encoding_known("NO-SUCH-CHARSET"));
  EXPECT_FALSE(encoding_known(""));
  for (const char* name : {"UTF-8", "utf-8", "GBK", "GB18030", "BIG5", "UTF-16LE"}) {
    EXPECT_TRUE(encoding_known(name)) << name;
  }
  for (const char* name : {"GB2312", "gb2312", "EUC-CN", "euc-cn"}) {
    EXPECT_TRUE(is_gb2312_name(name)) << name;
  }
  EXPECT_FALSE(is_gb2312_name("GBK"));
}

TEST(LineLayout, TabsExpandToTheNextStop) {
  struct Case {
    std::string line;
    int stop;
    std::string expanded;
  };
  const Case cases[] = {
      {"a\tb", 4, "a   b"},        {"\t", 4, "    "},
      {"abcd\tx", 4, "abcd    x"}, {"\xC3\xD7\tx", 4, "\xC3\xD7  x"},  // 米 takes two columns
      {"a\t\tb", 3, "a     b"},    {"a\tb", 1, "a b"},
      {"no tab", 8, "no tab"},
  };
  for (const Case& c : cases) EXPECT_EQ(expand_tabs(c.line, c.stop), c.expanded) << c.line;
}

TEST(LineLayout, WidthInPrinterUnits) {
  EXPECT_EQ(line_width_units("AB", 1), 16u);
  EXPECT_EQ(line_width_units("\xD6\xD0", 1), 16u);
  EXPECT_EQ(line_width_units("\xD6\xD0"
                             "A",
                             0),
            48u);  // single density: two units a column
  EXPECT_EQ(line_width_units("", 0), 0u);
}

}  // namespace
}  // namespace tessaly
