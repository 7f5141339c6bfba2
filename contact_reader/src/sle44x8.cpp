// SLE4418 cards (1024 bytes, each byte write-protectable on its own) and
// SLE4428 cards (the same with a 2-byte security code in their last two
// bytes and an error counter). Both families are the rows of the card
// catalogue; the exports of a family are generated from its row.
#include "card_catalogue.h"
#include "corvil.h"
#include "export_shapes.h"

using namespace corvil;

// srd_ plain reads, swr_ plain writes, rdwpb_ reads with two bytes per card
// byte (data, then its protection bit), wrwpb_ writes that protect, pwr_
// protects the bytes that match (compare).
#define CORVIL_SLE44X8_EXPORTS(suffix, card)                                                  \
  CORVIL_TRANSFER_EXPORT(srd_##suffix, unsigned char*, read_export, card.main)                \
  CORVIL_TRANSFER_EXPORT(swr_##suffix, const unsigned char*, write_export, card.main)         \
  CORVIL_TRANSFER_EXPORT(rdwpb_##suffix, unsigned char*, read_export, card.protection)        \
  CORVIL_TRANSFER_EXPORT(wrwpb_##suffix, const unsigned char*, write_export, card.protection) \
  CORVIL_TRANSFER_EXPORT(pwr_##suffix, const unsigned char*, compare_export, card.protection)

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
