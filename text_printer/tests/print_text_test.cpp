// The lines a converted file prints as, and the lines its warnings name.
#include "print_text.h"

#include <gtest/gtest.h>

#include <sstream>

#include "messages.h"

namespace tessaly {
namespace {

const std::string kConvertedNote = "Information: " + std::string(kConvertedFromUtf8Text) + "\n";

std::string without_glyph(size_t line, uint32_t code) {
  return "Warning: " + without_glyph_text(1, line, code) + "\n";
}

// A file's text, the encoding it is named in (none: the program decides), the
// lines it prints as and the messages it gives.
struct PrepareCase {
  const char* name;
  std::optional<std::string> encoding;
  std::string text;
  std::vector<std::string> lines;
  std::string messages;
};

void expect_prepared(const PrepareCase& c) {
  SCOPED_TRACE(c.name);
  Options options;
  options.encoding = c.encoding;
  std::ostringstream messages;
  EXPECT_EQ(prepare_lines(c.text, options, messages), c.lines);
  EXPECT_EQ(messages.str(), c.messages);
}

// A mark that takes no room (byte-order mark, zero-width space or joiner,
// variation selector) is dropped from the printed line, but the line ends
// around it are those of the file: dropping it between a CR and an LF must
// not join them into one line end, which would lose a line and shift the line
// every later warning names.
TEST(PrepareLines, MarksThatTakeNoRoomNeverJoinLineEnds) {
  const PrepareCase cases[] = {
      {"byte-order mark between CR and LF", {}, "\n\r\xEF\xBB\xBF\n", {"", "", ""}, kConvertedNote},
      {"zero-width space",
       {},
       "a\r\xE2\x80\x8B\nb€\n",
       {"a", "", "b "},
       kConvertedNote + without_glyph(3, 0x20AC)},
      {"zero-width joiner before CR LF",
       {},
       "x\r\xE2\x80\x8D\r\ny€",
       {"x", "", "y "},
       kConvertedNote + without_glyph(3, 0x20AC)},
      {"two variation selectors",
       {},
       "\r\xEF\xB8\x80\xEF\xB8\x8F\n€",
       {"", "", " "},
       kConvertedNote + without_glyph(3, 0x20AC)},
      {"invalid byte after them",
       "UTF-8",
       "a\r\xE2\x80\x8C\n\xFF",
       {"a", "", " "},
       "Warning: " + invalid_text(1, 3, "UTF-8") + "\n"},
      {"UTF-16",
       "UTF-16LE",
       std::string("\r\0\xFF\xFE\n\0\xAC\x20", 8),
       {"", "", " "},
       without_glyph(3, 0x20AC)},
      // Before a CR LF the mark leaves that one line end alone.
      {"mark before CR LF",
       {},
       "a\xE2\x80\x8B\r\nb€",
       {"a", "b "},
       kConvertedNote + without_glyph(2, 0x20AC)},
      {"leading byte-order mark",
       {},
       "\xEF\xBB\xBF\r\n€",
       {"", " "},
       kConvertedNote + without_glyph(2, 0x20AC)},
      // The file's last line is printed even when all it holds is a mark;
      // a byte-order mark at the very start is the file's, no line's.
      {"last line only a mark", {}, "a\n\xE2\x80\x8B", {"a", ""}, kConvertedNote},
      {"file only a byte-order mark", {}, "\xEF\xBB\xBF", {}, kConvertedNote},
  };
  for (const PrepareCase& c : cases) expect_prepared(c);
}

// Many GB2312 characters are also valid UTF-8 pairs (谢 D0 BB reads as л, 小
// D0 A1 as С): such a receipt is GB2312 and prints byte for byte. UTF-8 is
// converted when it plainly is UTF-8: it reads as Chinese, starts with a
// byte-order mark, or is not GB2312 at all; --encoding settles either way.
TEST(PrepareLines, Gb2312ThatIsAlsoValidUtf8StaysGb2312) {
  const PrepareCase cases[] = {
      {"谢谢 小 x1", {}, "\xD0\xBB\xD0\xBB \xD0\xA1 x1", {"\xD0\xBB\xD0\xBB \xD0\xA1 x1"}, ""},
      {"一元 / 十元",
       {},
       "\xD2\xBB\xD4\xAA\r\n\xCA\xAE\xD4\xAA 10.00\r\n",
       {"\xD2\xBB\xD4\xAA", "\xCA\xAE\xD4\xAA 10.00"},
       ""},
      {"小十 named GB2312", "GB2312", "\xD0\xA1\xCA\xAE", {"\xD0\xA1\xCA\xAE"}, ""},
      // UTF-8 Chinese (谢谢 is E8 B0 A2 E8 B0 A2, well-formed GB2312 pairs too).
      {"谢谢 in UTF-8", {}, "\xE8\xB0\xA2\xE8\xB0\xA2", {"\xD0\xBB\xD0\xBB"}, kConvertedNote},
      {"谢谢 小 x1 in UTF-8",
       {},
       "\xE8\xB0\xA2\xE8\xB0\xA2 \xE5\xB0\x8F x1",
       {"\xD0\xBB\xD0\xBB \xD0\xA1 x1"},
       kConvertedNote},
      {"л after a byte-order mark", {}, "\xEF\xBB\xBF\xD0\xBB", {"\xA7\xDD"}, kConvertedNote},
      {"л named UTF-8", "UTF-8", "\xD0\xBB", {"\xA7\xDD"}, ""},
      // UTF-8 that is not GB2312 (0x80-0xA0 second bytes) is still converted.
      {"При", {}, "\xD0\x9F\xD1\x80\xD0\xB8", {"\xA7\xB1\xA7\xE2\xA7\xDA"}, kConvertedNote},
  };
  for (const PrepareCase& c : cases) expect_prepared(c);
}

// A UTF-8 receipt with one bad byte (a cut-off character, a byte of another
// set pasted in) is still UTF-8: its good characters far outnumber the bad
// sequences. Each bad sequence prints as one blank and is counted. GB2312
// text read as UTF-8 holds a few good sequences by chance among many bad
// ones, and stays GB2312, as does a file that is neither.
TEST(PrepareLines, Utf8WithBadSequencesIsStillConverted) {
  const auto bad = [](size_t count, size_t line) {
    return "Warning: " + invalid_text(count, line, "UTF-8") + "\n";
  };
  const PrepareCase cases[] = {
      {"合计 with a stray byte",
       {},
       "合计\xFF 10",
       {"\xBA\xCF\xBC\xC6  10"},
       kConvertedNote + bad(1, 1)},
      {"a cut-off character is one blank",
       {},
       "菜单\xE4\xB8\n价格\xFF",
       {"\xB2\xCB\xB5\xA5 ", "\xBC\xDB\xB8\xF1 "},
       kConvertedNote + bad(2, 1)},
      {"Cyrillic with a stray byte",
       {},
       "x\nПри\x80",
       {"x", "\xA7\xB1\xA7\xE2\xA7\xDA "},
       kConvertedNote + bad(1, 2)},
      {"byte-order mark and a stray byte",
       {},
       "\xEF\xBB\xBF"
       "a\xFF",
       {"a "},
       kConvertedNote + bad(1, 1)},
      // 合计 and a stray byte in GB2312: one pair (CF BC) reads as UTF-8.
      {"GB2312 with a stray byte", {}, "\xBA\xCF\xBC\xC6\x80 x", {"\xBA\xCF\xBC\xC6\x80 x"}, ""},
      // 谢谢 D0 BB D0 BB reads as two Cyrillic letters, the stray byte as bad.
      {"谢谢 and a stray byte", {}, "\xD0\xBB\xD0\xBB\x80", {"\xD0\xBB\xD0\xBB\x80"}, ""},
      // E4 B8 B0 reads as a CJK character by chance, the rest is bad.
      {"GB2312 reading as CJK by chance",
       {},
       "\xE4\xB8\xB0\xA1\xC4\xE3\xBA\xC3",
       {"\xE4\xB8\xB0\xA1\xC4\xE3\xBA\xC3"},
       ""},
      {"Latin-1", {}, "caf\xE9 \xE0 la carte", {"caf\xE9 \xE0 la carte"}, ""},
  };
  for (const PrepareCase& c : cases) expect_prepared(c);
}

}  // namespace
}  // namespace tessaly
