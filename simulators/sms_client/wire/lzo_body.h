// LZO1X compression of message bodies, through liblzo2.
#pragma once

#include <cstdint>
#include <optional>

#include "wire/byte_fields.h"

namespace sms_sim::wire {

// LZO1X-1; an empty body becomes the end-of-stream marker 11 00 00.
Bytes compress_body(const Bytes& body);

// The body a compressed wire body stands for, or nothing when it does not
// decompress, or decompresses to any length other than the header's body
// length (a client that announces one length and sends another is broken).
std::optional<Bytes> decompress_body(const Bytes& wire_body, uint32_t body_length);

}  // namespace sms_sim::wire
