#include "gateway_reply.h"

#include <algorithm>

#include "gateway_request.h"
#include "lzo_codec.h"
#include "text_rules.h"

namespace parleto {

int walk_gateway_reply(std::string_view content,
                       const std::function<void(const ReceivedMessage&)>& deliver) {
  if (content.substr(0, kGatewayMarker.size()) != kGatewayMarker) return kGatewayExchangeDone;
  const Bytes decoded = hex_decode(std::string(content.substr(kGatewayMarker.size())));
  const size_t size = decoded.size();
  size_t at = 0;
  while (at < size) {
    if (size - at < kHeaderSize) break;
    ReceivedMessage message;
    std::copy_n(decoded.begin() + static_cast<ptrdiff_t>(at), kHeaderSize,
                message.header_bytes.begin());
    message.header = decode_header(message.header_bytes.data());
    at += kHeaderSize;
    const uint64_t wire_length = message.header.wire_body_length();
    if (wire_length > size - at) break;
    const uint8_t* wire_body = decoded.data() + at;
    if (message.header.compressed) {
      // A body beyond what any link accepts is not given the buffer it asks
      // for: it counts as one that does not decompress.
      if (message.header.body_length > kMaxReceivedBodySize) return kGatewayRecordBroken;
      auto body = decompress_body(wire_body, wire_length, message.header.body_length);
      if (!body) return kGatewayRecordBroken;
      message.body = std::move(*body);
    } else {
      message.body.assign(wire_body, wire_body + wire_length);
    }
    deliver(message);
    at += wire_length;
  }
  return kGatewayExchangeDone;
}

}  // namespace parleto
