// JSON string literals for the tools' --json output. '"' and '\\' are
// escaped, every control byte as \u00XX; how the rest is written depends
// on what the bytes are.
#pragma once

#include <string>
#include <string_view>

namespace tool_text {

enum class JsonBytes {
  // Bytes of no known encoding (reader texts) or of a single-byte code
  // page: each byte from 0x7F up becomes the character of the same number,
  // \u007F-\u00FF, so any text is valid JSON and gives every byte back.
  kEscapeUpper,  // hex digits upper case: \u00E9
  kEscapeLower,  // hex digits lower case: \u00e9
  // Text in the locale's character set (UTF-8 as a rule): bytes from 0x80
  // up pass as they are; only 0x7F is escaped, and \n, \r, \t are written
  // in their short form.
  kLocale,
};

// `text` as a JSON string, quotes included.
std::string json_string(std::string_view text, JsonBytes bytes);

}  // namespace tool_text
