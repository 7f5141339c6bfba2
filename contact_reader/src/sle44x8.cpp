// SLE4418 cards (1024 bytes, each byte write-protectable on its own) and
// SLE4428 cards (the same with a 2-byte security code in their last two
// bytes and an error counter). Both families are the rows of the card
// catalogue; the exports of a family are generated from its row.
#include "card_catalogue.h"
#include "corvil.h"
#include "same_entry.h"

using namespace corvil;

// srd_ plain reads, swr_ plain writes, rdwpb_ reads with two bytes per card
// byte (data, then its protection bit), wrwpb_ writes that protect, pwr_
// protects the bytes that match (compare).
#define CORVIL_SLE44X8_EXPORTS(suffix, card)                                                   \
  CORVIL_API int16_t CORVIL_CALL srd_##suffix(int32_t handle, int16_t offset, int16_t count,   \
                                              unsigned char* buffer) {                         \
    return read_export(handle, card.main, offset, count, buffer);                              \
  }                                                                                            \
  CORVIL_API int16_t CORVIL_CALL swr_##suffix(int32_t handle, int16_t offset, int16_t count,   \
                                              const unsigned char* buffer) {                   \
    return write_export(handle, card.main, offset, count, buffer);                             \
  }                                                                                            \
  CORVIL_API int16_t CORVIL_CALL rdwpb_##suffix(int32_t handle, int16_t offset, int16_t count, \
                                                unsigned char* buffer) {                       \
    return read_export(handle, card.protection, offset, count, buffer);                        \
  }                                                                                            \
  CORVIL_API int16_t CORVIL_CALL wrwpb_##suffix(int32_t handle, int16_t offset, int16_t count, \
                                                const unsigned char* buffer) {                 \
    return write_export(handle, card.protection, offset, count, buffer);                       \
  }                                                                                            \
  CORVIL_API int16_t CORVIL_CALL pwr_##suffix(int32_t handle, int16_t offset, int16_t count,   \
                                              const unsigned char* buffer) {                   \
    return compare_export(handle, card.protection, offset, count, buffer);                     \
  }

extern "C" {

CORVIL_SLE44X8_EXPORTS(4418, sle4418::kCard)
CORVIL_SLE44X8_EXPORTS(4428, sle4428::kCard)

CORVIL_API int16_t CORVIL_CALL csc_4428(int32_t handle, int16_t count, const unsigned char* code) {
  return present_code(handle, sle4428::kCode, count, code);
}

CORVIL_API int16_t CORVIL_CALL wsc_4428(int32_t handle, int16_t count, const unsigned char* code) {
  return write_code(handle, sle4428::kCode, count, code);
}

CORVIL_API int16_t CORVIL_CALL rsc_4428(int32_t handle, int16_t count, unsigned char* code) {
  return read_code(handle, sle4428::kCode, count, code);
}

CORVIL_API int16_t CORVIL_CALL rsct_4428(int32_t handle, int16_t* attempts) {
  return read_error_counter(handle, sle4428::kCode, attempts);
}

CORVIL_API int16_t CORVIL_CALL chk_4428(int32_t handle) {
  return check_identity(handle, sle4428::kIdentity);
}

// An SLE4418 carries nothing that tells it apart: the check accepts every
// card, without a word to the reader (not even whether one is open).
CORVIL_API int16_t CORVIL_CALL chk_4418(int32_t) {
  return kOk;
}
CORVIL_API int16_t CORVIL_CALL auto_chk(int32_t) CORVIL_SAME_AS(chk_4418);

}  // extern "C"
