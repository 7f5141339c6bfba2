/*
 * Turns frames into hex text with secret bytes hidden. Each line byte travels with its body index,
 * so hiding is decided on the body while the text follows the stuffed line.
 */
#include "wire_trace.h"

#include "frame_codec.h"

namespace ferrund {
namespace {

constexpr int kNotBody = -1;
constexpr unsigned kFirstLargeSectorBlock = 128;

void append_byte(std::string& text, uint8_t byte) {
  static const char kHex[] = "0123456789ABCDEF";
  text += ' ';
  text += kHex[byte >> 4];
  text += kHex[byte & 0x0F];
}

}  // namespace

TracedLine command_line(const std::vector<uint8_t>& body) {
  TracedLine line;
  line.add(kStx, kNotBody);
  for (size_t i = 0; i < body.size(); ++i) {
    line.add(body[i], static_cast<int>(i));
    if (body[i] == kDle) line.add(kDle, static_cast<int>(i));
  }
  line.add(kDle, kNotBody);
  line.add(kEtx, kNotBody);
  return line;
}

std::string masked_line(const char* tag, const TracedLine& line, size_t body_size,
                        size_t check_bytes, const SecretBytes& secret) {
  std::string text = tag;
  // A frame without secrets keeps its check in view.
  const size_t check_from = secret.none()              ? body_size
                            : body_size >= check_bytes ? body_size - check_bytes
                                                       : 0;
  // A body shorter than its check has check_from 0, because the subtraction would wrap.
  for (size_t i = 0; i < line.bytes.size(); ++i) {
    const int index = line.body_index[i];
    // For kNotBody the cast gives a huge number, so the index test below must come first.
    const size_t at = static_cast<size_t>(index);
    const bool hidden =
        index != kNotBody &&
        (at >= check_from || (at >= kBodyHeaderSize && at - kBodyHeaderSize < secret.size() &&
                              secret[at - kBodyHeaderSize]));
    if (!hidden) {
      append_byte(text, line.bytes[i]);
    } else if (i == 0 || line.body_index[i - 1] != index) {
      text += " **";
    }
  }
  return text;
}

SecretBytes trailer_key_bytes(uint8_t block, size_t offset) {
  SecretBytes secret;
  // Block 131 is 3 modulo 4 but lies in a sixteen-block sector, whose trailer is block 143.
  const bool trailer = block < kFirstLargeSectorBlock ? block % 4 == 3 : block % 16 == 15;
  if (!trailer) return secret;
  for (size_t i = 0; i < 6; ++i) {
    secret.set(offset + i);       // key A
    // Bytes 6 to 9 between the keys stay visible, so a trace still shows the access conditions.
    secret.set(offset + 10 + i);  // key B
  }
  return secret;
}

}  // namespace ferrund
