#include "utf8_sequence.h"

namespace tessaly {
namespace {

// What a lead byte starts: the sequence's length and the range its second
// byte must lie in. The ranges keep out overlong forms, surrogates and code
// points past U+10FFFF; every later byte is 0x80-0xBF.
struct Lead {
  size_t length;
  uint8_t second_low, second_high;
};

Lead lead_of(uint8_t byte) {
  if (byte >= 0xC2 && byte <= 0xDF) return {2, 0x80, 0xBF};
  if (byte == 0xE0) return {3, 0xA0, 0xBF};
  if (byte == 0xED) return {3, 0x80, 0x9F};
  if (byte >= 0xE1 && byte <= 0xEF) return {3, 0x80, 0xBF};
  if (byte == 0xF0) return {4, 0x90, 0xBF};
  if (byte >= 0xF1 && byte <= 0xF3) return {4, 0x80, 0xBF};
  if (byte == 0xF4) return {4, 0x80, 0x8F};
  return {0, 0, 0};  // starts no sequence
}

}  // namespace

Utf8Step utf8_step(std::string_view text) {
  const auto lead = static_cast<uint8_t>(text[0]);
  if (lead < 0x80) return {1, true, lead};
  const Lead kind = lead_of(lead);
  if (kind.length == 0) return {1, false, 0};
  uint32_t code = lead & (0x7F >> kind.length);
  for (size_t k = 1; k < kind.length; ++k) {
    if (k == text.size()) return {k, false, 0};
    const auto next = static_cast<uint8_t>(text[k]);
    const uint8_t low = k == 1 ? kind.second_low : 0x80;
    const uint8_t high = k == 1 ? kind.second_high : 0xBF;
    if (next < low || next > high) return {k, false, 0};
    code = code << 6 | (next & 0x3F);
  }
  return {kind.length, true, code};
}

}  // namespace tessaly
