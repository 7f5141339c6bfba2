// The hex dump line card tools print:
// "<label> 00 01 02 03 04 05 06 07  08 09 0A 0B 0C 0D 0E 0F  |................|"
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tool_text {

inline constexpr size_t kDumpLineBytes = 16;

// Up to 16 bytes after `label`; a short line keeps the hex columns (the
// missing bytes as blanks). Bit i of `masked` hides byte i: "**" in the hex
// columns and '*' among the printable characters, which show bytes outside
// 0x20-0x7E as '.'.
std::string dump_line(std::string_view label, const uint8_t* data, size_t count,
                      uint16_t masked = 0);

}  // namespace tool_text
