/*
 * Converts by digit table one way and character ranges the other; decode_pair relies on
 * digit_value's -1 to reject bad input.
 */
#include "hex/hex.h"

namespace hex {

int digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

void encode_upper(const uint8_t* bytes, size_t n, char* out) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  for (size_t i = 0; i < n; ++i) {
    // 0x3C gives '3', then 'C'.
    out[2 * i] = kDigits[bytes[i] >> 4];
    out[2 * i + 1] = kDigits[bytes[i] & 0x0F];
  }
}

bool decode_pair(char high, char low, uint8_t& out) {
  int h = digit_value(high);
  int l = digit_value(low);
  if (h < 0 || l < 0) return false;
  // At most 15 * 16 + 15 = 255, so the cast loses nothing.
  out = static_cast<uint8_t>(h * 16 + l);
  return true;
}

}  // namespace hex
