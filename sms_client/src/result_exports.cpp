// parleto_strerror: the text of a result code.
#include "parleto.h"
#include "result_texts.h"

extern "C" {

PARLETO_API const char* PARLETO_CALL parleto_strerror(int result) {
  return parleto::result_text(result);
}

}  // extern "C"
