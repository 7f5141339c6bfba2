// The receive state of a connection: assembles a message from whatever
// pieces the socket delivers (header phase, then body phase), decompresses
// compressed bodies, and never stores a body larger than
// kMaxReceivedBodySize: a header announcing more puts the assembler into a
// skip phase that reads and discards the announced bytes, so the stream
// stays in step without the allocation.
// A header the service cannot have sent (a command it never sends, a
// compressed flag other than 0 or 1) and a body that does not decompress
// mean that the stream can no longer be trusted to be in step (a length
// that lies by a few bytes shifts every later header): such a message is
// dropped with `stream_broken` set, and the connection rebuilds the link.
#pragma once

#include <optional>

#include "byte_order.h"
#include "message_header.h"

namespace parleto {

struct ReceivedMessage {
  MessageHeader header;
  HeaderBytes header_bytes{};
  Bytes body;  // decompressed when the header's flag is set
};

class ReceiveAssembler {
 public:
  enum class Outcome { kNeedMore, kDelivered, kDropped };
  struct Step {
    Outcome outcome = Outcome::kNeedMore;
    ReceivedMessage message;     // valid when delivered
    bool stream_broken = false;  // with kDropped: what follows is not to be trusted
  };

  // Bytes the next read should ask for (always at least 1).
  size_t wanted() const;
  // Where the next read stores its bytes (room for `wanted()` bytes).
  uint8_t* destination();
  // Accounts for `count` bytes just stored at `destination()`.
  Step commit(size_t count);
  // Discards a partly received message (after the link was rebuilt).
  void reset();

  bool in_message() const { return phase_ != Phase::kHeader || header_received_ > 0; }

 private:
  enum class Phase { kHeader, kBody, kSkip };
  Step finish_header();
  Step finish_body();

  static constexpr size_t kSkipChunk = 4096;
  Phase phase_ = Phase::kHeader;
  HeaderBytes header_bytes_{};
  size_t header_received_ = 0;
  MessageHeader header_;
  Bytes body_;
  size_t body_received_ = 0;
  uint64_t skip_left_ = 0;
  uint8_t skip_buffer_[kSkipChunk];
};

}  // namespace parleto
