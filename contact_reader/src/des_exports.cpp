// DES in electronic-codebook mode on host data (common/des). No reader
// traffic.
#include <algorithm>
#include <cstring>

#include "corvil.h"
#include "des/des.h"
#include "status_codes.h"

namespace corvil {
namespace {

// The whole input is copied here before the first output block is written,
// so input and output may share or overlap one buffer in any way.
constexpr uint32_t kWorkAreaSize = 7984;

uint32_t run_des(const unsigned char* key, int16_t key_length, const unsigned char* input,
                 uint32_t input_length, unsigned char* output, des::Direction direction) {
  if (input_length == 0 || input_length > kWorkAreaSize || key_length < 0) return 0;
  // Key bytes from `key_length` on count as zero and are not read: a host
  // may pass a key buffer of just `key_length` bytes.
  uint8_t full_key[des::kKeySize] = {};
  std::memcpy(full_key, key, std::min<size_t>(static_cast<size_t>(key_length), des::kKeySize));
  uint8_t work[kWorkAreaSize];
  std::memcpy(work, input, input_length);
  return static_cast<uint32_t>(des::ecb(full_key, direction, work, input_length, output));
}

Status run_ic(const unsigned char* key, const unsigned char* input, uint16_t length,
              unsigned char* output, des::Direction direction) {
  if (length > kWorkAreaSize) return kBadLength;
  run_des(key, des::kKeySize, input, length, output, direction);
  return kOk;
}

}  // namespace
}  // namespace corvil

using namespace corvil;

extern "C" {

CORVIL_API uint32_t CORVIL_CALL DES_Encrypt(const unsigned char* key, int16_t key_length,
                                            const unsigned char* input, uint32_t input_length,
                                            unsigned char* output) {
  return run_des(key, key_length, input, input_length, output, des::Direction::encrypt);
}

CORVIL_API uint32_t CORVIL_CALL DES_Decrypt(const unsigned char* key, int16_t key_length,
                                            const unsigned char* input, uint32_t input_length,
                                            unsigned char* output) {
  return run_des(key, key_length, input, input_length, output, des::Direction::decrypt);
}

CORVIL_API int16_t CORVIL_CALL ic_encrypt(const unsigned char* key, const unsigned char* input,
                                          uint16_t length, unsigned char* output) {
  return run_ic(key, input, length, output, des::Direction::encrypt);
}

CORVIL_API int16_t CORVIL_CALL ic_decrypt(const unsigned char* key, const unsigned char* input,
                                          uint16_t length, unsigned char* output) {
  return run_ic(key, input, length, output, des::Direction::decrypt);
}

}  // extern "C"
