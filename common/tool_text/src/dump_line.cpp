/*
 * Fills 16 fixed columns in one pass, collecting the printable characters separately because they
 * follow the hex part.
 */
#include "tool_text/dump_line.h"

#include <cstdio>

namespace tool_text {

std::string dump_line(std::string_view label, const uint8_t* data, size_t count, uint16_t masked) {
  std::string line(label);
  std::string printable;
  char pair[4];
  for (size_t i = 0; i < kDumpLineBytes; ++i) {
    // An extra blank between the two halves, as hex dumps have.
    line += i == 8 ? "  " : " ";
    // Only the hex side is padded, so data is not read past count and the closing bar follows the
    // last byte.
    if (i >= count) {
      line += "  ";
    } else if (masked & (1u << i)) {
      line += "**";
      printable += '*';
    } else {
      std::snprintf(pair, sizeof pair, "%02X", data[i]);
      line += pair;
      printable += data[i] >= 0x20 && data[i] < 0x7F ? static_cast<char>(data[i]) : '.';
    }
  }
  return line + "  |" + printable + "|";
}

}  // namespace tool_text
