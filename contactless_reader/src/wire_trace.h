// The trace line of a command frame that carries secrets (key bytes): the
// FERRUND_DEBUG trace must help a field engineer without handing out keys.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ferrund {

// ">> 02 ..." as the line carries the command body, except that the body
// bytes [secret_from, secret_from + secret_count) and the `check_bytes`
// check bytes at the end (computed over the secret, so a clue to it) each
// show as "**", unstuffed, so not even a doubled 0x10 tells a key byte.
std::string masked_trace(const std::vector<uint8_t>& body, size_t check_bytes, size_t secret_from,
                         size_t secret_count);

}  // namespace ferrund
