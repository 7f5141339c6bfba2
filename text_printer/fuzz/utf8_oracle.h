// A UTF-8 decoder of the fuzz targets' own, to judge the library's detection
// by: it walks Unicode's table of well-formed byte sequences, lead byte by
// lead byte, instead of masking bits and checking ranges afterwards as the
// library does. Only what the table lists is UTF-8, so there are no overlong
// forms, no surrogates, nothing past U+10FFFF, and the bytes 0xC0, 0xC1 and
// 0xF5-0xFF never start a character.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tessaly_fuzz {

// One row of the table: lead bytes first..last, the range the second byte
// must be in, and how many bytes the sequence has. Every byte after the
// second is 0x80-0xBF.
struct Utf8Row {
  uint8_t first, last;
  uint8_t second_low, second_high;
  size_t length;
};

inline constexpr Utf8Row kWellFormedUtf8[] = {
    {0xC2, 0xDF, 0x80, 0xBF, 2},  // U+0080..U+07FF
    {0xE0, 0xE0, 0xA0, 0xBF, 3},  // U+0800..U+0FFF
    {0xE1, 0xEC, 0x80, 0xBF, 3},  // U+1000..U+CFFF
    {0xED, 0xED, 0x80, 0x9F, 3},  // U+D000..U+D7FF (no surrogates)
    {0xEE, 0xEF, 0x80, 0xBF, 3},  // U+E000..U+FFFF
    {0xF0, 0xF0, 0x90, 0xBF, 4},  // U+10000..U+3FFFF
    {0xF1, 0xF3, 0x80, 0xBF, 4},  // U+40000..U+FFFFF
    {0xF4, 0xF4, 0x80, 0x8F, 4},  // U+100000..U+10FFFF
};

// Well-formed sequences beyond ASCII and bad sequences in `text`. A bad
// sequence is the longest start of a table row's sequence found where the
// walk stands (at least one byte), the unit Unicode replaces bad UTF-8 by.
struct Utf8Count {
  size_t good = 0;
  size_t bad = 0;
};

inline Utf8Count count_utf8(std::string_view text) {
  Utf8Count count;
  size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<uint8_t>(text[i]);
    if (lead <= 0x7F) {
      ++i;
      continue;
    }
    const Utf8Row* row = nullptr;
    for (const Utf8Row& r : kWellFormedUtf8) {
      if (lead >= r.first && lead <= r.last) row = &r;
    }
    size_t matched = 1;
    while (row != nullptr && matched < row->length && i + matched < text.size()) {
      const auto next = static_cast<uint8_t>(text[i + matched]);
      const bool fits = matched == 1 ? next >= row->second_low && next <= row->second_high
                                     : next >= 0x80 && next <= 0xBF;
      if (!fits) break;
      ++matched;
    }
    if (row != nullptr && matched == row->length) {
      ++count.good;
    } else {
      ++count.bad;
    }
    i += matched;
  }
  return count;
}

// True when all of `text` is well-formed UTF-8; `beyond_ascii` tells whether
// it held a byte of 0x80 or more.
inline bool well_formed_utf8(std::string_view text, bool& beyond_ascii) {
  const Utf8Count count = count_utf8(text);
  beyond_ascii = count.good + count.bad > 0;
  return count.bad == 0;
}

}  // namespace tessaly_fuzz
