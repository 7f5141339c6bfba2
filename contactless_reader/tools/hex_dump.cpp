#include "hex_dump.h"

#include <cstdio>

#include "card_format.h"
#include "tool_text/dump_line.h"

namespace ferrund_tool {
namespace {

bool masked(size_t index, bool trailer) {
  return trailer && ferrund_dump::is_key_byte(index);
}

}  // namespace

std::string dump_line(int block, const uint8_t* data, bool trailer) {
  char label[8];
  std::snprintf(label, sizeof label, "%4d ", block);
  uint16_t hidden = 0;
  for (size_t i = 0; i < ferrund_dump::kBlockSize; ++i)
    if (masked(i, trailer)) hidden |= static_cast<uint16_t>(1u << i);
  return tool_text::dump_line(label, data, ferrund_dump::kBlockSize, hidden);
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

}  // namespace ferrund_tool
