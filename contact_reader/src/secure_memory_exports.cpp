// The 1608 secure memory card's exports: user memory through the
// zone-spanning engine, the configuration zone in single frames, codes,
// counters and access registers as configuration transfers of fixed size,
// the answer to reset, the authentication value, personalisation, and the
// host's side of the authentication cipher.
#include <algorithm>
#include <cstring>
#include <mutex>
#include <span>

#include "corvil.h"
#include "memory_card.h"
#include "reader_open.h"
#include "secure_memory_cipher.h"
#include "secure_memory_engine.h"
#include "secure_memory_rows.h"

namespace corvil::card1608 {
namespace {

Status config_read(int32_t handle, uint16_t address, int16_t count, uint8_t* out) {
  const auto n = static_cast<uint8_t>(count);
  return memory_card_exchange(handle, kConfig, ReceiveKind::normal,
                              memory_card_frame(kConfig, kRead, address, {0x00, n}), out,
                              static_cast<size_t>(count));
}

Status config_write(int32_t handle, uint16_t address, int16_t count, const uint8_t* data) {
  return memory_card_exchange(
      handle, kConfig, ReceiveKind::normal,
      memory_card_frame(kConfig, kWrite, address,
                        std::span<const uint8_t>(data, static_cast<size_t>(count))));
}

// A command without an address (00 00 00 00 after the channel byte) and
// the tail it carries; `out` takes the first out_count reply data bytes.
Status plain_command(int32_t handle, uint8_t command, std::span<const uint8_t> tail,
                     uint8_t* out = nullptr, size_t out_count = 0) {
  return memory_card_exchange(handle, kCommands, ReceiveKind::normal,
                              memory_card_frame(kCommands, command, 0, tail), out, out_count);
}

bool in_range(int16_t v, int16_t count) {
  return v >= 0 && v < count;
}

// Where a code of a set lives: its counter, then its three bytes.
uint16_t code_address(int16_t set, int16_t selector) {
  return static_cast<uint16_t>(code_counter(set, selector != 0) + 1);
}

// The host's cipher: one state for the process, each call whole under the
// lock, so that calls from several threads never tear it (their order is
// still the callers' to choose).
std::mutex cipher_lock;
AuthCipher cipher;

}  // namespace
}  // namespace corvil::card1608

using namespace corvil;
using namespace corvil::card1608;

extern "C" {

CORVIL_API int16_t CORVIL_CALL reset_1608(int32_t handle, int16_t length, unsigned char* answer) {
  if (!reader_open()) return kNoReader;
  if (length != kAnswerToResetSize) return kBadLength;
  const uint8_t count[] = {0x00, kAnswerToResetSize};
  return plain_command(handle, kReset, count, answer, kAnswerToResetSize);
}

CORVIL_API int16_t CORVIL_CALL chk_1608(int32_t handle) {
  if (!reader_open()) return kNoReader;
  uint8_t answer[kAnswerToResetSize] = {};
  if (reset_1608(handle, kAnswerToResetSize, answer) != kOk) return kWrongCard;
  return std::equal(kAnswerToReset.begin(), kAnswerToReset.end(), answer) ? kOk : kWrongCard;
}

CORVIL_API int16_t CORVIL_CALL init_auth_1608(int32_t handle, int16_t length,
                                              const unsigned char* data) {
  if (!reader_open()) return kNoReader;
  if (length != kAuthenticationSize) return kBadLength;
  return plain_command(handle, kAuthenticate, {data, kAuthenticationSize});
}

CORVIL_API int16_t CORVIL_CALL psnl_1608(int32_t handle) {
  if (!reader_open()) return kNoReader;
  return plain_command(handle, kPersonalise, {});
}

CORVIL_API int16_t CORVIL_CALL srd_1608(int32_t handle, int16_t zone, int16_t address,
                                        int16_t count, unsigned char* buffer) {
  return read_user_memory(handle, zone, address, count, buffer);
}

CORVIL_API int16_t CORVIL_CALL swr_1608(int32_t handle, int16_t zone, int16_t address,
                                        int16_t count, const unsigned char* buffer) {
  return write_user_memory(handle, zone, address, count, buffer);
}

CORVIL_API int16_t CORVIL_CALL srdconfig_1608(int32_t handle, int16_t address, int16_t count,
                                              unsigned char* buffer) {
  if (!reader_open()) return kNoReader;
  if (address < 0) return kBadAddress;
  if (count < 0 || count > kLargestConfigTransfer) return kBadLength;
  return config_read(handle, static_cast<uint16_t>(address), count, buffer);
}

CORVIL_API int16_t CORVIL_CALL swrconfig_1608(int32_t handle, int16_t address, int16_t count,
                                              const unsigned char* buffer) {
  if (!reader_open()) return kNoReader;
  if (address < 0) return kBadAddress;
  if (count < 0 || count > kLargestConfigTransfer) return kBadLength;
  return config_write(handle, static_cast<uint16_t>(address), count, buffer);
}

CORVIL_API int16_t CORVIL_CALL srfus_1608(int32_t handle, int16_t length, unsigned char* fuse) {
  if (!reader_open()) return kNoReader;
  if (length != 1) return kBadLength;
  return config_read(handle, kFuse, 1, fuse);
}

CORVIL_API int16_t CORVIL_CALL csc_1608(int32_t handle, int16_t set, int16_t length,
                                        int16_t selector, const unsigned char* code) {
  if (!reader_open()) return kNoReader;
  if (length != kCodeSize) return kBadLength;
  if (!in_range(set, kCodeSetCount)) return kBadAddress;
  // The counter address is 4 x (2 x (set + 8) + s) with s the selector's
  // low byte: 0x40 + 8i for the write code, 0x44 + 8i for the read code.
  const int s = selector & 0xFF;
  const uint8_t tail[] = {static_cast<uint8_t>(4 * (2 * (set + 8) + s)),
                          static_cast<uint8_t>(set + (selector != 0 ? 8 : 0)), code[0], code[1],
                          code[2]};
  return plain_command(handle, kPresentCode, tail);
}

CORVIL_API int16_t CORVIL_CALL wsc_1608(int32_t handle, int16_t set, int16_t length,
                                        int16_t selector, const unsigned char* code) {
  if (!reader_open()) return kNoReader;
  if (!in_range(set, kCodeSetCount)) return kBadAddress;
  if (length != kCodeSize) return kBadLength;
  return config_write(handle, code_address(set, selector), kCodeSize, code);
}

CORVIL_API int16_t CORVIL_CALL rsc_1608(int32_t handle, int16_t set, int16_t length,
                                        int16_t selector, unsigned char* code) {
  if (!reader_open()) return kNoReader;
  if (!in_range(set, kCodeSetCount)) return kBadAddress;
  if (length != kCodeSize) return kBadLength;
  return config_read(handle, code_address(set, selector), kCodeSize, code);
}

CORVIL_API int16_t CORVIL_CALL rsct_1608(int32_t handle, int16_t set, int16_t length,
                                         int16_t selector, unsigned char* counter) {
  if (!reader_open()) return kNoReader;
  if (!in_range(set, kCodeSetCount)) return kBadAddress;
  if (length != 1) return kBadLength;
  return config_read(handle, code_counter(set, selector != 0), 1, counter);
}

CORVIL_API int16_t CORVIL_CALL rac_1608(int32_t handle, int16_t zone, int16_t length,
                                        unsigned char* access) {
  if (!reader_open()) return kNoReader;
  if (!in_range(zone, kUserZones)) return kBadAddress;
  if (length != 1) return kBadLength;
  return config_read(handle, static_cast<uint16_t>(kAccessRegisters + zone), 1, access);
}

CORVIL_API int16_t CORVIL_CALL wac_1608(int32_t handle, int16_t zone, int16_t length,
                                        const unsigned char* access) {
  if (!reader_open()) return kNoReader;
  if (!in_range(zone, kUserZones)) return kBadAddress;
  if (length != 1) return kBadLength;
  return config_write(handle, static_cast<uint16_t>(kAccessRegisters + zone), 1, access);
}

CORVIL_API int16_t CORVIL_CALL SetInit(const unsigned char* v1, const unsigned char* v2,
                                       const unsigned char* v3) {
  AuthCipher::Value a, b, c;
  std::memcpy(a.data(), v1, a.size());
  std::memcpy(b.data(), v2, b.size());
  std::memcpy(c.data(), v3, c.size());
  std::lock_guard lock(cipher_lock);
  cipher.set_init(a, b, c);
  return kOk;
}

CORVIL_API int16_t CORVIL_CALL Authenticate(unsigned char* out1, unsigned char* out2) {
  AuthCipher::Value a, b;
  {
    std::lock_guard lock(cipher_lock);
    cipher.authenticate(a, b);
  }
  std::memcpy(out1, a.data(), a.size());
  std::memcpy(out2, b.data(), b.size());
  return kOk;
}

}  // extern "C"
