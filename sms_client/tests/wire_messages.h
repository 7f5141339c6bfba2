// Whole messages as they travel (28-byte header, then the body, compressed
// when asked), for the tests of the receive assembly and the gateway walk.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "body_layouts.h"
#include "lzo_codec.h"
#include "message_header.h"

namespace parleto::test_messages {

inline Bytes wire_message(uint8_t command, const Bytes& body, bool compress) {
  MessageHeader header;
  header.command = command;
  header.body_length = static_cast<uint32_t>(body.size());
  Bytes wire_body = body;
  if (compress) {
    wire_body = compress_body(body.data(), body.size()).value();
    header.compressed = true;
    header.compressed_length = static_cast<uint32_t>(wire_body.size());
  }
  HeaderBytes h = encode_header(header);
  // Sized first and copied into: GCC 12 takes an insert behind the header's
  // std::array for a read past its end (-Warray-bounds).
  Bytes out(h.size() + wire_body.size());
  std::copy(h.begin(), h.end(), out.begin());
  std::copy(wire_body.begin(), wire_body.end(), out.begin() + static_cast<ptrdiff_t>(h.size()));
  return out;
}

// A message whose compressed body is not an LZO1X stream.
inline Bytes corrupt_message(uint8_t command) {
  MessageHeader header{command, true, 0, 100, 6};
  HeaderBytes h = encode_header(header);
  Bytes out(h.begin(), h.end());
  out.resize(out.size() + 6, 0xFF);
  return out;
}

}  // namespace parleto::test_messages
