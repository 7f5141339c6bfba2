/*
 * Collects incoming bytes until a header and its whole body are there, then hands the message on;
 * an incomplete rest waits in pending_ for the next call.
 */
#include "message_stream.h"

#include <algorithm>

#include "wire/lzo_body.h"

namespace sms_sim {

bool MessageStream::feed(const uint8_t* data, size_t size, std::vector<Received>& out) {
  pending_.insert(pending_.end(), data, data + size);
  size_t used = 0;
  bool broken = false;
  while (pending_.size() - used >= wire::kHeaderSize) {
    Received message;
    std::copy_n(pending_.begin() + static_cast<ptrdiff_t>(used), wire::kHeaderSize,
                message.header_bytes.begin());
    message.header = wire::decode_header(message.header_bytes.data());
    uint32_t wire_length = message.header.wire_body_length();
    // Both lengths are checked before the body is awaited or decompressed. The bad header stays in
    // pending_, so later calls report the break again.
    if (wire_length > kLargestClientBody || message.header.body_length > kLargestClientBody) {
      broken = true;
      break;
    }
    if (pending_.size() - used < wire::kHeaderSize + wire_length) break;
    auto body_start = pending_.begin() + static_cast<ptrdiff_t>(used + wire::kHeaderSize);
    message.wire_body.assign(body_start, body_start + wire_length);
    used += wire::kHeaderSize + wire_length;
    if (message.header.compressed) {
      auto body = wire::decompress_body(message.wire_body, message.header.body_length);
      // A body that fails to decompress is still delivered, marked as not decoded, and the stream
      // goes on.
      message.decoded = body.has_value();
      if (body) message.body = std::move(*body);
    } else {
      message.body = message.wire_body;
    }
    out.push_back(std::move(message));
  }
  pending_.erase(pending_.begin(), pending_.begin() + static_cast<ptrdiff_t>(used));
  return !broken;
}

}  // namespace sms_sim
