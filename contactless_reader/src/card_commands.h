// What the card exports share beyond the link.
#pragma once

#include <cstdint>

#include "ferrund.h"

namespace ferrund {

// A value command (increment 0x48, decrement 0x49, decrement with transfer
// 0x57): block, then the amount little-endian.
StatusCode value_command(ReaderHandle handle, uint8_t command, uint8_t block, uint32_t amount);

}  // namespace ferrund
