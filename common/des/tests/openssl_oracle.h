// OpenSSL's DES as the independent oracle of the tests: ECB over a buffer
// whose last block is filled up with zero bytes, as the libraries do.
#pragma once

#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/des.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace des_test {

inline std::vector<uint8_t> openssl_ecb(const uint8_t key[8], bool encrypt, const uint8_t* data,
                                        size_t length) {
  std::vector<uint8_t> padded((length + 7) / 8 * 8, 0);
  if (length > 0) std::memcpy(padded.data(), data, length);
  DES_cblock oracle_key;
  std::memcpy(oracle_key, key, 8);
  DES_key_schedule schedule;
  DES_set_key_unchecked(&oracle_key, &schedule);
  std::vector<uint8_t> out(padded.size());
  for (size_t i = 0; i < padded.size(); i += 8) {
    DES_ecb_encrypt(reinterpret_cast<const_DES_cblock*>(padded.data() + i),
                    reinterpret_cast<DES_cblock*>(out.data() + i), &schedule,
                    encrypt ? DES_ENCRYPT : DES_DECRYPT);
  }
  return out;
}

}  // namespace des_test
