// What the corvil tool prints and reads besides the card's bytes: hex dump
// lines, the progress bar, JSON strings, a script's block text and a
// security code file. Pure functions but the bar, which writes to its file.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tool_text/json_string.h"

namespace corvil_tool {

// "00000010  00 01 02 03 04 05 06 07  08 09 0A 0B 0C 0D 0E 0F  |................|"
// for up to 16 bytes at `offset`; a short last line keeps the columns.
std::string dump_line(uint32_t offset, const uint8_t* data, size_t count);

// Reader texts are bytes of no known encoding: anything outside printable
// ASCII is escaped, so the output is always valid JSON.
inline std::string json_string(std::string_view text) {
  return tool_text::json_string(text, tool_text::JsonBytes::kEscapeUpper);
}

// The text of block `index` (0 for the first) of a script: from after the
// previous block's '}' to this block's '}', spaces and semicolons before it
// left out; empty when there is no such block. A block ends at the first
// '}' after its '{'.
std::string script_block(const std::string& script, int index);

// A security code file: hexadecimal digits, in pairs, with any spaces,
// colons and line ends between them; a '#' starts a comment to the line's
// end. nullopt for anything else or a code of another length.
std::optional<std::vector<uint8_t>> parse_code(const std::string& text, size_t length);

// "[#########.........]  45%  2.3 KiB of 5.1 KiB" redrawn with a carriage
// return at most five times a second, a line end when done. Drawn only when
// enabled (standard error a terminal, or forced) and, unless forced, once
// the transfer has run a second.
class ProgressBar {
 public:
  ProgressBar(std::FILE* out, bool enabled, bool forced, uint64_t total);
  void update(uint64_t done);
  void finish();

 private:
  void draw(uint64_t done);
  std::FILE* out_;
  bool enabled_, forced_;
  uint64_t total_;
  bool drawn_ = false;
  std::chrono::steady_clock::time_point start_, last_;
};

}  // namespace corvil_tool
