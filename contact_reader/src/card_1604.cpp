// Placeholder definitions while the card rows are built.
#include "corvil.h"
#include "export_shapes.h"
#include "status_codes.h"

using namespace corvil;

extern "C" {

CORVIL_API int16_t CORVIL_CALL srd_1604(int32_t, int16_t, int16_t, int16_t, unsigned char*) { return kBadLength; }
CORVIL_API int16_t CORVIL_CALL swr_1604(int32_t, int16_t, int16_t, int16_t, const unsigned char*) { return kBadLength; }
CORVIL_API int16_t CORVIL_CALL ser_1604(int32_t, int16_t, int16_t, int16_t) { return kBadLength; }
CORVIL_API int16_t CORVIL_CALL csc_1604(int32_t, int16_t, int16_t, const unsigned char*) { return kBadLength; }
CORVIL_API int16_t CORVIL_CALL cesc_1604(int32_t, int16_t, int16_t, const unsigned char*) { return kBadLength; }
CORVIL_API int16_t CORVIL_CALL rsc_1604(int32_t, int16_t, int16_t, unsigned char*) { return kBadLength; }
CORVIL_API int16_t CORVIL_CALL wsc_1604(int32_t, int16_t, int16_t, const unsigned char*) { return kBadLength; }
CORVIL_API int16_t CORVIL_CALL resc_1604(int32_t, int16_t, int16_t, unsigned char*) { return kBadLength; }
CORVIL_API int16_t CORVIL_CALL wesc_1604(int32_t, int16_t, int16_t, const unsigned char*) { return kBadLength; }
CORVIL_API int16_t CORVIL_CALL rsct_1604(int32_t, int16_t, int16_t*) { return kBadLength; }
CORVIL_API int16_t CORVIL_CALL resct_1604(int32_t, int16_t, int16_t*) { return kBadLength; }
CORVIL_API int16_t CORVIL_CALL clrpr_1604(int32_t, int16_t) { return kBadLength; }
CORVIL_API int16_t CORVIL_CALL clrrd_1604(int32_t, int16_t) { return kBadLength; }
CORVIL_API int16_t CORVIL_CALL fakefus_1604(int32_t, int16_t) { return kBadLength; }
CORVIL_API int16_t CORVIL_CALL psnl_1604(int32_t) { return kBadLength; }
CORVIL_API int16_t CORVIL_CALL chk_1604(int32_t) { return kBadLength; }
CORVIL_API int16_t CORVIL_CALL srd_1604b(int32_t, int16_t, int16_t, int16_t, unsigned char*) { return kBadLength; }
CORVIL_API int16_t CORVIL_CALL swr_1604b(int32_t, int16_t, int16_t, int16_t, const unsigned char*) { return kBadLength; }
CORVIL_API int16_t CORVIL_CALL ser_1604b(int32_t, int16_t, int16_t, int16_t) { return kBadLength; }
CORVIL_API int16_t CORVIL_CALL csc_1604b(int32_t, int16_t, int16_t, const unsigned char*) { return kBadLength; }
CORVIL_API int16_t CORVIL_CALL cesc_1604b(int32_t, int16_t, int16_t, const unsigned char*) { return kBadLength; }
CORVIL_API int16_t CORVIL_CALL rsc_1604b(int32_t, int16_t, int16_t, unsigned char*) { return kBadLength; }
CORVIL_API int16_t CORVIL_CALL wsc_1604b(int32_t, int16_t, int16_t, const unsigned char*) { return kBadLength; }
CORVIL_API int16_t CORVIL_CALL resc_1604b(int32_t, int16_t, int16_t, unsigned char*) { return kBadLength; }
CORVIL_API int16_t CORVIL_CALL wesc_1604b(int32_t, int16_t, int16_t, const unsigned char*) { return kBadLength; }
CORVIL_API int16_t CORVIL_CALL rsct_1604b(int32_t, int16_t, int16_t*) { return kBadLength; }
CORVIL_API int16_t CORVIL_CALL resct_1604b(int32_t, int16_t, int16_t*) { return kBadLength; }
CORVIL_API int16_t CORVIL_CALL clrpr_1604b(int32_t, int16_t) { return kBadLength; }
CORVIL_API int16_t CORVIL_CALL clrrd_1604b(int32_t, int16_t) { return kBadLength; }
CORVIL_API int16_t CORVIL_CALL fakefus_1604b(int32_t, int16_t) { return kBadLength; }
CORVIL_API int16_t CORVIL_CALL psnl_1604b(int32_t) { return kBadLength; }
CORVIL_API int16_t CORVIL_CALL chk_1604b(int32_t) { return kBadLength; }
CORVIL_API int16_t CORVIL_CALL srd_1604c(int32_t, int16_t, int16_t, int16_t, unsigned char*) { return kBadLength; }
CORVIL_API int16_t CORVIL_CALL swr_1604c(int32_t, int16_t, int16_t, int16_t, const unsigned char*) { return kBadLength; }
CORVIL_API int16_t CORVIL_CALL ser_1604c(int32_t, int16_t, int16_t, int16_t) { return kBadLength; }
CORVIL_API int16_t CORVIL_CALL csc_1604c(int32_t, int16_t, int16_t, const unsigned char*) { return kBadLength; }
CORVIL_API int16_t CORVIL_CALL cesc_1604c(int32_t, int16_t, int16_t, const unsigned char*) { return kBadLength; }
CORVIL_API int16_t CORVIL_CALL rsc_1604c(int32_t, int16_t, int16_t, unsigned char*) { return kBadLength; }
CORVIL_API int16_t CORVIL_CALL wsc_1604c(int32_t, int16_t, int16_t, const unsigned char*) { return kBadLength; }
CORVIL_API int16_t CORVIL_CALL resc_1604c(int32_t, int16_t, int16_t, unsigned char*) { return kBadLength; }
CORVIL_API int16_t CORVIL_CALL wesc_1604c(int32_t, int16_t, int16_t, const unsigned char*) { return kBadLength; }
CORVIL_API int16_t CORVIL_CALL rsct_1604c(int32_t, int16_t, int16_t*) { return kBadLength; }
CORVIL_API int16_t CORVIL_CALL resct_1604c(int32_t, int16_t, int16_t*) { return kBadLength; }
CORVIL_API int16_t CORVIL_CALL clrpr_1604c(int32_t, int16_t) { return kBadLength; }
CORVIL_API int16_t CORVIL_CALL clrrd_1604c(int32_t, int16_t) { return kBadLength; }
CORVIL_API int16_t CORVIL_CALL fakefus_1604c(int32_t, int16_t) CORVIL_SAME_AS(fakefus_1604b);
CORVIL_API int16_t CORVIL_CALL psnl_1604c(int32_t) CORVIL_SAME_AS(psnl_1604b);
CORVIL_API int16_t CORVIL_CALL chk_1604c(int32_t) { return kBadLength; }

}  // extern "C"
