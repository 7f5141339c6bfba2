// Export of the result texts.
#include "quillon.h"
#include "result_codes.h"

extern "C" const char* QUILLON_CALL quillon_strerror(int result) {
  return quillon::result_text(result);
}
