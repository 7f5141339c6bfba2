// Messages as the simulator receives and sends them.
#pragma once

#include <cstdint>
#include <utility>

#include "wire/byte_fields.h"
#include "wire/header.h"

namespace sms_sim {

using MessageHeader = wire::Header;
using HeaderBytes = wire::HeaderBytes;

// One message as received from a client.
struct Received {
  int connection = 0;     // 1 for the first accepted connection, 2 for the next...
  uint64_t sequence = 0;  // 1 for the first message received, 2 for the next...
  HeaderBytes header_bytes{};
  MessageHeader header;
  Bytes wire_body;      // as on the wire
  Bytes body;           // decompressed (or the wire body when not compressed)
  bool decoded = true;  // false when the body did not decompress to its announced length
};

// One message to send to a client.
struct Outgoing {
  Outgoing() = default;
  Outgoing(uint8_t command_code, Bytes message_body, bool compressed = true)
      : command(command_code), body(std::move(message_body)), compress(compressed) {}
  // Bytes sent exactly as given (a crafted or corrupt message).
  static Outgoing bytes(Bytes raw_bytes) {
    Outgoing out;
    out.raw = std::move(raw_bytes);
    return out;
  }

  uint8_t command = 0;
  Bytes body;
  bool compress = true;
  Bytes raw;  // when not empty, sent instead of a message built from the fields
};

// A message as it goes on the wire: header (with the login id given) and
// body, LZO1X-compressed when asked.
Bytes encode_message(const Outgoing& message, uint32_t login_id);

}  // namespace sms_sim
