// The 93C46A, 93C46, 93C57 and 93C66 exports, one line each over their
// catalogue rows (three_wire_cards.h). Nothing is repeated: a reply status s
// gives -s at once.
#include "three_wire_cards.h"

#include "corvil.h"
#include "export_shapes.h"

using namespace corvil;

#define CORVIL_THREE_WIRE_EXPORTS(suffix, area, erase, check)                    \
  CORVIL_TRANSFER_EXPORT(srd_##suffix, unsigned char*, read_export, area)        \
  CORVIL_TRANSFER_EXPORT(swr_##suffix, const unsigned char*, write_export, area) \
  CORVIL_COMMAND_EXPORT(eral_##suffix, erase)                                    \
  CORVIL_API int16_t CORVIL_CALL chk_##suffix(int32_t handle) {                  \
    return check_size(handle, check);                                            \
  }

extern "C" {

CORVIL_THREE_WIRE_EXPORTS(93c46a, three_wire::k93c46a, three_wire::kErase46a, three_wire::kCheck46a)
CORVIL_THREE_WIRE_EXPORTS(93c46, three_wire::k93c46, three_wire::kErase46, three_wire::kCheck46)
CORVIL_THREE_WIRE_EXPORTS(93c57, three_wire::k93c57, three_wire::kErase57, three_wire::kCheck57)
CORVIL_THREE_WIRE_EXPORTS(93c66, three_wire::k93c66, three_wire::kErase66, three_wire::kCheck66)

}  // extern "C"
