// The encoding fuzz target judges the library's UTF-8 detection by a decoder
// of its own; a wrong judge stops every campaign at once, so it is tested
// here on the edges of Unicode's table of well-formed sequences.
#include "utf8_oracle.h"

#include <gtest/gtest.h>

#include <string>

#include "text_encoding.h"

namespace tessaly {
namespace {

bool oracle_says_utf8(const std::string& text) {
  bool beyond_ascii = false;
  return tessaly_fuzz::well_formed_utf8(text, beyond_ascii);
}

TEST(Utf8Oracle, TakesOnlyWellFormedSequences) {
  struct Case {
    std::string bytes;
    bool well_formed;
  };
  const Case cases[] = {
      {"", true},
      {"plain", true},
      {"\xC2\x80", true},           // U+0080
      {"\xDF\xBF", true},           // U+07FF
      {"\xC0\x80", false},          // overlong NUL
      {"\xC1\xBF", false},          // overlong U+007F
      {"\xE0\xA0\x80", true},       // U+0800
      {"\xE0\x9F\xBF", false},      // overlong U+07FF
      {"\xED\x9F\xBF", true},       // U+D7FF
      {"\xED\xA0\x80", false},      // U+D800, a surrogate
      {"\xED\xBF\xBF", false},      // U+DFFF
      {"\xEE\x80\x80", true},       // U+E000
      {"\xEF\xBF\xBF", true},       // U+FFFF
      {"\xF0\x90\x80\x80", true},   // U+10000
      {"\xF0\x8F\xBF\xBF", false},  // overlong U+FFFF
      {"\xF4\x8F\xBF\xBF", true},   // U+10FFFF
      {"\xF4\x90\x80\x80", false},  // U+110000
      {"\xF5\x80\x80\x80", false},
      // Leads of the five- and six-byte forms Unicode never allowed, each with
      // continuations that the old bit masks turned into code points in range.
      {"\xF8\x90\x80\x80", false},
      {"\xF9\x90\x80\x80", false},
      {"\xFA\x80\x80\x80", false},
      {"\xFB\x80\x80\x80", false},
      {"\xFC\x80\x80\x80", false},
      {"\xFD\x80\x80\x80\x80\x80", false},
      {"\xFE", false},
      {"\xFF", false},
      {"\x80", false},              // a continuation alone
      {"\xE4\xB8", false},          // cut off
      {"\xE4\x41\xAD", false},      // a continuation missing in the middle
      {"\xF0\x9F\x98\xC0", false},  // the last byte not a continuation
  };
  for (const Case& c : cases) {
    EXPECT_EQ(oracle_says_utf8(c.bytes), c.well_formed) << ::testing::PrintToString(c.bytes);
  }
}

// The fuzz target stops when the two disagree: every lead byte with every
// second byte, and the longest sequences it can start, must get one answer.
TEST(Utf8Oracle, AgreesWithTheLibraryOnEveryLeadAndSecondByte) {
  for (int lead = 0x80; lead <= 0xFF; ++lead) {
    for (int second = 0; second <= 0xFF; ++second) {
      for (const char* rest : {"", "\x80", "\x80\x80", "\xBF\xBF"}) {
        const std::string text =
            std::string{static_cast<char>(lead), static_cast<char>(second)} + rest;
        ASSERT_EQ(oracle_says_utf8(text), looks_like_utf8_text(text))
            << ::testing::PrintToString(text);
      }
    }
  }
}

// Bad sequences as the oracle cuts them: the longest start of a well-formed
// sequence, or one byte.
TEST(Utf8Oracle, CountsBadSequencesAsTheLongestStarts) {
  struct Case {
    std::string bytes;
    size_t good, bad;
  };
  const Case cases[] = {
      {"a\xC3\xA9", 1, 0},
      {"\xE4\xB8", 0, 1},               // cut off at the end
      {"\xE4\xB8z\xE4\xB8\xAD", 1, 1},  // cut off by the next character
      {"\xF0\x9F\x98\xC0", 0, 2},       // three bytes of four, then a lead alone
      {"\xED\xA0\x80", 0, 3},           // a surrogate: no start of a sequence
      {"\xF4\x90\x80\x80", 0, 4},       // past U+10FFFF
      {"\xFF\x80", 0, 2},
  };
  for (const Case& c : cases) {
    const tessaly_fuzz::Utf8Count count = tessaly_fuzz::count_utf8(c.bytes);
    EXPECT_EQ(count.good, c.good) << ::testing::PrintToString(c.bytes);
    EXPECT_EQ(count.bad, c.bad) << ::testing::PrintToString(c.bytes);
  }
}

}  // namespace
}  // namespace tessaly
