// The SLE4404, SLE4406 and 101 cards: each export one line over the rows
// of security_code_cards.h.
#include "security_code_cards.h"

#include "corvil.h"
#include "export_shapes.h"

using namespace corvil;

// The SLE4404 and the 101 offer the same exports, each over its own rows.
#define CORVIL_CODE_CARD_EXPORTS(suffix, rows)                                              \
  CORVIL_TRANSFER_EXPORT(srd_##suffix, unsigned char*, read_export, rows::kMemory)          \
  CORVIL_TRANSFER_EXPORT(swr_##suffix, const unsigned char*, write_export, rows::kMemory)   \
  CORVIL_ERASE_EXPORT(ser_##suffix, rows::kMemory)                                          \
  CORVIL_CODE_EXPORTS(csc_##suffix, wsc_##suffix, rsc_##suffix, rsct_##suffix, rows::kCode) \
  CORVIL_CODE_EXPORTS(cesc_##suffix, wesc_##suffix, resc_##suffix, resct_##suffix,          \
                      rows::kEraseCode)                                                     \
  CORVIL_FLAG_EXPORTS(clrpr_##suffix, clrrd_##suffix, rows::kFlags)                         \
  CORVIL_FUSE_EXPORT(fakefus_##suffix, rows::kFuse)                                         \
  CORVIL_COMMAND_EXPORT(psnl_##suffix, rows::kPersonalise)                                  \
  CORVIL_CHECK_EXPORT(chk_##suffix, rows::kIdentity)

extern "C" {

CORVIL_CODE_CARD_EXPORTS(4404, sle4404)
CORVIL_CODE_CARD_EXPORTS(101, card101)

// ---- SLE4406 ---------------------------------------------------------------
CORVIL_TRANSFER_EXPORT(srd_4406, unsigned char*, read_export, sle4406::kMemory)
CORVIL_TRANSFER_EXPORT(swr_4406, const unsigned char*, write_export, sle4406::kMemory)
CORVIL_CODE_EXPORTS(csc_4406, wsc_4406, rsc_4406, rsct_4406, sle4406::kCode)
CORVIL_CHECK_EXPORT(chk_4406, sle4406::kIdentity)

CORVIL_API int16_t CORVIL_CALL eswc_4406(int32_t handle, int16_t address) {
  return command_at(handle, sle4406::kMemory, sle4406::kAddressCommand,
                    sle4406::kAddressCommandBounds, address);
}
// Personalising the SLE4406 is clearing bit 7 of its flag byte.
CORVIL_API int16_t CORVIL_CALL psnl_4406(int32_t handle) {
  return clear_flag_bit(handle, sle4406::kFlags, 7);
}

}  // extern "C"

#undef CORVIL_CODE_CARD_EXPORTS
