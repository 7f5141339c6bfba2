// SLE4442 cards (256 bytes of main memory, 32 bytes of one-time write
// protection, a 3-byte security code with an error counter) and SLE4432
// cards (the same without a code). The _4432 and _2042 names are the same
// entry points.
#include <cstring>

#include "card_catalogue.h"
#include "corvil.h"
#include "export_shapes.h"
#include "reader_open.h"

namespace corvil {
namespace {

using namespace sle4442;

// Four bytes hold 32 bits, one for each main memory byte from 0 to 31. prd_4442 takes exactly this
// count and has no partial read.
constexpr int16_t kProtectionBytes = 4;

// Byte b of main memory is protected when bit (7 - b mod 8) of protection
// byte b / 8 is 0.
bool is_protected(const uint8_t* protection, int byte) {
  // The shift binds tighter than the mask, so the wanted bit moves to position 0 before the test.
  // Byte 10 looks at protection[1] shifted right by 5, which is mask 0x20.
  return (protection[byte / 8] >> (7 - byte % 8) & 1) == 0;
}

}  // namespace
}  // namespace corvil

using namespace corvil;

extern "C" {

CORVIL_TRANSFER_EXPORT(srd_4442, unsigned char*, read_export, kMain)
CORVIL_TRANSFER_EXPORT(swr_4442, const unsigned char*, write_export, kMain)

CORVIL_API int16_t CORVIL_CALL prd_4442(int32_t handle, int16_t count, unsigned char* protection) {
  if (!reader_open()) return kNoReader;
  if (count != kProtectionBytes) return kBadLength;
  return memory_card_exchange(
      handle, kProtection, receive_for(kProtection, kProtection.read_command),
      memory_card_frame(kProtection, kProtection.read_command, 0, {0x00, kProtectionBytes}),
      protection, kProtectionBytes);
}

// Success means more than an accepted write: the protection bits and then the data are read back.
// An error from those later steps does not mean the card is unchanged, because the protecting
// write has already gone out and cannot be undone.
CORVIL_API int16_t CORVIL_CALL pwr_4442(int32_t handle, int16_t offset, int16_t count,
                                        const unsigned char* buffer) {
  if (!reader_open()) return kNoReader;
  // The loop and the 32-byte read-back buffer below rely on this check for their range, so it has
  // to stay ahead of them.
  if (Status s = check_bounds(kProtection.write, offset, count); s != kOk) return s;
  if (Status s = write_area(handle, kProtection, offset, count, buffer); s != kOk) return s;

  // A zero bit means protected, so this cleared buffer would pass for a fully protected card. The
  // result of the read must therefore be tested before any bit is used.
  uint8_t protection[kProtectionBytes] = {};
  if (prd_4442(handle, kProtectionBytes, protection) != kOk) return kReadFailed;
  // With offset 6 and count 4 this tests bits 1 and 0 of protection[0], then bits 7 and 6 of
  // protection[1].
  for (int b = offset; b < offset + count; ++b) {
    if (!is_protected(protection, b)) return kReadBackDiffers;
  }
  uint8_t back[32] = {};
  if (srd_4442(handle, offset, count, back) != kOk) return kReadFailed;
  // The bits show that a byte is locked but not which value it holds, hence the comparison.
  // kReadBackDiffers has the same value as kWriteFailed, so callers cannot tell the two apart.
  return std::memcmp(back, buffer, static_cast<size_t>(count)) == 0 ? kOk : kReadBackDiffers;
}

CORVIL_API int16_t CORVIL_CALL csc_4442(int32_t handle, int16_t count, const unsigned char* code) {
  return present_code(handle, kCode, count, code);
}

CORVIL_API int16_t CORVIL_CALL wsc_4442(int32_t handle, int16_t count, const unsigned char* code) {
  return write_code(handle, kCode, count, code);
}

CORVIL_API int16_t CORVIL_CALL rsc_4442(int32_t handle, int16_t count, unsigned char* code) {
  return read_code(handle, kCode, count, code);
}

CORVIL_API int16_t CORVIL_CALL rsct_4442(int32_t handle, int16_t* attempts) {
  return read_error_counter(handle, kCode, attempts);
}

CORVIL_API int16_t CORVIL_CALL chk_4442(int32_t handle) {
  return check_identity(handle, kIdentity);
}

// This has its own body because it passes a different identity from chk_4442. Making it an alias
// would change what the card is compared with.
CORVIL_API int16_t CORVIL_CALL chk_2042(int32_t handle) {
  return check_identity(handle, kIdentity2042);
}

// Second names: the same entry points.
CORVIL_API int16_t CORVIL_CALL srd_4432(int32_t, int16_t, int16_t, unsigned char*)
    CORVIL_SAME_AS(srd_4442);
// An alias attribute needs its target defined in the same translation unit and takes the symbol
// name as the linker sees it, which is why these lines sit inside the extern "C" block.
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
// The security code and error counter functions get only a _2042 name, as SLE4432 cards have no
// code.
CORVIL_API int16_t CORVIL_CALL csc_2042(int32_t, int16_t, const unsigned char*)
    CORVIL_SAME_AS(csc_4442);
CORVIL_API int16_t CORVIL_CALL wsc_2042(int32_t, int16_t, const unsigned char*)
    CORVIL_SAME_AS(wsc_4442);
CORVIL_API int16_t CORVIL_CALL rsc_2042(int32_t, int16_t, unsigned char*) CORVIL_SAME_AS(rsc_4442);
CORVIL_API int16_t CORVIL_CALL rsct_2042(int32_t, int16_t*) CORVIL_SAME_AS(rsct_4442);
CORVIL_API int16_t CORVIL_CALL chk_4432(int32_t) CORVIL_SAME_AS(chk_4442);

}  // extern "C"
