// The library's process-wide link state: one copy for all readers, zero when
// the library is loaded, not reset by rf_init or rf_exit.
#pragma once

#include <cstdint>

namespace ferrund {

struct LinkState {
  // Byte 0 of the next command frame; one value per frame built.
  uint8_t sequence_byte = 0;
  // kCheckXor, kCheckCrc16 or kCheckCrc8; no other value is ever stored.
  uint8_t check_mode = 0;
  // Chooses the key-load code table of the card commands.
  uint8_t reader_kind = 0;
};

LinkState& link_state();

}  // namespace ferrund
