/*
 * Wraps a single configuration byte in a memory write and hands back the exchange's result
 * unchanged.
 */
#include "reader_memory.h"

#include "command_codes.h"
#include "link.h"

namespace ferrund {

StatusCode write_memory_byte(ReaderHandle handle, uint16_t offset, uint8_t value) {
  const uint8_t data[4] = {offset_low(offset), offset_high(offset), 1, value};
  return exchange(handle, command::kMemoryWrite, sizeof data, data);
}

}  // namespace ferrund
