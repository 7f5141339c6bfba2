// Body compression: LZO1X-1 for every body the library sends, bounded LZO1X
// decompression for every compressed body it receives.
#pragma once

#include <optional>

#include "byte_order.h"

namespace parleto {

// LZO1X-1 compression of `body`. Returns nothing when compression fails or
// yields no bytes (the message is then not sent). An empty body compresses
// to the three-byte end-of-stream marker 11 00 00.
std::optional<Bytes> compress_body(const uint8_t* body, size_t length);

// Extra room the receiver gives a decompressed body beyond the length the
// header announces.
constexpr size_t kDecompressSlack = 512;

// Decompresses `compressed` into a buffer of `body_length` + 512 bytes with
// the decompressor's bounds checks on input and output. Returns the
// decompressed bytes (their count is what the stream produced), or nothing
// when the stream is corrupt or would overrun the buffer.
std::optional<Bytes> decompress_body(const uint8_t* compressed, size_t compressed_length,
                                     uint32_t body_length);

}  // namespace parleto
