// SLE4442 cards (256 bytes of main memory, 32 bytes of one-time write
// protection, a 3-byte security code with an error counter) and SLE4432
// cards (the same without a code). The _4432 and _2042 names are the same
// entry points.
#include <bit>
#include <cstring>

#include "code_table.h"
#include "corvil.h"
#include "memory_card.h"
#include "reader_open.h"

namespace corvil {
namespace {

enum Sle4442Command : uint8_t {
  kWriteMain = 0x60,
  kReadMain = 0x61,
  kVerifyCode = 0x64,
  kReadSecurity = 0x65,
  kWriteCode = 0x66,
  kReadErrorCounter = 0x67,
  kReadProtection = 0x74,
  kWriteProtection = 0x75,
};

constexpr MemoryArea kMainMemory{.channel = 0x79,
                                 .capacity = 256,
                                 .piece_size = 65,
                                 .read_command = kReadMain,
                                 .write_command = kWriteMain};
constexpr MemoryArea kProtectedArea{.channel = 0x79,
                                    .capacity = 32,
                                    .piece_size = 32,
                                    .read_command = kReadProtection,
                                    .write_command = kWriteProtection};
constexpr int16_t kCodeSize = 3;
constexpr int16_t kFourByteMemory = 4;
constexpr int16_t kIdOffset = 6;

// The protection memory and the security memory are read as four bytes
// from address 0.
Status read_four(int32_t handle, uint8_t command, uint8_t* out) {
  return memory_card_exchange(handle, memory_card_frame(kMainMemory, command, 0, {0x00, 0x04}), out,
                              kFourByteMemory);
}

Status send_code(int32_t handle, uint8_t command, const uint8_t* code) {
  return memory_card_exchange(
      handle, memory_card_frame(kMainMemory, command, 0, {code[0], code[1], code[2]}));
}

// Byte b of main memory is protected when bit (7 - b mod 8) of protection
// byte b / 8 is 0.
bool is_protected(const uint8_t* protection, int byte) {
  return (protection[byte / 8] >> (7 - byte % 8) & 1) == 0;
}

bool is_builtin_4442_id(const uint8_t* id) {
  return (id[0] == 0x81 || id[0] == 0x88 || id[0] == 0xA0) && id[1] == 0x15;
}

}  // namespace
}  // namespace corvil

using namespace corvil;

extern "C" {

CORVIL_API int16_t CORVIL_CALL srd_4442(int32_t handle, int16_t offset, int16_t count,
                                        unsigned char* buffer) {
  if (!reader_open()) return kNoReader;
  if (Status s = check_area(kMainMemory, offset, count); s != kOk) return s;
  return read_area(handle, kMainMemory, offset, count, buffer);
}

CORVIL_API int16_t CORVIL_CALL swr_4442(int32_t handle, int16_t offset, int16_t count,
                                        const unsigned char* buffer) {
  if (!reader_open()) return kNoReader;
  // The write check lets offset 256 through to fail on its count.
  if (Status s = check_area(kMainMemory, offset, count, true); s != kOk) return s;
  return write_area(handle, kMainMemory, offset, count, buffer);
}

CORVIL_API int16_t CORVIL_CALL prd_4442(int32_t handle, int16_t count, unsigned char* protection) {
  if (!reader_open()) return kNoReader;
  if (count != kFourByteMemory) return kBadLength;
  return read_four(handle, kReadProtection, protection);
}

CORVIL_API int16_t CORVIL_CALL pwr_4442(int32_t handle, int16_t offset, int16_t count,
                                        const unsigned char* buffer) {
  if (!reader_open()) return kNoReader;
  if (Status s = check_area(kProtectedArea, offset, count); s != kOk) return s;
  CommandFrame frame =
      memory_card_frame(kProtectedArea, kWriteProtection, static_cast<uint16_t>(offset),
                        std::span<const uint8_t>(buffer, static_cast<size_t>(count)));
  if (Status s = memory_card_exchange(handle, frame); s != kOk) return s;

  uint8_t protection[kFourByteMemory] = {};
  if (prd_4442(handle, kFourByteMemory, protection) != kOk) return kReadFailed;
  for (int b = offset; b < offset + count; ++b) {
    if (!is_protected(protection, b)) return kReadBackDiffers;
  }
  uint8_t back[32] = {};
  if (srd_4442(handle, offset, count, back) != kOk) return kReadFailed;
  return std::memcmp(back, buffer, static_cast<size_t>(count)) == 0 ? kOk : kReadBackDiffers;
}

CORVIL_API int16_t CORVIL_CALL csc_4442(int32_t handle, int16_t count, const unsigned char* code) {
  if (!reader_open()) return kNoReader;
  if (count != kCodeSize) return kBadLength;
  return send_code(handle, kVerifyCode, code);
}

CORVIL_API int16_t CORVIL_CALL wsc_4442(int32_t handle, int16_t count, const unsigned char* code) {
  if (!reader_open()) return kNoReader;
  if (count != kCodeSize) return kBadLength;
  return send_code(handle, kWriteCode, code);
}

CORVIL_API int16_t CORVIL_CALL rsc_4442(int32_t handle, int16_t count, unsigned char* code) {
  if (!reader_open()) return kNoReader;
  if (count != kCodeSize) return kBadLength;
  uint8_t security[kFourByteMemory] = {};
  if (Status s = read_four(handle, kReadSecurity, security); s != kOk) return s;
  std::memcpy(code, security + 1, kCodeSize);
  return kOk;
}

CORVIL_API int16_t CORVIL_CALL rsct_4442(int32_t handle, int16_t* attempts) {
  if (!reader_open()) return kNoReader;
  *attempts = 0;
  uint8_t security[kFourByteMemory] = {};
  if (Status s = read_four(handle, kReadErrorCounter, security); s != kOk) return s;
  *attempts = static_cast<int16_t>(std::popcount(security[0]));
  return kOk;
}

CORVIL_API int16_t CORVIL_CALL chk_4442(int32_t handle) {
  if (!reader_open()) return kNoReader;
  uint8_t id[2] = {};
  if (Status s = srd_4442(handle, kIdOffset, 2, id); s != kOk) return s;
  if (extra_code_matches(kCodeSlot4442, 2, id)) return kOk;
  return is_builtin_4442_id(id) ? kOk : kWrongCard;
}

CORVIL_API int16_t CORVIL_CALL chk_2042(int32_t handle) {
  if (!reader_open()) return kNoReader;
  uint8_t head[8] = {};
  if (Status s = srd_4442(handle, 0, 8, head); s != kOk) return s;
  static constexpr uint8_t kStart[4] = {0xA2, 0x13, 0x10, 0x91};
  const bool matches = std::memcmp(head, kStart, 4) == 0 && head[6] == 0x82 && head[7] == 0x15;
  return matches ? kOk : kWrongCard;
}

// Second names: the same entry points.
#define CORVIL_SAME_AS(target) __attribute__((alias(#target)))
CORVIL_API int16_t CORVIL_CALL srd_4432(int32_t, int16_t, int16_t, unsigned char*)
    CORVIL_SAME_AS(srd_4442);
CORVIL_API int16_t CORVIL_CALL srd_2042(int32_t, int16_t, int16_t, unsigned char*)
    CORVIL_SAME_AS(srd_4442);
CORVIL_API int16_t CORVIL_CALL swr_4432(int32_t, int16_t, int16_t, const unsigned char*)
    CORVIL_SAME_AS(swr_4442);
CORVIL_API int16_t CORVIL_CALL swr_2042(int32_t, int16_t, int16_t, const unsigned char*)
    CORVIL_SAME_AS(swr_4442);
CORVIL_API int16_t CORVIL_CALL pwr_4432(int32_t, int16_t, int16_t, const unsigned char*)
    CORVIL_SAME_AS(pwr_4442);
CORVIL_API int16_t CORVIL_CALL pwr_2042(int32_t, int16_t, int16_t, const unsigned char*)
    CORVIL_SAME_AS(pwr_4442);
CORVIL_API int16_t CORVIL_CALL prd_4432(int32_t, int16_t, unsigned char*) CORVIL_SAME_AS(prd_4442);
CORVIL_API int16_t CORVIL_CALL prd_2042(int32_t, int16_t, unsigned char*) CORVIL_SAME_AS(prd_4442);
CORVIL_API int16_t CORVIL_CALL csc_2042(int32_t, int16_t, const unsigned char*)
    CORVIL_SAME_AS(csc_4442);
CORVIL_API int16_t CORVIL_CALL wsc_2042(int32_t, int16_t, const unsigned char*)
    CORVIL_SAME_AS(wsc_4442);
CORVIL_API int16_t CORVIL_CALL rsc_2042(int32_t, int16_t, unsigned char*) CORVIL_SAME_AS(rsc_4442);
CORVIL_API int16_t CORVIL_CALL rsct_2042(int32_t, int16_t*) CORVIL_SAME_AS(rsct_4442);
CORVIL_API int16_t CORVIL_CALL chk_4432(int32_t) CORVIL_SAME_AS(chk_4442);

}  // extern "C"
