// Conversions between numbers, bytes and hexadecimal text. No reader traffic.
#include <algorithm>
#include <cctype>
#include <cstring>

#include "corvil.h"
#include "status_codes.h"

namespace corvil {
namespace {

// The largest text comm_bcc converts: its work area holds 300 bytes, the
// converted bytes plus the BCC and a zero.
constexpr int kCommBccMaxChars = 596;
constexpr size_t kCommBccWorkArea = 300;

int hex_digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void upper_case_in_place(char* text) {
  for (char* p = text; *p; ++p) *p = static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
}

bool is_hex_text(const char* text, size_t chars) {
  for (size_t i = 0; i < chars; ++i) {
    if (!std::isxdigit(static_cast<unsigned char>(text[i]))) return false;  // stops at the zero
  }
  return true;
}

template <typename T>
void store_le(T value, unsigned char* out) {
  std::memcpy(out, &value, sizeof value);  // little-endian host
}

}  // namespace
}  // namespace corvil

using namespace corvil;

extern "C" {

CORVIL_API int16_t CORVIL_CALL long_uchar(int32_t value, unsigned char* out) {
  store_le(value, out);
  return kOk;
}

CORVIL_API int16_t CORVIL_CALL float_uchar(float value, unsigned char* out) {
  store_le(value, out);
  return kOk;
}

CORVIL_API int16_t CORVIL_CALL short_uchar(int16_t value, unsigned char* out) {
  store_le(value, out);
  return kOk;
}

CORVIL_API int16_t CORVIL_CALL uchar_long(const unsigned char* in, int32_t* out) {
  std::memcpy(out, in, sizeof *out);
  return kOk;
}

CORVIL_API int16_t CORVIL_CALL uchar_float(const unsigned char* in, float* out) {
  std::memcpy(out, in, sizeof *out);
  return kOk;
}

CORVIL_API int16_t CORVIL_CALL uchar_short(const unsigned char* in, int16_t* out) {
  std::memcpy(out, in, sizeof *out);
  return kOk;
}

CORVIL_API int16_t CORVIL_CALL asc_hex(char* text, unsigned char* out, int32_t count) {
  upper_case_in_place(text);
  for (int32_t i = 0; i < count; ++i) {
    // A text shorter than 2 x count ends at its zero, which is no digit.
    const int high = hex_digit_value(text[2 * i]);
    if (high < 0) return kNotHex;
    const int low = hex_digit_value(text[2 * i + 1]);
    if (low < 0) return kNotHex;
    out[i] = static_cast<unsigned char>(high * 16 + low);
  }
  return kOk;
}

CORVIL_API int16_t CORVIL_CALL hex_asc(const unsigned char* in, char* out, int32_t count) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  int32_t i = 0;
  for (; i < count; ++i) {
    out[2 * i] = kDigits[in[i] >> 4];
    out[2 * i + 1] = kDigits[in[i] & 0x0F];
  }
  out[2 * i] = '\0';
  return kOk;
}

CORVIL_API int16_t CORVIL_CALL asc_asc(const unsigned char* in, unsigned char* out,
                                       uint32_t count) {
  std::memmove(out, in, count);
  return kOk;
}

CORVIL_API unsigned char CORVIL_CALL corvil_xor(int32_t a, int32_t b) {
  return static_cast<unsigned char>((a ^ b) & 0xFF);
}

CORVIL_API int16_t CORVIL_CALL comm_bcc_ex(int16_t length, char* text, unsigned char* bcc) {
  if (length > kCommBccMaxChars) return kBadLength;
  const int n = length / 2;
  if (n > 0 && !is_hex_text(text, static_cast<size_t>(2 * n))) return kNotHex;

  unsigned char work[kCommBccWorkArea] = {};
  unsigned char x = 0;
  if (n > 0) {
    asc_hex(text, work, n);
    for (int i = 0; i < n; ++i) x ^= work[i];
  }
  const size_t used = static_cast<size_t>(std::max(n, 0));
  work[used] = x;
  work[used + 1] = 0;
  // The text holds at least 2n characters and its zero, which is room for
  // the n bytes, the BCC and the zero whenever n >= 1; an empty text only
  // has room for one byte.
  const size_t room = std::strlen(text) + 1;
  std::memcpy(text, work, std::min(used + 2, room));
  *bcc = x;
  return kOk;
}

CORVIL_API unsigned char CORVIL_CALL comm_bcc(int16_t length, char* text) {
  unsigned char bcc = 0;
  return comm_bcc_ex(length, text, &bcc) == kOk ? bcc : 0;
}

}  // extern "C"
