// The 1604, 1604B and 1604C cards: a variant's exports generated from its
// rows (card_1604.h). The fuse and personalisation of the 1604B and 1604C
// are one entry point each: the same bytes on the wire.
#include "card_1604.h"

#include "corvil.h"
#include "export_shapes.h"

using namespace corvil;

#define CORVIL_1604_EXPORTS(suffix, rows)                                                      \
  CORVIL_ZONED_TRANSFER_EXPORT(srd_##suffix, unsigned char*, zoned_read_export, rows::kMemory) \
  CORVIL_ZONED_TRANSFER_EXPORT(swr_##suffix, const unsigned char*, zoned_write_export,         \
                               rows::kMemory)                                                  \
  CORVIL_ZONED_ERASE_EXPORT(ser_##suffix, rows::kMemory)                                       \
  CORVIL_INDEXED_CODE_EXPORTS(csc_##suffix, wsc_##suffix, rsc_##suffix, rsct_##suffix,         \
                              rows::kCodes)                                                    \
  CORVIL_INDEXED_CODE_EXPORTS(cesc_##suffix, wesc_##suffix, resc_##suffix, resct_##suffix,     \
                              rows::kEraseCodes)                                               \
  CORVIL_ZONED_FLAG_EXPORTS(clrpr_##suffix, clrrd_##suffix, rows::kFlags)                      \
  CORVIL_CHECK_EXPORT(chk_##suffix, rows::kIdentity)

extern "C" {

CORVIL_1604_EXPORTS(1604, card1604::plain)
CORVIL_1604_EXPORTS(1604b, card1604::b)
CORVIL_1604_EXPORTS(1604c, card1604::c)

CORVIL_FUSE_EXPORT(fakefus_1604, card1604::plain::kFuseCommand)
CORVIL_COMMAND_EXPORT(psnl_1604, card1604::plain::kPersonaliseCommand)
CORVIL_FUSE_EXPORT(fakefus_1604b, card1604::b::kFuseCommand)
CORVIL_COMMAND_EXPORT(psnl_1604b, card1604::b::kPersonaliseCommand)
CORVIL_API int16_t CORVIL_CALL fakefus_1604c(int32_t, int16_t) CORVIL_SAME_AS(fakefus_1604b);
CORVIL_API int16_t CORVIL_CALL psnl_1604c(int32_t) CORVIL_SAME_AS(psnl_1604b);

}  // extern "C"
