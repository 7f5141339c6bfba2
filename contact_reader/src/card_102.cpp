// The 102 card: transfers by zone and offset, the zone-0 security code, the
// erase keys of zones 1 and 2; each export one line over the rows of
// security_code_cards.h.
#include "corvil.h"
#include "export_shapes.h"
#include "security_code_cards.h"

using namespace corvil;

extern "C" {

CORVIL_ZONED_TRANSFER_EXPORT(srd_102, unsigned char*, zoned_read_export, card102::kMemory)
CORVIL_ZONED_TRANSFER_EXPORT(swr_102, const unsigned char*, zoned_write_export, card102::kMemory)
CORVIL_ZONED_ERASE_EXPORT(ser_102, card102::kMemory)
CORVIL_CODE_EXPORTS(csc_102, wsc_102, rsc_102, rsct_102, card102::kCode)
// The erase key of a zone: (handle, zone, length, key).
CORVIL_INDEXED_CODE_EXPORTS(cesc_102, wesc_102, resc_102, resct_102, card102::kKeySet)
CORVIL_ZONED_FLAG_EXPORTS(clrpr_102, clrrd_102, card102::kFlags)
CORVIL_FUSE_EXPORT(fakefus_102, card102::kFuse)
CORVIL_COMMAND_EXPORT(psnl_102, card102::kPersonalise)
CORVIL_CHECK_EXPORT(chk_102, card102::kIdentity)

}  // extern "C"
