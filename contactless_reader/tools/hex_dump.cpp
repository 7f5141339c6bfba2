#include "hex_dump.h"

#include <cstdio>

#include "card_format.h"

namespace ferrund_tool {
namespace {

bool masked(size_t index, bool trailer) {
  return trailer && ferrund_dump::is_key_byte(index);
}

}  // namespace

std::string dump_line(int block, const uint8_t* data, bool trailer) {
  char text[8];
  std::snprintf(text, sizeof text, "%4d ", block);
  std::string line = text;
  std::string printable;
  for (size_t i = 0; i < ferrund_dump::kBlockSize; ++i) {
    // An extra blank between the two halves, as hex dumps have.
    line += i == 8 ? "  " : " ";
    if (masked(i, trailer)) {
      line += "**";
      printable += '*';
      continue;
    }
    std::snprintf(text, sizeof text, "%02X", data[i]);
    line += text;
    printable += data[i] >= 0x20 && data[i] < 0x7F ? static_cast<char>(data[i]) : '.';
  }
  return line + "  |" + printable + "|";
}

std::string block_hex(const uint8_t* data, bool trailer) {
  std::string hex;
  char pair[4];
  for (size_t i = 0; i < ferrund_dump::kBlockSize; ++i) {
    if (masked(i, trailer)) {
      hex += "**";
      continue;
    }
    std::snprintf(pair, sizeof pair, "%02X", data[i]);
    hex += pair;
  }
  return hex;
}

std::string json_string(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x7F) {
      // Reader texts are bytes of no known encoding: anything outside
      // printable ASCII is escaped, so the output is always valid JSON.
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04X", c);
      out += escaped;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

}  // namespace ferrund_tool
