#include "wire_trace.h"

#include "frame_codec.h"

namespace ferrund {
namespace {

void append_byte(std::string& line, uint8_t byte) {
  static const char kHex[] = "0123456789ABCDEF";
  line += ' ';
  line += kHex[byte >> 4];
  line += kHex[byte & 0x0F];
}

}  // namespace

std::string masked_trace(const std::vector<uint8_t>& body, size_t check_bytes, size_t secret_from,
                         size_t secret_count) {
  std::string line = ">>";
  append_byte(line, kStx);
  const size_t check_from = body.size() >= check_bytes ? body.size() - check_bytes : 0;
  for (size_t i = 0; i < body.size(); ++i) {
    const bool secret = (i >= secret_from && i - secret_from < secret_count) || i >= check_from;
    if (secret) {
      line += " **";
      continue;
    }
    append_byte(line, body[i]);
    if (body[i] == kDle) append_byte(line, kDle);
  }
  append_byte(line, kDle);
  append_byte(line, kEtx);
  return line;
}

}  // namespace ferrund
