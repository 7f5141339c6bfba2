// Cards with a two-wire serial EEPROM, AT24C01A (128 bytes) to AT24C64
// (8192 bytes): a read, a write and a type check each, generated from the
// rows of the card catalogue. The type checks find the size by address
// wrap-around and leave the probed bytes as they were.
#include "card_catalogue.h"
#include "corvil.h"
#include "export_shapes.h"

using namespace corvil;

#define CORVIL_AT24C_EXPORTS(suffix, area, check)                                \
  CORVIL_TRANSFER_EXPORT(srd_##suffix, unsigned char*, read_export, area)        \
  CORVIL_TRANSFER_EXPORT(swr_##suffix, const unsigned char*, write_export, area) \
  CORVIL_API int16_t CORVIL_CALL chk_##suffix(int32_t handle) {                  \
    return check_size(handle, check);                                            \
  }

extern "C" {

CORVIL_AT24C_EXPORTS(24c01a, at24c::k01a, at24c::kCheck01a)
CORVIL_AT24C_EXPORTS(24c02, at24c::k02, at24c::kCheck02)
CORVIL_AT24C_EXPORTS(24c04, at24c::k04, at24c::kCheck04)
CORVIL_AT24C_EXPORTS(24c08, at24c::k08, at24c::kCheck08)
CORVIL_AT24C_EXPORTS(24c16, at24c::k16, at24c::kCheck16)
CORVIL_AT24C_EXPORTS(24c32, at24c::k32, at24c::kCheck32)
CORVIL_AT24C_EXPORTS(24c64, at24c::k64, at24c::kCheck64)

}  // extern "C"
