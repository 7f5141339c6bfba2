// Placeholder definitions while the card rows are built.
#include "corvil.h"
#include "export_shapes.h"
#include "status_codes.h"

using namespace corvil;

extern "C" {

CORVIL_API int16_t CORVIL_CALL srd_102(int32_t, int16_t, int16_t, int16_t, unsigned char*) { return kBadLength; }
CORVIL_API int16_t CORVIL_CALL swr_102(int32_t, int16_t, int16_t, int16_t, const unsigned char*) { return kBadLength; }
CORVIL_API int16_t CORVIL_CALL ser_102(int32_t, int16_t, int16_t, int16_t) { return kBadLength; }
CORVIL_API int16_t CORVIL_CALL csc_102(int32_t, int16_t, const unsigned char*) { return kBadLength; }
CORVIL_API int16_t CORVIL_CALL wsc_102(int32_t, int16_t, const unsigned char*) { return kBadLength; }
CORVIL_API int16_t CORVIL_CALL rsc_102(int32_t, int16_t, unsigned char*) { return kBadLength; }
CORVIL_API int16_t CORVIL_CALL rsct_102(int32_t, int16_t*) { return kBadLength; }
CORVIL_API int16_t CORVIL_CALL cesc_102(int32_t, int16_t, int16_t, const unsigned char*) { return kBadLength; }
CORVIL_API int16_t CORVIL_CALL wesc_102(int32_t, int16_t, int16_t, const unsigned char*) { return kBadLength; }
CORVIL_API int16_t CORVIL_CALL resc_102(int32_t, int16_t, int16_t, unsigned char*) { return kBadLength; }
CORVIL_API int16_t CORVIL_CALL resct_102(int32_t, int16_t, int16_t*) { return kBadLength; }
CORVIL_API int16_t CORVIL_CALL clrpr_102(int32_t, int16_t) { return kBadLength; }
CORVIL_API int16_t CORVIL_CALL clrrd_102(int32_t, int16_t) { return kBadLength; }
CORVIL_API int16_t CORVIL_CALL fakefus_102(int32_t, int16_t) { return kBadLength; }
CORVIL_API int16_t CORVIL_CALL psnl_102(int32_t) { return kBadLength; }
CORVIL_API int16_t CORVIL_CALL chk_102(int32_t) { return kBadLength; }

}  // extern "C"
