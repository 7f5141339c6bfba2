// How the ferrund tool shows blocks: the hex dump lines card tools use
// (block number, 16 hex bytes, the printable characters) and the hex text
// of --json, with every key byte of a sector trailer masked. Pure functions.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "tool_text/json_string.h"

namespace ferrund_tool {

// "   4  00 01 02 03 04 05 06 07  08 09 0A 0B 0C 0D 0E 0F  |................|";
// for a trailer the key bytes show as "**" and '*'.
std::string dump_line(int block, const uint8_t* data, bool trailer);

// 32 upper-case hex digits; for a trailer each key byte as "**".
std::string block_hex(const uint8_t* data, bool trailer);

// `text` as a JSON string, quotes included. Reader texts are bytes of no
// known encoding: anything outside printable ASCII is escaped, so the
// output is always valid JSON.
inline std::string json_string(std::string_view text) {
  return tool_text::json_string(text, tool_text::JsonBytes::kEscapeUpper);
}

}  // namespace ferrund_tool
