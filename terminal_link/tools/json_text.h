// JSON string literals for the tool's --json output. Terminal texts are
// bytes in the terminal's code page, not UTF-8: each byte stands for the
// character of the same number (bytes 0x80-0xFF as \u0080-\u00FF), so any
// text gives valid JSON and a script gets every byte back.
#pragma once

#include <string>
#include <string_view>

#include "tool_text/json_string.h"

namespace quillon_tool {

inline std::string json_string(std::string_view bytes) {
  return tool_text::json_string(bytes, tool_text::JsonBytes::kEscapeLower);
}

}  // namespace quillon_tool
