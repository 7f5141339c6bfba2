// What the card exports share beyond the link.
#pragma once

#include <cstdint>

#include "ferrund.h"
#include "wire_trace.h"

namespace ferrund {

// A value command (increment 0x48, decrement 0x49, decrement with transfer
// 0x57): block, then the amount little-endian.
StatusCode value_command(ReaderHandle handle, uint8_t command, uint8_t block, uint32_t amount);

// Writes a block (command 0x47) with the data bytes `secret` hidden from the
// trace (rf_write hides the keys of blocks that are trailers).
StatusCode write_block(ReaderHandle handle, uint8_t block, const unsigned char* data,
                       const SecretBytes& secret);

}  // namespace ferrund
