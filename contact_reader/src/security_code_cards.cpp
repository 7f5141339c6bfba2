// Placeholder definitions while the card rows are built.
#include "corvil.h"
#include "export_shapes.h"
#include "status_codes.h"

using namespace corvil;

extern "C" {

CORVIL_API int16_t CORVIL_CALL srd_4404(int32_t, int16_t, int16_t, unsigned char*) { return kBadLength; }
CORVIL_API int16_t CORVIL_CALL swr_4404(int32_t, int16_t, int16_t, const unsigned char*) { return kBadLength; }
CORVIL_API int16_t CORVIL_CALL ser_4404(int32_t, int16_t, int16_t) { return kBadLength; }
CORVIL_API int16_t CORVIL_CALL csc_4404(int32_t, int16_t, const unsigned char*) { return kBadLength; }
CORVIL_API int16_t CORVIL_CALL cesc_4404(int32_t, int16_t, const unsigned char*) { return kBadLength; }
CORVIL_API int16_t CORVIL_CALL wsc_4404(int32_t, int16_t, const unsigned char*) { return kBadLength; }
CORVIL_API int16_t CORVIL_CALL wesc_4404(int32_t, int16_t, const unsigned char*) { return kBadLength; }
CORVIL_API int16_t CORVIL_CALL rsc_4404(int32_t, int16_t, unsigned char*) { return kBadLength; }
CORVIL_API int16_t CORVIL_CALL resc_4404(int32_t, int16_t, unsigned char*) { return kBadLength; }
CORVIL_API int16_t CORVIL_CALL rsct_4404(int32_t, int16_t*) { return kBadLength; }
CORVIL_API int16_t CORVIL_CALL resct_4404(int32_t, int16_t*) { return kBadLength; }
CORVIL_API int16_t CORVIL_CALL clrpr_4404(int32_t) { return kBadLength; }
CORVIL_API int16_t CORVIL_CALL clrrd_4404(int32_t) { return kBadLength; }
CORVIL_API int16_t CORVIL_CALL fakefus_4404(int32_t, int16_t) { return kBadLength; }
CORVIL_API int16_t CORVIL_CALL psnl_4404(int32_t) { return kBadLength; }
CORVIL_API int16_t CORVIL_CALL chk_4404(int32_t) { return kBadLength; }
CORVIL_API int16_t CORVIL_CALL srd_4406(int32_t, int16_t, int16_t, unsigned char*) { return kBadLength; }
CORVIL_API int16_t CORVIL_CALL swr_4406(int32_t, int16_t, int16_t, const unsigned char*) { return kBadLength; }
CORVIL_API int16_t CORVIL_CALL eswc_4406(int32_t, int16_t) { return kBadLength; }
CORVIL_API int16_t CORVIL_CALL csc_4406(int32_t, int16_t, const unsigned char*) { return kBadLength; }
CORVIL_API int16_t CORVIL_CALL wsc_4406(int32_t, int16_t, const unsigned char*) { return kBadLength; }
CORVIL_API int16_t CORVIL_CALL rsc_4406(int32_t, int16_t, unsigned char*) { return kBadLength; }
CORVIL_API int16_t CORVIL_CALL rsct_4406(int32_t, int16_t*) { return kBadLength; }
CORVIL_API int16_t CORVIL_CALL psnl_4406(int32_t) { return kBadLength; }
CORVIL_API int16_t CORVIL_CALL chk_4406(int32_t) { return kBadLength; }
CORVIL_API int16_t CORVIL_CALL srd_101(int32_t, int16_t, int16_t, unsigned char*) { return kBadLength; }
CORVIL_API int16_t CORVIL_CALL swr_101(int32_t, int16_t, int16_t, const unsigned char*) { return kBadLength; }
CORVIL_API int16_t CORVIL_CALL ser_101(int32_t, int16_t, int16_t) { return kBadLength; }
CORVIL_API int16_t CORVIL_CALL csc_101(int32_t, int16_t, const unsigned char*) { return kBadLength; }
CORVIL_API int16_t CORVIL_CALL wsc_101(int32_t, int16_t, const unsigned char*) { return kBadLength; }
CORVIL_API int16_t CORVIL_CALL rsc_101(int32_t, int16_t, unsigned char*) { return kBadLength; }
CORVIL_API int16_t CORVIL_CALL cesc_101(int32_t, int16_t, const unsigned char*) { return kBadLength; }
CORVIL_API int16_t CORVIL_CALL wesc_101(int32_t, int16_t, const unsigned char*) { return kBadLength; }
CORVIL_API int16_t CORVIL_CALL resc_101(int32_t, int16_t, unsigned char*) { return kBadLength; }
CORVIL_API int16_t CORVIL_CALL rsct_101(int32_t, int16_t*) { return kBadLength; }
CORVIL_API int16_t CORVIL_CALL resct_101(int32_t, int16_t*) { return kBadLength; }
CORVIL_API int16_t CORVIL_CALL clrpr_101(int32_t) { return kBadLength; }
CORVIL_API int16_t CORVIL_CALL clrrd_101(int32_t) { return kBadLength; }
CORVIL_API int16_t CORVIL_CALL fakefus_101(int32_t, int16_t) { return kBadLength; }
CORVIL_API int16_t CORVIL_CALL psnl_101(int32_t) { return kBadLength; }
CORVIL_API int16_t CORVIL_CALL chk_101(int32_t) { return kBadLength; }

}  // extern "C"
