// DES in electronic-codebook mode and the hex text helpers; no reader
// involved.
#include "des/des.h"
#include "ferrund.h"
#include "hex/hex.h"
#include "result_codes.h"

using namespace ferrund;

extern "C" {

StatusCode rf_encrypt(const unsigned char* key, const unsigned char* data, uint16_t length,
                      unsigned char* out) {
  des::ecb(key, des::Direction::encrypt, data, length, out);
  return kOk;
}

StatusCode rf_decrypt(const unsigned char* key, const unsigned char* data, uint16_t length,
                      unsigned char* out) {
  des::ecb(key, des::Direction::decrypt, data, length, out);
  return kOk;
}

StatusCode hex_a(const unsigned char* bytes, char* text, uint8_t count) {
  hex::encode_upper(bytes, count, text);
  text[2 * count] = '\0';
  return kOk;
}

StatusCode a_hex(const char* text, unsigned char* out, uint8_t count) {
  for (size_t i = 0; i + 1 < count; i += 2) {
    // The first digit of a pair is checked before the second is read: the
    // terminating zero of a text shorter than `count` ends the scan without
    // a read past it.
    if (hex::digit_value(text[i]) < 0) return kNotHex;
    if (!hex::decode_pair(text[i], text[i + 1], out[i / 2])) return kNotHex;
  }
  // An unpaired last digit would need the character after the count; it is
  // refused instead of read.
  if (count % 2 != 0) return kNotHex;
  out[count / 2] = 0;
  return kOk;
}

}  // extern "C"
