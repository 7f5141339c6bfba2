// The SLE4404, SLE4406 and 101 cards: each export one line over the rows
// of security_code_cards.h.
#include "security_code_cards.h"

#include "corvil.h"
#include "export_shapes.h"

using namespace corvil;

extern "C" {

// ---- SLE4404 ---------------------------------------------------------------
CORVIL_TRANSFER_EXPORT(srd_4404, unsigned char*, read_export, sle4404::kMemory)
CORVIL_TRANSFER_EXPORT(swr_4404, const unsigned char*, write_export, sle4404::kMemory)
CORVIL_ERASE_EXPORT(ser_4404, sle4404::kMemory)
CORVIL_CODE_EXPORTS(csc_4404, wsc_4404, rsc_4404, rsct_4404, sle4404::kCode)
CORVIL_CODE_EXPORTS(cesc_4404, wesc_4404, resc_4404, resct_4404, sle4404::kEraseCode)
CORVIL_FLAG_EXPORTS(clrpr_4404, clrrd_4404, sle4404::kFlags)
CORVIL_FUSE_EXPORT(fakefus_4404, sle4404::kFuse)
CORVIL_COMMAND_EXPORT(psnl_4404, sle4404::kPersonalise)
CORVIL_CHECK_EXPORT(chk_4404, sle4404::kIdentity)

// ---- SLE4406 ---------------------------------------------------------------
CORVIL_TRANSFER_EXPORT(srd_4406, unsigned char*, read_export, sle4406::kMemory)
CORVIL_TRANSFER_EXPORT(swr_4406, const unsigned char*, write_export, sle4406::kMemory)

CORVIL_API int16_t CORVIL_CALL eswc_4406(int32_t handle, int16_t address) {
  return command_at(handle, sle4406::kMemory, sle4406::kAddressCommand,
                    sle4406::kAddressCommandBounds, address);
}

CORVIL_API int16_t CORVIL_CALL csc_4406(int32_t handle, int16_t count, const unsigned char* code) {
  return present_code(handle, sle4406::kCode, count, code);
}
CORVIL_API int16_t CORVIL_CALL wsc_4406(int32_t handle, int16_t count, const unsigned char* code) {
  return write_code(handle, sle4406::kCode, count, code);
}
CORVIL_API int16_t CORVIL_CALL rsc_4406(int32_t handle, int16_t count, unsigned char* code) {
  return read_code(handle, sle4406::kCode, count, code);
}
CORVIL_API int16_t CORVIL_CALL rsct_4406(int32_t handle, int16_t* attempts) {
  return read_error_counter(handle, sle4406::kCode, attempts);
}

// Personalising the SLE4406 is clearing bit 7 of its flag byte.
CORVIL_API int16_t CORVIL_CALL psnl_4406(int32_t handle) {
  return clear_flag_bit(handle, sle4406::kFlags, 7);
}
CORVIL_CHECK_EXPORT(chk_4406, sle4406::kIdentity)

// ---- 101 -------------------------------------------------------------------
CORVIL_TRANSFER_EXPORT(srd_101, unsigned char*, read_export, card101::kMemory)
CORVIL_TRANSFER_EXPORT(swr_101, const unsigned char*, write_export, card101::kMemory)
CORVIL_ERASE_EXPORT(ser_101, card101::kMemory)
CORVIL_CODE_EXPORTS(csc_101, wsc_101, rsc_101, rsct_101, card101::kCode)
CORVIL_CODE_EXPORTS(cesc_101, wesc_101, resc_101, resct_101, card101::kEraseCode)
CORVIL_FLAG_EXPORTS(clrpr_101, clrrd_101, card101::kFlags)
CORVIL_FUSE_EXPORT(fakefus_101, card101::kFuse)
CORVIL_COMMAND_EXPORT(psnl_101, card101::kPersonalise)
CORVIL_CHECK_EXPORT(chk_101, card101::kIdentity)

}  // extern "C"
