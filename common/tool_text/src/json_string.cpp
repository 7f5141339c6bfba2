/*
 * Classifies each byte on its own, without decoding multi-byte characters, and appends it to the
 * literal in the first form that fits: backslash pair, short form, numeric escape or unchanged.
 */
#include "tool_text/json_string.h"

#include <cstdio>

namespace tool_text {
namespace {

// The two-character form JSON has for a few control characters; 0 when
// the byte has none.
char short_escape(unsigned char byte) {
  switch (byte) {
    case '\n':
      return 'n';
    case '\r':
      return 'r';
    case '\t':
      return 't';
    default:
      return 0;
  }
}

}  // namespace

std::string json_string(std::string_view text, JsonBytes bytes) {
  std::string out = "\"";
  for (const char c : text) {
    // Where char is signed, 0xE9 would be negative, pass the below-0x20 test and be formatted as
    // FFFFFFE9.
    const auto byte = static_cast<unsigned char>(c);
    const char short_form = bytes == JsonBytes::kLocale ? short_escape(byte) : 0;
    const bool escaped =
        byte < 0x20 || byte == 0x7F || (byte > 0x7F && bytes != JsonBytes::kLocale);
    if (byte == '"' || byte == '\\') {
      out += '\\';
      out += c;
    } else if (short_form) {
      // Tested before the numeric escape, which would also match a newline.
      out += '\\';
      out += short_form;
    } else if (escaped) {
      char code[8];
      std::snprintf(code, sizeof code, bytes == JsonBytes::kEscapeUpper ? "\\u%04X" : "\\u%04x",
                    byte);
      out += code;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

}  // namespace tool_text
