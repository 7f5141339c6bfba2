// Byte <-> hexadecimal text conversions shared by the card libraries.
// Pure functions on caller buffers; safe from any thread.
#pragma once

#include <cstddef>
#include <cstdint>

namespace hex {

// The value of one hexadecimal digit ('0'-'9', 'A'-'F', 'a'-'f'), or -1.
int digit_value(char c);

// Writes 2 * n upper-case digits for `n` bytes, high nibble first. Writes no
// terminating zero.
void encode_upper(const uint8_t* bytes, size_t n, char* out);

// Converts the two digits `high`, `low` into `out`. False (and `out`
// unchanged) when either is not a hexadecimal digit.
bool decode_pair(char high, char low, uint8_t& out);

}  // namespace hex
