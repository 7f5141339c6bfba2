/*
 * Sorts library result codes into exit statuses with a single switch; a code without its own case
 * counts as a refusal, so a new kind of link failure needs a case here.
 */
#include "exit_status.h"

#include "quillon.h"

namespace quillon_tool {

ExitStatus status_of_link_result(int32_t code) {
  switch (code) {
    case QUILLON_OK:
      return kExitOk;
    case QUILLON_TIMEOUT:
    case QUILLON_NOT_WOKEN:
      return kExitUnreachable;
    case QUILLON_NAK:
    case QUILLON_BAD_FRAMES:
    case QUILLON_UNEXPECTED_REPLY:
    case QUILLON_TEXT_TOO_LONG:
    case QUILLON_NO_TRANSFER:
      return kExitLineFailure;
    case QUILLON_HOST_FILE_ERROR:
    case QUILLON_NO_FREE_NAME:
      return kExitHostFile;
    default:
      // 2, 48, 49, 53, 64, 65, 80: the terminal's result byte said no.
      return kExitRefused;
  }
}

}  // namespace quillon_tool
