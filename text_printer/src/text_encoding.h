// The character set of the file to print. tessaly draws GB2312 (and ASCII);
// a file in another set is converted to GB2312 first, through iconv, so that
// each character finds its glyph.
//
// GB2312 itself is never converted: its bytes go to the renderer as they
// are, stray bytes included, as the program has always printed them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessaly {

// True for GB2312 under the names iconv gives it ("GB2312", "EUC-CN", any
// letter case): such a file is printed byte for byte.
bool is_gb2312_name(std::string_view encoding);

// True when iconv can read `encoding`.
bool encoding_known(const std::string& encoding);

// Valid UTF-8 holding at least one character beyond ASCII (a byte-order
// mark counts).
bool looks_like_utf8_text(std::string_view text);

// Every byte above 0x7F is one of a pair: a first byte 0xA1-0xF7 (the rows
// of the glyph table) and a second byte 0xA1-0xFE.
bool well_formed_gb2312(std::string_view text);

// A file read without a named encoding is converted from UTF-8 only when it
// plainly is UTF-8: valid UTF-8 beyond ASCII that starts with a byte-order
// mark, holds a CJK character, or is not well-formed GB2312. Anything else is
// GB2312, the text the program is for.
bool utf8_meant(std::string_view text);

// Where a character that did not print as itself stood.
struct TextPlace {
  size_t line = 0;    // 1 = the first line
  uint32_t code = 0;  // Unicode code point (characters without a glyph)
};

struct ConvertedText {
  // The lines of the text, without their ends, in ASCII and GB2312 pairs
  // only. Line ends are those of the text as it was decoded (CR LF, LF or a
  // lone CR, a final one starting no line), found before anything is dropped,
  // so a line holding only marks that take no room is still a line.
  std::vector<std::string> lines;
  // Characters GB2312 has no code for (so no glyph): each printed as a blank
  // as wide as the character (16 columns for a wide one, else 8).
  size_t without_glyph = 0;
  TextPlace first_without_glyph;
  // Bad sequences: bytes that are not valid in the file's encoding, each
  // printed as an 8-column blank. In UTF-8 a bad sequence is a stray byte or
  // the start of a character cut off (see utf8_sequence.h); in other
  // encodings each unit of the encoding the bytes fill (a byte, two in
  // UTF-16, four in UTF-32), so that the rest of the file stays aligned.
  size_t invalid_sequences = 0;
  TextPlace first_invalid;
};

// Converts `text` from `encoding` to GB2312 and cuts it into lines. A
// leading byte-order mark is the file's, not a line's: it is dropped. Nothing
// when iconv does not know the encoding.
std::optional<ConvertedText> convert_to_gb2312(std::string_view text, const std::string& encoding);

}  // namespace tessaly
