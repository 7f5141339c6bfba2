// Cuts the byte stream a client sends into messages: 28-byte header, then
// the body of the length the header announces, decompressed when flagged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "sim_messages.h"

namespace sms_sim {

class MessageStream {
 public:
  // Client messages are small; a header announcing more than this is a
  // broken stream.
  static constexpr uint32_t kLargestClientBody = 4u << 20;

  // Appends bytes and moves every message they complete to `out`. False
  // when the stream is broken (the connection is then to be closed); the
  // messages completed before the break are still delivered.
  bool feed(const uint8_t* data, size_t size, std::vector<Received>& out);

 private:
  Bytes pending_;
};

}  // namespace sms_sim
