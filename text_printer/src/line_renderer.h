// Turns one text line into the ESC/P bit-image bytes that print it.
//
// Each character is drawn from the glyph tables: a byte with bit 7 set that
// is followed by another such byte forms a double-byte character (HZK16, 16
// dot columns); any other byte is a single-byte character (ASC16, 8 columns).
// Every dot column yields four column bytes (top, bottom, even and odd rows);
// the size mode picks two of them as the two passes of the line.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "glyph_tables.h"

namespace tessaly {

// One byte per dot column of the line, the first listed row in bit 7.
struct ColumnStrings {
  std::vector<uint8_t> top;     // rows 0-7
  std::vector<uint8_t> bottom;  // rows 8-15
  std::vector<uint8_t> even;    // rows 0, 2, ..., 14
  std::vector<uint8_t> odd;     // rows 1, 3, ..., 15
};

ColumnStrings form_column_strings(std::string_view line, const GlyphTables& tables);

enum class Pass { top, bottom, even, odd };

struct SizeMode {
  Pass first_pass;
  Pass second_pass;
  uint8_t density;       // m of ESC * (1 double density, 0 single density)
  uint8_t line_spacing;  // n of ESC 3 between the two passes
};

// The size mode named by the text "0", "1", "2" or "3"; nothing for any other.
std::optional<SizeMode> parse_size_mode(std::string_view text);

// Appends `columns` as bit-image blocks of at most 256 columns, each headed by
// ESC * density nL nH.
void append_bit_image_blocks(std::vector<uint8_t>& out, const std::vector<uint8_t>& columns,
                             uint8_t density);

// The bytes that print `line` in the size mode named by `mode_text`:
// ESC 3 n, the first pass, LF, the second pass, ESC 2, LF. An unknown mode
// renders nothing.
std::vector<uint8_t> render_line(std::string_view line, std::string_view mode_text,
                                 const GlyphTables& tables);

}  // namespace tessaly
