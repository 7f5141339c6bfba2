// JSON string literals for the tool's --json output. Terminal texts are
// bytes in the terminal's code page, not UTF-8: each byte stands for the
// character of the same number (bytes 0x80-0xFF as \u0080-\u00FF), so any
// text gives valid JSON and a script gets every byte back.
#pragma once

#include <string>
#include <string_view>

namespace quillon_tool {

std::string json_string(std::string_view bytes);

}  // namespace quillon_tool
